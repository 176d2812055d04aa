#pragma once
// A plain top-level window to own prompts in tests: records the commands it is sent.
#include <windows.h>

#include <vector>

class TestOwnerWindow {
 public:
  TestOwnerWindow();
  ~TestOwnerWindow();
  TestOwnerWindow(const TestOwnerWindow&) = delete;
  TestOwnerWindow& operator=(const TestOwnerWindow&) = delete;

  HWND Hwnd() const { return m_hWnd; }
  const std::vector<WPARAM>& Commands() const { return m_commands; }
  // Destroys the window now (as a program would on quitting).
  void Destroy();

 private:
  static LRESULT CALLBACK WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  HWND m_hWnd = nullptr;  // owned
  std::vector<WPARAM> m_commands;
};
