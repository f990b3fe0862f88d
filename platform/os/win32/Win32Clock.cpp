// The clock on Windows: the precise system time (UTC), local time as the
// system's file-time calls convert it (with the time-zone bias in force now),
// and the performance counter.
#include "platform/os/Clock.h"

#include <windows.h>

namespace zk::os {

namespace {

FILETIME ToFileTime(int64_t value) {
  const auto u = static_cast<uint64_t>(value);
  return FILETIME{static_cast<DWORD>(u & 0xFFFFFFFFu), static_cast<DWORD>(u >> 32)};
}

uint64_t FromFileTime(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

using TConversion = BOOL(WINAPI*)(const FILETIME*, LPFILETIME);

// Any 64-bit file time, damaged ones included, converts without overflow: the
// system call converts what it accepts; the rest is shifted by the bias it
// applies now, saturating at the ends of the range.
int64_t Convert(int64_t value, TConversion convert) {
  if (value >= 0) {
    const FILETIME in = ToFileTime(value);
    FILETIME out{};
    if (convert(&in, &out)) {
      const uint64_t result = FromFileTime(out);
      if (result <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(result);
    }
  }
  // The bias of the conversion, taken at a time every system accepts.
  const int64_t reference = UnixEpochFileTime;
  const FILETIME in = ToFileTime(reference);
  FILETIME out{};
  int64_t delta = 0;
  if (convert(&in, &out)) delta = static_cast<int64_t>(FromFileTime(out)) - reference;
  int64_t result = 0;
  if (__builtin_add_overflow(value, delta, &result)) return delta > 0 ? INT64_MAX : INT64_MIN;
  return result;
}

class TWin32Clock final : public IClock {
 public:
  int64_t UtcNowFileTime() override {
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    return static_cast<int64_t>(FromFileTime(now));
  }
  int64_t UtcToLocalFileTime(int64_t utc) override {
    return Convert(utc, ::FileTimeToLocalFileTime);
  }
  int64_t LocalToUtcFileTime(int64_t local) override {
    return Convert(local, ::LocalFileTimeToFileTime);
  }
  int64_t PerformanceCounter() override {
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    return counter.QuadPart;
  }
  int64_t PerformanceFrequency() override {
    LARGE_INTEGER frequency{};
    ::QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
  }
};

}  // namespace

IClock& IClock::Default() {
  static TWin32Clock clock;
  return clock;
}

}  // namespace zk::os
