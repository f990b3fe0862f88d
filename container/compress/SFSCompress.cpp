/*
 * Routes whole-buffer compression and decompression by a one-byte method code: 0 is a stored copy,
 * 1, 2 and 5 are zlib, 7, 8 and 9 are bzip2, and 3, 4 and 6 are the PPM coder, each mapped to its
 * level, block size or model parameters by the small helpers below. Codec exceptions are caught in
 * the dispatchers and become a False result with no buffer, through Succeeded. PPM data carries a
 * 4-byte little-endian info word, so the decoder rebuilds the model settings from the data alone.
 * CompressBufferAt and DecompressBufferInto reuse the caller's storage for zlib and PPM, and
 * otherwise go through CompressBuffer or DecompressBuffer and copy.
 */
#include "container/compress/SFSCompress.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>

#include "container/compress/PPMCoder.h"
#include "container/compress/SFSBZip2.h"
#include "container/compress/SFSZlib.h"

namespace zk {

namespace {

// Stored in bits 12-15 of the info word; PPMDecompressBuf rejects data whose nibble differs before
// any model is built.
constexpr uint32_t PPMVariant = 6;

struct TPPMParams {
  int MaxOrder;
  int ModelMemoryMB;
};

// Method 3 gives order 5 with 25 MB, method 4 gives order 13 with 50 MB, and every other code, in
// practice 6, gives order 3 with 10 MB.
TPPMParams PPMParamsOf(uint8_t Method) {
  switch (Method) {
    case 3:
      return {5, 25};
    case 4:
      return {13, 50};
    default:
      return {3, 10};
  }
}

// Method 1 gives level 1, method 2 gives level 5, and any other code, so 5 among the zlib methods,
// gives level 9.
int ZlibLevelOf(uint8_t Method) {
  return Method == 1 ? 1 : (Method == 2 ? 5 : 9);
}
// Method 7 gives 2, method 8 gives 6, and any other code, so 9, gives 9, passed as bzip2's
// BlockSize100k.
int BZip2BlockSizeOf(uint8_t Method) {
  return Method == 7 ? 2 : (Method == 8 ? 6 : 9);
}

bool IsZlib(uint8_t Method) {
  return Method == 1 || Method == 2 || Method == 5;
}
bool IsBZip2(uint8_t Method) {
  return Method >= 7 && Method <= 9;
}
bool IsPPM(uint8_t Method) {
  return Method == 3 || Method == 4 || Method == 6;
}

}  // namespace

// 1572864, the largest result here, is the block size that ZMaxUnknownOutput is one byte beyond.
int32_t BlockSizeForMethod(uint8_t Method) {
  switch (Method) {
    case 1:
    case 6:
    case 7:
      return 524288;
    case 4:
    case 5:
    case 9:
      return 1572864;
    default:
      return 1048576;
  }
}

// Example: order 5 with 25 MB gives 4 | (24 << 4) | (6 << 12) = 0x6184; the masks keep each field
// inside its bits.
uint32_t PPMInfoWord(int MaxOrder, int ModelMemoryMB) {
  return static_cast<uint32_t>((MaxOrder - 1) & 0xF) |
         (static_cast<uint32_t>((ModelMemoryMB - 1) & 0xFF) << 4) | (PPMVariant << 12);
}

int32_t PPMCompressBuf(const void* InBuf, int32_t InSize, std::vector<uint8_t>& OutBuf,
                       int MaxOrder, int ModelMemoryMB) {
  if (InSize < 0 || (InSize > 0 && InBuf == nullptr)) return 0;
  // These ranges are exactly what the 4-bit and 8-bit fields of the info word can hold once 1 is
  // subtracted.
  if (MaxOrder < 1 || MaxOrder > 16 || ModelMemoryMB < 1 || ModelMemoryMB > 256) return 0;
  try {
    // A caller may pass an empty vector; the info word always needs its 4 bytes.
    if (OutBuf.size() < 4) OutBuf.resize(4);
    const uint32_t info = PPMInfoWord(MaxOrder, ModelMemoryMB);
    // Little-endian byte by byte, which is how PPMDecompressBuf reads it back.
    for (int i = 0; i < 4; ++i) OutBuf[i] = static_cast<uint8_t>(info >> (8 * i));
    TPPMModel model(MaxOrder, ModelMemoryMB);
    // Coding starts at offset 4, behind the info word, and the returned end position is taken as
    // the whole framed length.
    const size_t end =
        model.Encode(static_cast<const uint8_t*>(InBuf), static_cast<size_t>(InSize), OutBuf, 4);
    if (end > static_cast<size_t>(INT32_MAX)) return 0;
    return static_cast<int32_t>(end);
  } catch (const std::exception&) {
    return 0;
  }
}

int32_t PPMDecompressBuf(const void* InBuf, int32_t InSize, std::span<uint8_t> OutBuf) {
  // The info word and the coder's first 4 bytes at least.
  if (InSize < 8 || InBuf == nullptr) return 0;
  const auto* in = static_cast<const uint8_t*>(InBuf);
  const uint32_t info = static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
                        (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
  if (((info >> 12) & 0xF) != PPMVariant) return 0;
  // The inverse of PPMInfoWord: 0x6184 gives order 4 + 1 = 5 and memory 24 + 1 = 25.
  const int maxOrder = static_cast<int>(info & 0xF) + 1;
  const int memoryMB = static_cast<int>((info >> 4) & 0xFF) + 1;
  try {
    TPPMModel model(maxOrder, memoryMB);
    const size_t n = model.Decode(in + 4, static_cast<size_t>(InSize) - 4, OutBuf);
    return static_cast<int32_t>(n);
  } catch (const std::exception&) {
    return 0;
  }
}

namespace {
// The end of both dispatchers: a result of no bytes is a failure that hands
// back no buffer.
bool Succeeded(std::vector<uint8_t>& OutBuf, int32_t& OutSize) {
  if (OutSize > 0) return true;
  OutBuf.clear();
  OutSize = 0;
  return false;
}
}  // namespace

bool CompressBuffer(const void* InBuf, int32_t InSize, std::vector<uint8_t>& OutBuf, uint8_t Method,
                    int32_t& OutSize) {
  OutBuf.clear();
  OutSize = 0;
  // An empty input counts as a failure here, although the codecs themselves accept it.
  if (InSize <= 0 || InBuf == nullptr || Method >= 10) return false;
  try {
    if (Method == 0) {
      const auto* in = static_cast<const uint8_t*>(InBuf);
      OutBuf.assign(in, in + InSize);
      OutSize = InSize;
      return true;
    }
    if (IsZlib(Method)) {
      ZCompressBuf(InBuf, InSize, OutBuf, OutSize, ZlibLevelOf(Method));
    } else if (IsBZip2(Method)) {
      BZCompressBuf(InBuf, InSize, OutBuf, OutSize, BZip2BlockSizeOf(Method));
    } else if (IsPPM(Method)) {
      const size_t in = static_cast<size_t>(InSize);
      // A starting size of InSize + InSize/20 + 50: 1000 input bytes give 1100.
      OutBuf.assign(in + in / 20 + 50, 0);
      const TPPMParams params = PPMParamsOf(Method);
      OutSize = PPMCompressBuf(InBuf, InSize, OutBuf, params.MaxOrder, params.ModelMemoryMB);
      // A failed PPM call returns 0, which empties the buffer here and makes Succeeded report
      // False.
      OutBuf.resize(static_cast<size_t>(OutSize));
    }
  } catch (...) {
    // Codec exceptions, and bad_alloc from the copies above, end as OutSize 0.
    OutSize = 0;
  }
  return Succeeded(OutBuf, OutSize);
}

bool CompressBufferAt(const void* InBuf, int32_t InSize, std::vector<uint8_t>& OutBuf,
                      size_t Reserve, uint8_t Method, int32_t& OutSize) {
  OutSize = 0;
  if (InSize <= 0 || InBuf == nullptr || Method >= 10) return false;
  if (IsZlib(Method)) {
    try {
      // zlib writes straight behind the reserve, so a reused OutBuf needs no new allocation.
      ZCompressInto(InBuf, InSize, OutBuf, Reserve, OutSize, ZlibLevelOf(Method));
    } catch (...) {
      OutSize = 0;
    }
    return OutSize > 0;
  }
  // The other codecs make their own buffer; it is copied behind the reserve.
  std::vector<uint8_t> coded;
  // On failure CompressBuffer has already set OutSize to 0.
  if (!CompressBuffer(InBuf, InSize, coded, Method, OutSize)) return false;
  try {
    // OutBuf is only grown, never shrunk, so the caller's header bytes before Reserve stay in
    // place.
    if (OutBuf.size() < Reserve + coded.size()) OutBuf.resize(Reserve + coded.size());
  } catch (...) {
    OutSize = 0;
    return false;
  }
  std::memcpy(OutBuf.data() + Reserve, coded.data(), coded.size());
  return true;
}

bool DecompressBufferInto(const void* InBuf, int32_t InSize, std::span<uint8_t> Out, uint8_t Method,
                          int32_t& OutSize) {
  OutSize = 0;
  // The span size becomes the int32 expected size, so it must fit that type.
  if (Out.empty() || Out.size() > static_cast<size_t>(INT32_MAX) || Method >= 10) return false;
  if (InSize < 0 || (InSize > 0 && InBuf == nullptr)) return false;
  const auto expected = static_cast<int32_t>(Out.size());
  try {
    if (IsZlib(Method)) {
      OutSize = ZDecompressInto(InBuf, InSize, Out);
    } else if (IsPPM(Method)) {
      OutSize = PPMDecompressBuf(InBuf, InSize, Out);
    } else {
      // Stored and bzip2 data: through the buffer of DecompressBuffer.
      std::vector<uint8_t> plain;
      // DecompressBuffer reads its expected size from OutSize, so the span size is passed in that
      // way.
      int32_t size = expected;
      if (!DecompressBuffer(InBuf, InSize, plain, Method, size)) return false;
      // Copies no more than Out holds; OutSize still reports the full decoded size, which may be
      // larger.
      std::memcpy(Out.data(), plain.data(), std::min(plain.size(), Out.size()));
      OutSize = size;
    }
  } catch (...) {
    OutSize = 0;
  }
  if (OutSize > 0) return true;
  OutSize = 0;
  return false;
}

bool DecompressBuffer(const void* InBuf, int32_t InSize, std::vector<uint8_t>& OutBuf,
                      uint8_t Method, int32_t& OutSize) {
  // The expected size is read before OutSize is reset; on this early False, OutBuf is left as it
  // was.
  if (OutSize <= 0 || Method >= 10) return false;
  const int32_t expected = OutSize;
  OutBuf.clear();
  OutSize = 0;
  if (InSize < 0 || (InSize > 0 && InBuf == nullptr)) return false;
  try {
    if (Method == 0) {
      const auto* in = static_cast<const uint8_t*>(InBuf);
      OutBuf.assign(in, in + InSize);
      OutSize = InSize;
      return true;
    }
    if (IsZlib(Method)) {
      ZDecompressBuf(InBuf, InSize, expected, OutBuf, OutSize);
    } else if (IsBZip2(Method)) {
      BZDecompressBuf(InBuf, InSize, expected, OutBuf, OutSize);
    } else {
      // Unlike zlib and bzip2, which allow one byte more than expected, PPM data that decodes to
      // more than this buffer fails with 0.
      OutBuf.assign(static_cast<size_t>(expected), 0);
      OutSize = PPMDecompressBuf(InBuf, InSize, OutBuf);
      OutBuf.resize(static_cast<size_t>(OutSize));
    }
  } catch (...) {
    OutSize = 0;
  }
  return Succeeded(OutBuf, OutSize);
}

}  // namespace zk
