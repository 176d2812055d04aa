#include "dialogs/window_shape.h"

void SetCutCornerRegion(HWND hWnd) {
  RECT client;
  if (!GetClientRect(hWnd, &client)) return;
  const int w = client.right - client.left;
  const int h = client.bottom - client.top;
  const int c = kWindowCornerCut;
  const POINT corners[] = {{c, 0}, {w - c, 0}, {w, c},     {w, h - c},
                           {w - c, h}, {c, h}, {0, h - c}, {0, c}};
  HRGN region = CreatePolygonRgn(corners, 8, ALTERNATE);
  // The window owns the region from here on; on failure it is still ours to delete.
  if (region && !SetWindowRgn(hWnd, region, TRUE)) DeleteObject(region);
}
