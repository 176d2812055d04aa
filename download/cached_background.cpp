#include "download/cached_background.h"

#include "ui/som_bitmap.h"

HBITMAP RenderBackground(HDC hReference, CSomBitmap& image, int cx, int cy) {
  if (cx <= 0 || cy <= 0) return nullptr;
  HDC hScreen = hReference ? nullptr : GetDC(nullptr);
  HDC hFormat = hReference ? hReference : hScreen;
  HBITMAP hBitmap = hFormat ? CreateCompatibleBitmap(hFormat, cx, cy) : nullptr;
  HDC hDC = hFormat ? CreateCompatibleDC(hFormat) : nullptr;
  if (hScreen) ReleaseDC(nullptr, hScreen);
  if (!hBitmap || !hDC) {
    if (hBitmap) DeleteObject(hBitmap);
    if (hDC) DeleteDC(hDC);
    return nullptr;
  }
  HGDIOBJ hOld = SelectObject(hDC, hBitmap);
  HBRUSH hKey = CreateSolidBrush(RGB(0, 255, 255));
  RECT all = {0, 0, cx, cy};
  FillRect(hDC, &all, hKey);
  DeleteObject(hKey);
  image.Draw(hDC, 0, 0, cx, cy, 0);
  SelectObject(hDC, hOld);
  DeleteDC(hDC);
  return hBitmap;
}

void CCachedBackground::Draw(HDC hDC, CSomBitmap& image, int cx, int cy, const RECT& rc) {
  if (!Prepare(hDC, image, cx, cy)) {
    image.Draw(hDC, 0, 0, cx, cy, 0);
    return;
  }
  BitBlt(hDC, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, m_hDC, rc.left, rc.top,
         SRCCOPY);
}

void CCachedBackground::Adopt(HBITMAP hBitmap, int cx, int cy) {
  if (!Select(hBitmap, cx, cy) && hBitmap) DeleteObject(hBitmap);
}

bool CCachedBackground::Prepare(HDC hDC, CSomBitmap& image, int cx, int cy) {
  if (m_hDC && m_cx == cx && m_cy == cy) return true;
  HBITMAP hBitmap = RenderBackground(hDC, image, cx, cy);
  if (Select(hBitmap, cx, cy)) return true;
  if (hBitmap) DeleteObject(hBitmap);
  return false;
}

bool CCachedBackground::Select(HBITMAP hBitmap, int cx, int cy) {
  Release();
  if (!hBitmap || cx <= 0 || cy <= 0) return false;
  m_hDC = CreateCompatibleDC(nullptr);
  m_hOld = m_hDC ? SelectObject(m_hDC, hBitmap) : nullptr;
  if (!m_hOld) {
    Release();
    return false;
  }
  m_hBitmap = hBitmap;
  m_cx = cx;
  m_cy = cy;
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
