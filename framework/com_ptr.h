#pragma once
// Owner of one COM interface pointer: released once, when the owner goes.
#include <unknwn.h>

template <typename T>
class CComPtrOwner {
 public:
  CComPtrOwner() = default;
  ~CComPtrOwner() { Reset(); }
  CComPtrOwner(const CComPtrOwner&) = delete;
  CComPtrOwner& operator=(const CComPtrOwner&) = delete;

  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  // For the out-parameter of CoCreateInstance and QueryInterface; releases what was held.
  void** OutPtr() {
    Reset();
    return reinterpret_cast<void**>(&m_p);
  }
  void Reset() {
    if (m_p) m_p->Release();
    m_p = nullptr;
  }

 private:
  T* m_p = nullptr;  // owned: one reference
};

// COM on this thread for the life of the object (when it could be initialised).
class CScopedComInit {
 public:
  CScopedComInit() : m_bInitialised(SUCCEEDED(CoInitialize(nullptr))) {}
  ~CScopedComInit() {
    if (m_bInitialised) CoUninitialize();
  }
  CScopedComInit(const CScopedComInit&) = delete;
  CScopedComInit& operator=(const CScopedComInit&) = delete;

 private:
  bool m_bInitialised;
};
