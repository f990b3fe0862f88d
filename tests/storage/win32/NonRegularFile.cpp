// The non-regular file of the storage tests on Windows: a folder, the one object
// of a Windows folder that is not a regular file.
#include <filesystem>
#include <stdexcept>

#include "tests/storage/StorageTestSupport.h"

namespace zk::testing {

void MakeNonRegularFile(const std::string& Path) {
  if (!std::filesystem::create_directory(Path)) throw std::runtime_error("cannot make " + Path);
}

}  // namespace zk::testing
