// Inline markup of the rich text element: "{&#tag}" switches colour, font and link target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One run of text with the state that was in force when it was closed.
struct SomMarkupRun {
    std::wstring strText;   // never empty
    std::wstring strLink;   // empty for plain text
    int32_t nColor = -1;    // negative: the element's own colour for this kind of run
    int nFont = -1;         // index into the shared font table, -1 for the element's default
};

// Parses the whole markup left to right; never fails (unknown tags are ignored, broken tags are text).
std::vector<SomMarkupRun> ParseSomMarkup(const std::wstring& strMarkup);

// "#hex", "0xhex" or signed decimal; stops at the first unfitting character; saturates to int32.
int32_t ParseSomColor(const std::wstring& strValue);

// Signed decimal as far as the digits go, saturating; no digits reads as 0.
int32_t ParseSomDecimal(const std::wstring& strValue);

// For a "button:N" link (prefix compared ignoring case) stores the command id and returns true.
bool ParseSomButtonLink(const std::wstring& strLink, uint16_t& nCommand);
