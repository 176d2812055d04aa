// The user's web browser replaced by a recorder for the length of a test: the shell's "open"
// of http and https addresses starts browser_recorder.exe, which notes each address.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class CBrowserRecorder {
public:
    CBrowserRecorder();
    ~CBrowserRecorder();
    CBrowserRecorder(const CBrowserRecorder&) = delete;
    CBrowserRecorder& operator=(const CBrowserRecorder&) = delete;

    // The recorder program itself: a page that names it must not get it started.
    static std::wstring ProgramPath();
    // The command lines the recorder was started with so far (whole lines only).
    std::vector<std::string> Opened() const;
    // Polls until at least `count` starts are noted (about a minute at most).
    std::vector<std::string> WaitForOpened(size_t count) const;
    // Waits until no recorder runs: every start, a mistaken one too, has noted itself then.
    static bool WaitUntilNoneRuns();

private:
    std::wstring m_strLog;
    std::wstring m_saved[2];  // the "open" commands of http and https before the test
};
