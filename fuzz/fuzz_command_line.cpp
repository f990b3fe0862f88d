// Fuzz target: the document path taken from a hostile command line, and the
// product-name test the launcher applies before it looks a program up.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "selector/Launcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view line(reinterpret_cast<const char*>(Data), Size);
  const zk::AnsiString path = zk::ExtractDocumentPath(line);
  zk::IsSafeProductName(path);
  return 0;
}
