#include "browser_recorder.h"

#include "standin_files.h"

namespace {

const wchar_t* const kOpenCommandKeys[2] = {L"http\\shell\\open\\command", L"https\\shell\\open\\command"};

std::wstring ReadDefault(const wchar_t* key)
{
    wchar_t value[1024] = {};
    DWORD bytes = sizeof(value) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CLASSES_ROOT, key, nullptr, RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS)
        return std::wstring();
    return value;
}

void WriteDefault(const wchar_t* key, const std::wstring& value)
{
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) !=
        ERROR_SUCCESS)
        return;
    // REG_SZ data includes its terminating null, hence size() + 1.
    RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

}  // namespace

std::wstring CBrowserRecorder::ProgramPath()
{
    std::wstring path = NORR_BROWSER_RECORDER;
    for (wchar_t& c : path) {
        // The constructor cuts the directory off at the last backslash, so forward slashes must go
        // first.
        if (c == L'/') c = L'\\';
    }
    return path;
}

CBrowserRecorder::CBrowserRecorder()
{
    const std::wstring recorder = ProgramPath();
    m_strLog = recorder.substr(0, recorder.find_last_of(L'\\') + 1) + L"browser.opened.txt";
    DeleteFileW(m_strLog.c_str());
    for (int i = 0; i < 2; ++i) {
        m_saved[i] = ReadDefault(kOpenCommandKeys[i]);
        WriteDefault(kOpenCommandKeys[i], L"\"" + recorder + L"\" \"%1\"");
    }
}

CBrowserRecorder::~CBrowserRecorder()
{
    for (int i = 0; i < 2; ++i) {
        if (!m_saved[i].empty()) WriteDefault(kOpenCommandKeys[i], m_saved[i]);
    }
}

std::vector<std::string> CBrowserRecorder::Opened() const
{
    return norr_standin::WholeLines(norr_standin::ReadWholeFile(m_strLog));
}

std::vector<std::string> CBrowserRecorder::WaitForOpened(size_t count) const
{
    std::vector<std::string> lines;
    for (int i = 0; i < 1200 && (lines = Opened()).size() < count; ++i) Sleep(50);
    return lines;
}

bool CBrowserRecorder::WaitUntilNoneRuns()
{
    const std::wstring program = ProgramPath();
    return norr_standin::WaitUntilProgramEnds(program.substr(program.find_last_of(L'\\') + 1).c_str());
}
