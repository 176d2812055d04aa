/*
 * Draws a message character by character at places worked out by the layout code.
 * DrawPromptMessage measures the whole text and then each character, hands the sizes to
 * LayoutPromptMessage, and draws each returned box with the character of the same index.
 * NextCharLength sets the step in both passes, so measuring and drawing split the text alike. The
 * font must be selected before the first measurement, since the extents depend on it.
 */
#include "dialogs/draw_prompt_message.h"

#include <vector>

#include "dialogs/message_layout.h"
#include "ui/som_shared.h"

namespace {

class CScopedFont {
 public:
  explicit CScopedFont(HFONT hFont) : m_hFont(hFont) {}
  ~CScopedFont() {
    if (m_hFont) DeleteObject(m_hFont);
  }
  CScopedFont(const CScopedFont&) = delete;
  CScopedFont& operator=(const CScopedFont&) = delete;
  HFONT Get() const { return m_hFont; }

 private:
  HFONT m_hFont;  // owned
};

PromptTextSize Measure(HDC hDC, const wchar_t* pText, int nChars) {
  SIZE size = {0, 0};
  GetTextExtentPoint32W(hDC, pText, nChars, &size);
  return PromptTextSize{size.cx, size.cy};
}

}  // namespace

std::wstring::size_type NextCharLength(const std::wstring& text, std::wstring::size_type nAt) {
  const wchar_t c = text[nAt];
  // D83D followed by DE00 counts as 2; a high surrogate at the end or without its partner counts
  // as 1. The caller keeps nAt inside the text.
  const bool bPair = c >= 0xD800 && c <= 0xDBFF && nAt + 1 < text.size() &&
                     text[nAt + 1] >= 0xDC00 && text[nAt + 1] <= 0xDFFF;
  return bPair ? 2 : 1;
}

void DrawPromptMessage(HDC hDC, const RECT& rcClient, const std::wstring& strMessage) {
  if (strMessage.empty()) return;
  CScopedFont font(CreateSomFont(L"宋体", -12, 0, false, false));
  HGDIOBJ hOldFont = SelectObject(hDC, font.Get());
  const int nOldMode = SetBkMode(hDC, TRANSPARENT);

  const PromptTextSize whole = Measure(hDC, strMessage.c_str(), static_cast<int>(strMessage.size()));
  std::vector<std::wstring::size_type> starts;
  std::vector<PromptTextSize> sizes;
  for (std::wstring::size_type i = 0; i < strMessage.size(); i += NextCharLength(strMessage, i)) {
    starts.push_back(i);
    sizes.push_back(Measure(hDC, strMessage.c_str() + i, static_cast<int>(NextCharLength(strMessage, i))));
  }
  const std::vector<PromptCharBox> boxes =
      LayoutPromptMessage(rcClient.right - rcClient.left, rcClient.bottom - rcClient.top, whole, sizes);
  for (size_t n = 0; n < boxes.size(); ++n) {
    // The boxes are relative to the client area's corner, so its origin is added here.
    RECT box = {rcClient.left + boxes[n].left, rcClient.top + boxes[n].top,
                rcClient.left + boxes[n].right, rcClient.top + boxes[n].bottom};
    DrawTextW(hDC, strMessage.c_str() + starts[n], static_cast<int>(NextCharLength(strMessage, starts[n])),
              &box, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
  }

  SetBkMode(hDC, nOldMode);
  // The old font goes back before CScopedFont deletes the new one, as a font must not be deleted
  // while selected.
  SelectObject(hDC, hOldFont);
}
