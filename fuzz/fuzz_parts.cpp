// Fuzz target: the part-header chain of a multi-part file over hostile part
// files (laid out as in FuzzInput.h): opened on "disk" (the memory file
// system) and in memory, whole and with a broken chain accepted, read end to
// end, then renamed and deleted part by part.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "container/storage/SFSHugeFile.h"
#include "fuzz/FuzzInput.h"
#include "platform/os/Service.h"
#include "platform/rtl/Exception.h"

namespace {

using namespace zk;

constexpr int64_t MaxRead = int64_t{4} << 20;

void ReadThrough(TSFSHugeFile& File) {
  std::vector<uint8_t> buffer(64 * 1024);
  const int64_t size = File.GetSize();
  File.SetPosition(size / 3);
  File.Read(buffer.data(), 1000);
  File.SetPosition(0);
  for (int64_t total = 0; total < MaxRead;) {
    const int32_t got = File.Read(buffer.data(), static_cast<int32_t>(buffer.size()));
    if (got <= 0) break;
    total += got;
  }
}

void OpenAndRead(bool InMemory, bool IgnoreBrokenChain) {
  try {
    TSFSHugeFile file(fuzz::FirstPartPath(), true, false, InMemory, -1);
    if (file.Open(false, IgnoreBrokenChain)) ReadThrough(file);
  } catch (const Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static fuzz::TMemoryFileSystem files;
  fuzz::LayOutParts(files, std::span<const uint8_t>(Data, Size));
  os::TScopedService<os::IFileSystem> scoped(files);
  OpenAndRead(false, false);
  OpenAndRead(false, true);
  OpenAndRead(true, true);
  try {
    TSFSHugeFile file(fuzz::FirstPartPath(), false, false, false, -1);
    if (file.RenameFile(AnsiString(fuzz::PartFolder) + "moved.zbj")) {
      TSFSHugeFile moved(AnsiString(fuzz::PartFolder) + "moved.zbj", false, false, false, -1);
      moved.DeleteFiles();
    } else {
      file.DeleteFiles();
    }
  } catch (const Exception&) {
  }
  return 0;
}
