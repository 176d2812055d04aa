/*
 * Splits text with inline tags into runs that each carry one link, font and colour. ParseSomMarkup
 * gathers plain characters until a complete tag appears, closes the run with the styles then in
 * force, and lets ApplyTag push or pop a style stack. The number and colour parsers report no
 * errors: they return what they could read.
 */
#include "som_markup.h"

#include <cwctype>
#include <limits>

namespace {

const wchar_t kTagOpen[] = L"{&#";
const size_t kTagOpenLen = 3;

bool StartsWithNoCase(const std::wstring& str, const wchar_t* prefix)
{
    size_t i = 0;
    for (; prefix[i] != L'\0'; ++i) {
        if (i >= str.size() || std::towlower(str[i]) != std::towlower(prefix[i]))
            return false;
    }
    return true;
}

int HexDigit(wchar_t ch)
{
    if (ch >= L'0' && ch <= L'9') return ch - L'0';
    if (ch >= L'a' && ch <= L'f') return ch - L'a' + 10;
    if (ch >= L'A' && ch <= L'F') return ch - L'A' + 10;
    return -1;
}

int32_t Saturate(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Accumulates digits without overflowing: once past the int32 range the value stays pinned.
int32_t ParseDigits(const std::wstring& str, size_t pos, int base, bool negative)
{
    // The cap is far above the int32 range, so a pinned value still saturates, and low enough that
    // one more multiplication fits in 64 bits. Reading stops at the first character that is no
    // digit: "12px" gives 12, no digits give 0, and hexadecimal FFFFFFFF gives 2147483647.
    const int64_t kCap = int64_t(1) << 40;
    int64_t value = 0;
    for (; pos < str.size(); ++pos) {
        int digit = base == 16 ? HexDigit(str[pos]) : (str[pos] >= L'0' && str[pos] <= L'9' ? str[pos] - L'0' : -1);
        if (digit < 0) break;
        if (value < kCap) value = value * base + digit;
    }
    return Saturate(negative ? -value : value);
}

struct ParserStacks {
    // The bottom entry of each stack is the default. Pop never removes it, so back() stays valid
    // however many closing tags come.
    std::vector<std::wstring> links{L""};
    std::vector<int32_t> linkColors{-1};
    std::vector<int32_t> textColors{-1};
    std::vector<int> fonts{-1};

    template <typename T>
    static void Pop(std::vector<T>& stack)
    {
        if (stack.size() > 1) stack.pop_back();
    }
};

void CloseRun(std::wstring& strText, const ParserStacks& stacks, std::vector<SomMarkupRun>& runs)
{
    if (strText.empty()) return;
    SomMarkupRun run;
    // Swapping also empties the caller's buffer for the next run.
    run.strText.swap(strText);
    run.strLink = stacks.links.back();
    run.nFont = stacks.fonts.back();
    // Link text takes its colour from the acolor stack, other text from the color stack; an empty
    // link counts as none.
    run.nColor = run.strLink.empty() ? stacks.textColors.back() : stacks.linkColors.back();
    runs.push_back(std::move(run));
}

void ApplyTag(const std::wstring& body, ParserStacks& stacks)
{
    // Names are matched by prefix, ignoring case. A body that matches none changes nothing, though
    // its tag is still cut from the text.
    auto valueAfter = [&body](size_t prefixLen) { return body.substr(prefixLen); };
    if (StartsWithNoCase(body, L"a=")) {
        stacks.links.push_back(valueAfter(2));
    } else if (StartsWithNoCase(body, L"acolor=")) {
        stacks.linkColors.push_back(ParseSomColor(valueAfter(7)));
    } else if (StartsWithNoCase(body, L"/acolor")) {
        // Tested before /a, which is a prefix of it and would otherwise pop the link instead.
        ParserStacks::Pop(stacks.linkColors);
    } else if (StartsWithNoCase(body, L"/a")) {
        ParserStacks::Pop(stacks.links);
    } else if (StartsWithNoCase(body, L"font=")) {
        int32_t n = ParseSomDecimal(valueAfter(5));
        // Tags count fonts from 1 and runs from 0, so font=3 stores 2. Values outside 1 to 16 push
        // nothing.
        if (n >= 1 && n <= 16) stacks.fonts.push_back(n - 1);
    } else if (StartsWithNoCase(body, L"/font")) {
        ParserStacks::Pop(stacks.fonts);
    } else if (StartsWithNoCase(body, L"color=")) {
        stacks.textColors.push_back(ParseSomColor(valueAfter(6)));
    } else if (StartsWithNoCase(body, L"/color")) {
        ParserStacks::Pop(stacks.textColors);
    }
}

} // namespace

int32_t ParseSomDecimal(const std::wstring& strValue)
{
    size_t pos = 0;
    bool negative = false;
    if (pos < strValue.size() && (strValue[pos] == L'+' || strValue[pos] == L'-')) {
        negative = strValue[pos] == L'-';
        ++pos;
    }
    return ParseDigits(strValue, pos, 10, negative);
}

int32_t ParseSomColor(const std::wstring& strValue)
{
    // "#FF", "0xff" and "255" all give 255.
    if (!strValue.empty() && strValue[0] == L'#')
        return ParseDigits(strValue, 1, 16, false);
    if (strValue.size() >= 2 && strValue[0] == L'0' && (strValue[1] == L'x' || strValue[1] == L'X'))
        return ParseDigits(strValue, 2, 16, false);
    return ParseSomDecimal(strValue);
}

bool ParseSomButtonLink(const std::wstring& strLink, uint16_t& nCommand)
{
    if (!StartsWithNoCase(strLink, L"button:")) return false;
    std::wstring number = strLink.substr(7);
    int32_t value;
    if (number.size() >= 2 && number[0] == L'0' && (number[1] == L'x' || number[1] == L'X'))
        value = ParseDigits(number, 2, 16, false);
    else
        value = ParseSomDecimal(number);
    // Keeps the low 16 bits: 65537 becomes 1 and -1 becomes 65535. When the prefix is missing,
    // nCommand is left untouched.
    nCommand = static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF);
    return true;
}

std::vector<SomMarkupRun> ParseSomMarkup(const std::wstring& strMarkup)
{
    std::vector<SomMarkupRun> runs;
    ParserStacks stacks;
    std::wstring strPending;
    // Past the last '}' no tag can close, so the search for one never has to rescan the tail.
    const size_t lastClose = strMarkup.rfind(L'}');

    size_t pos = 0;
    while (pos < strMarkup.size()) {
        // An opener counts only if a '}' follows it; otherwise its characters are kept as text,
        // one by one.
        bool opensTag = strMarkup.compare(pos, kTagOpenLen, kTagOpen) == 0 && lastClose != std::wstring::npos &&
                        lastClose >= pos + kTagOpenLen;
        size_t close = opensTag ? strMarkup.find(L'}', pos + kTagOpenLen) : std::wstring::npos;
        if (close == std::wstring::npos) {
            strPending.push_back(strMarkup[pos]);
            ++pos;
            continue;
        }
        // The pending text must be closed before the tag takes effect, or it would get the new
        // style. "a{&#color=#FF}b{&#/color}c" gives the runs a, b and c, with colour 255 for b
        // alone.
        CloseRun(strPending, stacks, runs);
        ApplyTag(strMarkup.substr(pos + kTagOpenLen, close - pos - kTagOpenLen), stacks);
        pos = close + 1;
    }
    CloseRun(strPending, stacks, runs);
    return runs;
}
