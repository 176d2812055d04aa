#pragma once
// A window background scaled once to the client size and kept in a memory bitmap, so each
// paint copies only the part it needs instead of stretching the whole image again.
#include <windows.h>

class CSomBitmap;

// The image stretched to cx × cy over the colour key (what it leaves uncovered stays
// see-through), in a new bitmap compatible with `hReference` (null: the screen). The caller
// owns it; null when it could not be made.
HBITMAP RenderBackground(HDC hReference, CSomBitmap& image, int cx, int cy);

class CCachedBackground {
 public:
  CCachedBackground() = default;
  ~CCachedBackground() { Release(); }
  CCachedBackground(const CCachedBackground&) = delete;
  CCachedBackground& operator=(const CCachedBackground&) = delete;

  // Copies the part `rc` (client coordinates) of the image stretched to cx × cy.
  void Draw(HDC hDC, CSomBitmap& image, int cx, int cy, const RECT& rc);
  // Takes `hBitmap` (owned from now on), the image already rendered at cx × cy.
  void Adopt(HBITMAP hBitmap, int cx, int cy);

 private:
  bool Prepare(HDC hDC, CSomBitmap& image, int cx, int cy);
  bool Select(HBITMAP hBitmap, int cx, int cy);
  void Release();

  HDC m_hDC = nullptr;          // owned
  HBITMAP m_hBitmap = nullptr;  // owned, selected into m_hDC
  HGDIOBJ m_hOld = nullptr;
  int m_cx = 0;
  int m_cy = 0;
};
