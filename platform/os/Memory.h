// Hints to the system about memory the program owns. A hint changes nothing
// in what the memory holds, and one the system cannot take is left out: the
// callers work the same without it, only slower.
#pragma once

#include <cstddef>

namespace zk::os {

// Asks the system to back the Size bytes at Data with large pages where it
// can, for a big table that is read and written all over (a compression
// model), so that fewer address translations miss. Best given before the
// memory is first touched. Never fails.
void AdviseLargePages(void* Data, size_t Size);

}  // namespace zk::os
