// The base scattered read and gathered write of the file-system interface: a
// seek to the offset, then the pieces through one buffer of their own and one
// Read or Write, so a file system that has no call of its own for them still
// makes one transfer.
#include "platform/os/FileSystem.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

namespace zk::os {

namespace {

// The sum of the pieces' counts, or -1 when a count is negative or the sum
// does not fit a transfer.
template <class Slice>
int64_t TotalOf(const Slice* slices, int32_t count) {
  int64_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (slices[i].Count < 0) return -1;
    total += slices[i].Count;
    if (total > INT32_MAX) return -1;
  }
  return total;
}

}  // namespace

int32_t IFileSystem::ReadScatter(TFileHandle handle, int64_t offset, const TReadSlice* slices,
                                 int32_t count) {
  const int64_t total = TotalOf(slices, count);
  if (total < 0 || offset < 0 || Seek(handle, offset, 0) != offset) return -1;
  if (count == 1) return Read(handle, slices[0].Buffer, slices[0].Count);
  if (total == 0) return 0;
  auto buffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(total));
  const int32_t got = Read(handle, buffer.get(), static_cast<int32_t>(total));
  int32_t at = 0;
  for (int32_t i = 0; i < count && at < got; ++i) {
    const int32_t n = std::min(slices[i].Count, got - at);
    if (n > 0) std::memcpy(slices[i].Buffer, buffer.get() + at, static_cast<size_t>(n));
    at += n;
  }
  return got;
}

int32_t IFileSystem::WriteGather(TFileHandle handle, int64_t offset, const TWriteSlice* slices,
                                 int32_t count) {
  const int64_t total = TotalOf(slices, count);
  if (total < 0 || offset < 0 || Seek(handle, offset, 0) != offset) return -1;
  if (count == 1) return Write(handle, slices[0].Buffer, slices[0].Count);
  if (total == 0) return 0;
  auto buffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(total));
  size_t at = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (slices[i].Count == 0) continue;  // an empty piece may have no buffer
    std::memcpy(buffer.get() + at, slices[i].Buffer, static_cast<size_t>(slices[i].Count));
    at += static_cast<size_t>(slices[i].Count);
  }
  return Write(handle, buffer.get(), static_cast<int32_t>(total));
}

}  // namespace zk::os
