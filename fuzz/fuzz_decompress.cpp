// Fuzz target: DecompressBuffer of every method on hostile bytes. Input: the
// method code (byte 0, taken modulo 10), the expected uncompressed size
// (bytes 1-3, little-endian, cut to the largest block a stream may name, as
// the block stream asks no more), then the compressed bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/compress/SFSCompress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 4) return 0;
  const uint8_t method = static_cast<uint8_t>(Data[0] % 10);
  static const int32_t largestBlock = [] {
    int32_t largest = 0;
    for (uint8_t m = 0; m < 10; ++m) largest = std::max(largest, zk::BlockSizeForMethod(m));
    return largest;
  }();
  int32_t expected = std::min<int32_t>(Data[1] | (Data[2] << 8) | (Data[3] << 16), largestBlock);
  std::vector<uint8_t> out;
  zk::DecompressBuffer(Data + 4, static_cast<int32_t>(Size - 4), out, method, expected);
  return 0;
}
