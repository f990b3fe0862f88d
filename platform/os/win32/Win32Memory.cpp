// Memory hints on Windows: large pages there come only from VirtualAlloc
// with MEM_LARGE_PAGES and a privilege ordinary users do not hold, so the
// hint is left out and the memory keeps its normal pages.
#include "platform/os/Memory.h"

namespace zk::os {

void AdviseLargePages(void*, size_t) {}

}  // namespace zk::os
