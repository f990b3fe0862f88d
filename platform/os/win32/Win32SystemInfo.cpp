// The system on Windows: its real version from RtlGetVersion (GetVersionEx
// reports an older version to a program without a compatibility manifest) and
// the available physical memory from GlobalMemoryStatusEx.
#include "platform/os/SystemInfo.h"

#include <windows.h>

namespace zk::os {

namespace {

using TRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);

class TWin32SystemInfo final : public ISystemInfo {
 public:
  TOSVersion OSVersion() override {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll")) {
      if (FARPROC proc = ::GetProcAddress(ntdll, "RtlGetVersion")) {
        // Through the generic function type: the real signature is only
        // known by name.
        auto rtlGetVersion = reinterpret_cast<TRtlGetVersion>(reinterpret_cast<void (*)()>(proc));
        if (rtlGetVersion(&info) >= 0)
          return TOSVersion{info.dwMajorVersion, info.dwMinorVersion, info.dwPlatformId};
      }
    }
    // ntdll always has it on every NT system; this is only a safe answer.
    return TOSVersion{10, 0, PlatformWin32NT};
  }

  uint64_t AvailablePhysicalMemory() override {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status)) return 0;
    return status.ullAvailPhys;
  }
};

}  // namespace

ISystemInfo& ISystemInfo::Default() {
  static TWin32SystemInfo info;
  return info;
}

}  // namespace zk::os
