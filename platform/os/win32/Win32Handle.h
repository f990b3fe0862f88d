// Owners of Win32 kernel handles: a handle is closed when its owner goes, on
// every way out. Only for handles that CloseHandle releases (files, processes,
// threads, console buffers). Include it after the interface headers:
// windows.h defines macros named like some of their constants (MB_OK,
// SW_SHOW, FILE_ATTRIBUTE_DIRECTORY, MessageBox).
#pragma once

#include <windows.h>

namespace zk::os {

class TWin32Handle {
 public:
  TWin32Handle() = default;
  explicit TWin32Handle(HANDLE handle) : FHandle(handle) {}
  ~TWin32Handle() { Reset(); }
  TWin32Handle(const TWin32Handle&) = delete;
  TWin32Handle& operator=(const TWin32Handle&) = delete;
  TWin32Handle(TWin32Handle&& other) noexcept : FHandle(other.Release()) {}
  TWin32Handle& operator=(TWin32Handle&& other) noexcept {
    if (this != &other) {
      Reset();
      FHandle = other.Release();
    }
    return *this;
  }

  bool Valid() const { return FHandle != nullptr && FHandle != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return FHandle; }
  HANDLE Release() {
    HANDLE h = FHandle;
    FHandle = INVALID_HANDLE_VALUE;
    return h;
  }
  void Reset() {
    if (Valid()) {
      const DWORD saved = ::GetLastError();  // closing must not hide the error being reported
      ::CloseHandle(FHandle);
      ::SetLastError(saved);
    }
    FHandle = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE FHandle = INVALID_HANDLE_VALUE;
};

}  // namespace zk::os
