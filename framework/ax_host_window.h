#pragma once
// A child window that hosts one ActiveX control in our own container (CAxSite). The control
// is named by the window text given at creation: a class id ("{...}"), a ProgID, or an
// address, which creates the system's web browser control and sends it there. The control
// covers the client area and goes when the window goes.
#include <windows.h>

#include "framework/ax_site.h"
#include "framework/window.h"

class CAxHostWindow : public CWindowImplBase {
 public:
  CAxHostWindow() = default;
  ~CAxHostWindow() override;

  // The hosted control's interface; fails when no control is hosted.
  HRESULT QueryControl(REFIID riid, void** ppv);
  // The container's page-host settings; null until the window exists.
  IAxAmbientSettings* GetAmbientSettings();

  // WM_CREATE creates the control (the result of the message is 0 even when that failed:
  // the window then stays empty), WM_SIZE moves it, WM_DESTROY closes it.
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                            LRESULT& lResult) override;

 protected:
  // The result of creating the control in WM_CREATE.
  HRESULT GetCreateResult() const { return m_hrCreate; }

 private:
  void OnCreateHost(HWND hWnd, const CREATESTRUCTW* pCreate);
  void OnDestroyHost();

  CAxSite* m_pSite = nullptr;  // owned reference
  HRESULT m_hrCreate = E_PENDING;
};
