#pragma once
// The message loop of a UI thread. Each message is offered to the registered filters, newest
// first; a filter that returns true consumes it before translation and dispatch.
#include <windows.h>

#include <vector>

class CMessageFilter {
 public:
  virtual ~CMessageFilter() = default;
  virtual BOOL PreTranslateMessage(MSG* pMsg) = 0;
};

class CMessageLoop {
 public:
  void AddMessageFilter(CMessageFilter* pFilter);     // not owned
  void RemoveMessageFilter(CMessageFilter* pFilter);
  // Offers the message to the filters, newest first; true when one consumed it.
  BOOL PreTranslateMessage(MSG* pMsg);
  // Runs until WM_QUIT and returns its wParam. A failing GetMessage (-1) is skipped.
  int Run();

 private:
  std::vector<CMessageFilter*> m_filters;  // not owned
};
