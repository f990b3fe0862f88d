// Memory hints on POSIX: transparent huge pages through madvise where the
// system has them, for the 2 MiB-aligned part of the range.
#include <sys/mman.h>

#include <cstdint>

#include "platform/os/Memory.h"

namespace zk::os {

void AdviseLargePages(void* Data, size_t Size) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t Huge = uintptr_t{2} << 20;
  const auto start = reinterpret_cast<uintptr_t>(Data);
  const uintptr_t first = (start + Huge - 1) & ~(Huge - 1);
  const uintptr_t last = (start + Size) & ~(Huge - 1);
  if (Data == nullptr || last <= first) return;
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // a hint: errors ignored
#else
  (void)Data;
  (void)Size;
#endif
}

}  // namespace zk::os
