#include "download/background_prerender.h"

#include <memory>

#include "download/cached_background.h"
#include "download/dl_dlg.h"
#include "ui/som_bitmap.h"

namespace {

struct Prerender {
  std::wstring source;
  int cx = 0;
  int cy = 0;
  HBITMAP hBitmap = nullptr;  // owned until taken
};

DWORD WINAPI DrawBackground(LPVOID pParam) {
  Prerender* pJob = static_cast<Prerender*>(pParam);
  std::unique_ptr<CSomBitmap> image(MakeDownloadBackgroundImage(pJob->source));
  pJob->hBitmap = RenderBackground(nullptr, *image, pJob->cx, pJob->cy);
  return 0;
}

// The one drawing of the process: its thread's result is read only after the thread ended.
class CPrerenderSlot {
 public:
  ~CPrerenderSlot() { Drop(); }

  void Start(const std::wstring& source, int cx, int cy) {
    Drop();
    m_job.reset(new Prerender{source, cx, cy, nullptr});
    m_hThread = CreateThread(nullptr, 0, &DrawBackground, m_job.get(), 0, nullptr);
    if (!m_hThread) m_job.reset();
  }

  HBITMAP Take(const std::wstring& source, int cx, int cy) {
    if (!m_job || m_job->source != source || m_job->cx != cx || m_job->cy != cy) return nullptr;
    Finish();
    HBITMAP hBitmap = m_job->hBitmap;
    m_job.reset();
    return hBitmap;
  }

 private:
  void Finish() {
    if (!m_hThread) return;
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
  }

  void Drop() {
    Finish();
    if (m_job && m_job->hBitmap) DeleteObject(m_job->hBitmap);
    m_job.reset();
  }

  std::unique_ptr<Prerender> m_job;
  HANDLE m_hThread = nullptr;  // owned
};

CPrerenderSlot& GetPrerenderSlot() {
  static CPrerenderSlot s_slot;
  return s_slot;
}

}  // namespace

void PrerenderDownloadBackground(const std::wstring& skinBackground) {
  GetPrerenderSlot().Start(skinBackground, CDLDlg::kWindowWidth, CDLDlg::kWindowHeight);
}

HBITMAP TakePrerenderedBackground(const std::wstring& skinBackground, int cx, int cy) {
  return GetPrerenderSlot().Take(skinBackground, cx, cy);
}
