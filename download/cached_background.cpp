/*
 * Paints a window background from a memory bitmap that Prepare builds on first use and rebuilds
 * when the size changes; a different image at the same size does not cause a rebuild. If the
 * bitmap cannot be made, Draw stretches the whole image straight to the target.
 */
#include "download/cached_background.h"

#include "ui/som_bitmap.h"

void CCachedBackground::Draw(HDC hDC, CSomBitmap& image, int cx, int cy, const RECT& rc) {
  if (!Prepare(hDC, image, cx, cy)) {
    image.Draw(hDC, 0, 0, cx, cy, 0);
    return;
  }
  BitBlt(hDC, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, m_hDC, rc.left, rc.top,
         SRCCOPY);
}

bool CCachedBackground::Prepare(HDC hDC, CSomBitmap& image, int cx, int cy) {
  if (m_hDC && m_cx == cx && m_cy == cy) return true;
  Release();
  if (cx <= 0 || cy <= 0) return false;
  m_hDC = CreateCompatibleDC(hDC);
  // Made from hDC because a new memory DC holds a monochrome bitmap, and one compatible with that
  // would lose the colours.
  m_hBitmap = m_hDC ? CreateCompatibleBitmap(hDC, cx, cy) : nullptr;
  if (!m_hBitmap) {
    Release();
    return false;
  }
  m_hOld = SelectObject(m_hDC, m_hBitmap);
  m_cx = cx;
  m_cy = cy;
  // Whatever the image leaves uncovered stays the colour key: see-through.
  HBRUSH hKey = CreateSolidBrush(RGB(0, 255, 255));
  RECT all = {0, 0, cx, cy};
  FillRect(m_hDC, &all, hKey);
  DeleteObject(hKey);
  image.Draw(m_hDC, 0, 0, cx, cy, 0);
  return true;
}

void CCachedBackground::Release() {
  // The old bitmap goes back first, as GDI does not delete one still selected into a DC.
  if (m_hDC && m_hOld) SelectObject(m_hDC, m_hOld);
  if (m_hBitmap) DeleteObject(m_hBitmap);
  if (m_hDC) DeleteDC(m_hDC);
  m_hDC = nullptr;
  m_hBitmap = nullptr;
  m_hOld = nullptr;
  m_cx = m_cy = 0;
}
