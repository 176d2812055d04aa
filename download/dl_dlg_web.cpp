// The download window's web area: the embedded page from the configuration, revealed once it
// has loaded, and the built-in picture in its place when the page cannot be shown.
#include "download/dl_dlg.h"

#include <exdisp.h>

#include "config/downloader_config.h"
#include "ui/default_web_wnd.h"
#include "ui/som_html_view.h"
#include "ui/web_address.h"

namespace {

constexpr RECT kWebArea = {20, 56, 660, 301};
constexpr DWORD kWebDocHostFlags = 0x24009f;
constexpr UINT kWebReadyPeriodMs = 500;
constexpr DWORD kHiddenViewStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr DWORD kFallbackStyle = WS_CHILD | WS_VISIBLE;
constexpr size_t kTraceChars = 2048;

void Trace(const std::wstring& text) { OutputDebugStringW(text.c_str()); }

// "[Velomar] Timer - _TIMER_ID_ON_IE_COMPLETE | " + what; kept within its 2048-character
// buffer, so a long address is cut rather than overrun.
void TraceWebReady(const std::wstring& what) {
  std::wstring line = L"[Velomar] Timer - _TIMER_ID_ON_IE_COMPLETE | " + what + L"\n";
  if (line.size() > kTraceChars - 1) line = line.substr(0, kTraceChars - 2) + L"\n";
  Trace(line);
}

}  // namespace

void CSomHtmlViewDeleter::operator()(CSomHtmlView* pView) const { delete pView; }
void CDefaultWebWndDeleter::operator()(CDefaultWebWnd* pWnd) const { delete pWnd; }

void CDLDlg::CreateWebArea() {
  m_pWebView.reset(new CSomHtmlView());
  m_pWebView->Create(nullptr, L"about:blank", m_hWnd, kWebArea, kHiddenViewStyle, 0, 0, nullptr,
                     kWebDocHostFlags);
  SetTimer(m_hWnd, kTimerWebReady, kWebReadyPeriodMs, nullptr);
  // The page is remote content: only a web address is ever loaded into the window.
  const std::wstring page = GetDownloaderConfig().GetEmbedLink();
  if (!IsOnline() || !IsWebAddress(page)) {
    ShowDefaultWebWindow(true);
    return;
  }
  m_pWebView->Navigate(page.c_str());
}

void CDLDlg::OnWebReadyTimer() {
  IWebBrowser2* pBrowser = nullptr;
  if (!m_pWebView ||
      FAILED(m_pWebView->QueryControl(IID_IWebBrowser2, reinterpret_cast<void**>(&pBrowser))) ||
      !pBrowser) {
    TraceWebReady(L"Query Failed");
    KillTimer(m_hWnd, kTimerWebReady);
    // No browser will ever show the page: the picture takes its place.
    ShowDefaultWebWindow(true);
    return;
  }
  READYSTATE state = READYSTATE_UNINITIALIZED;
  BSTR url = nullptr;
  const bool bComplete = SUCCEEDED(pBrowser->get_ReadyState(&state)) && state == READYSTATE_COMPLETE;
  const bool bHaveUrl = SUCCEEDED(pBrowser->get_LocationURL(&url)) && url;
  pBrowser->Release();
  if (bComplete && bHaveUrl) {
    const std::wstring location = url;
    TraceWebReady(L"URL:" + location);
    if (location != L"about:blank") {
      TraceWebReady(L"READYSTATE_COMPLETE --- OK");
      ShowWindow(*m_pWebView, SW_SHOW);
      KillTimer(m_hWnd, kTimerWebReady);
    } else {
      TraceWebReady(L">>>");
    }
  }
  SysFreeString(url);
}

void CDLDlg::OnWebViewFailed() {
  // The failed page must not come back over the picture when it reports itself complete.
  KillTimer(m_hWnd, kTimerWebReady);
  ShowDefaultWebWindow(true);
}

void CDLDlg::ShowDefaultWebWindow(bool bShow) {
  if (bShow && !(m_pDefaultWeb && m_pDefaultWeb->IsWindow())) {
    m_pDefaultWeb.reset(new CDefaultWebWnd());
    m_pDefaultWeb->Create(m_hWnd, kWebArea, kFallbackStyle);
  }
  if (m_pWebView && m_pWebView->IsWindow()) ShowWindow(*m_pWebView, bShow ? SW_HIDE : SW_SHOW);
  if (m_pDefaultWeb && m_pDefaultWeb->IsWindow())
    ShowWindow(*m_pDefaultWeb, bShow ? SW_SHOW : SW_HIDE);
}
