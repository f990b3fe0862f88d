// The non-regular file of the storage tests on POSIX: a FIFO.
#include <sys/stat.h>

#include <stdexcept>

#include "tests/storage/StorageTestSupport.h"

namespace zk::testing {

void MakeNonRegularFile(const std::string& Path) {
  if (::mkfifo(Path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + Path);
}

}  // namespace zk::testing
