#include "container/compress/SFSZlib.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace zk {

namespace {

std::atomic<TInflater> GInflater{TInflater::Fast};

voidpf ZAlloc(voidpf /*opaque*/, uInt items, uInt size) {
  return std::calloc(items, size);
}
void ZFree(voidpf /*opaque*/, voidpf address) {
  std::free(address);
}

template <class E>
int Check(int code) {
  if (code < 0) throw E("error");
  return code;
}

z_stream NewStream(const void* InBuf, int32_t InSize) {
  z_stream zs{};
  zs.zalloc = ZAlloc;
  zs.zfree = ZFree;
  zs.opaque = nullptr;
  zs.next_in = static_cast<Bytef*>(const_cast<void*>(InBuf));
  zs.avail_in = static_cast<uInt>(InSize);
  return zs;
}

// Gives the codec the room after the bytes produced so far.
void Room(z_stream& zs, std::vector<uint8_t>& out, size_t used) {
  zs.next_out = out.data() + used;
  zs.avail_out = static_cast<uInt>(out.size() - used);
}

void CheckInput(const void* InBuf, int32_t InSize) {
  if (InSize < 0 || (InSize > 0 && InBuf == nullptr)) throw EDecompressionError("error");
}

// zlib's own inflate with the output bounded as ZDecompressBuf describes.
void ZlibInflate(const void* InBuf, int32_t InSize, int32_t OutEstimate,
                 std::vector<uint8_t>& OutBuf, int32_t& OutSize) {
  // An empty input would give a growth step of 0: grow by 256 at least.
  const size_t step = std::max<size_t>((static_cast<size_t>(InSize) + 255) / 256 * 256, 256);
  const size_t limit = OutEstimate > 0 ? static_cast<size_t>(OutEstimate) + 1
                                       : static_cast<size_t>(ZMaxUnknownOutput);
  std::vector<uint8_t> out(OutEstimate > 0 ? limit : std::min(step, limit));
  z_stream zs = NewStream(InBuf, InSize);
  Room(zs, out, 0);
  Check<EDecompressionError>(inflateInit(&zs));
  try {
    for (;;) {
      const uInt inBefore = zs.avail_in;
      const uInt outBefore = zs.avail_out;
      const int code = Check<EDecompressionError>(inflate(&zs, Z_NO_FLUSH));
      if (code == Z_STREAM_END) break;
      if (code != Z_OK) throw EDecompressionError("error");  // needs a dictionary
      if (zs.avail_out == 0) {
        // Wants more room: grow by one step, but never beyond the limit.
        const size_t used = out.size();
        if (used >= limit) throw EDecompressionError("error");
        out.resize(std::min(used + step, limit));
        Room(zs, out, used);
      } else if (zs.avail_in == 0 || (zs.avail_in == inBefore && zs.avail_out == outBefore)) {
        // The input is used up before the end of the stream, or no progress.
        throw EDecompressionError("error");
      }
    }
  } catch (...) {
    inflateEnd(&zs);
    throw;
  }
  Check<EDecompressionError>(inflateEnd(&zs));
  out.resize(zs.total_out);
  OutSize = static_cast<int32_t>(out.size());
  OutBuf = std::move(out);
}

struct TDecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The fast decoder into the Room bytes at Out. Returns the bytes produced,
// or -1 when the stream holds more than Room bytes (it writes nothing beyond
// Out + Room); any other failure raises. It checks the stream header and the
// Adler-32 of the output as zlib does, and stops at the end of the stream,
// ignoring bytes after it as zlib does.
int64_t FastInflate(const void* InBuf, int32_t InSize, uint8_t* Out, size_t Room) {
  const std::unique_ptr<libdeflate_decompressor, TDecompressorFree> d(
      libdeflate_alloc_decompressor());
  if (!d) throw EDecompressionError("error");
  size_t produced = 0;
  switch (libdeflate_zlib_decompress(d.get(), InBuf, static_cast<size_t>(InSize), Out, Room,
                                     &produced)) {
    case LIBDEFLATE_SUCCESS:
      return static_cast<int64_t>(produced);
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      return -1;
    default:
      throw EDecompressionError("error");
  }
}

}  // namespace

void SetInflater(TInflater Inflater) {
  GInflater.store(Inflater);
}

TInflater CurrentInflater() {
  return GInflater.load();
}

void ZCompressInto(const void* InBuf, int32_t InSize, std::vector<uint8_t>& OutBuf, size_t Reserve,
                   int32_t& OutSize, int Level) {
  OutSize = 0;
  if (InSize < 0 || (InSize > 0 && InBuf == nullptr)) throw ECompressionError("error");
  const size_t in = static_cast<size_t>(InSize);
  // The codec gets the same room in the same steps whatever OutBuf held
  // before: first this estimate, then 256 bytes more at a time.
  size_t given = (in + in / 10 + 12 + 255) / 256 * 256;
  if (OutBuf.size() < Reserve + given) OutBuf.resize(Reserve + given);
  z_stream zs = NewStream(InBuf, InSize);
  zs.next_out = OutBuf.data() + Reserve;
  zs.avail_out = static_cast<uInt>(given);
  Check<ECompressionError>(deflateInit2(&zs, Level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY));
  try {
    while (Check<ECompressionError>(deflate(&zs, Z_FINISH)) != Z_STREAM_END) {
      // Stopped before the end: 256 more bytes of room.
      const size_t used = given - zs.avail_out;
      given += 256;
      if (OutBuf.size() < Reserve + given) OutBuf.resize(Reserve + given);
      zs.next_out = OutBuf.data() + Reserve + used;
      zs.avail_out = static_cast<uInt>(given - used);
    }
  } catch (...) {
    deflateEnd(&zs);
    throw;
  }
  Check<ECompressionError>(deflateEnd(&zs));
  OutSize = static_cast<int32_t>(zs.total_out);
}

void ZCompressBuf(const void* InBuf, int32_t InSize, std::vector<uint8_t>& OutBuf, int32_t& OutSize,
                  int Level) {
  OutBuf.clear();
  OutSize = 0;
  std::vector<uint8_t> out;
  int32_t size = 0;
  ZCompressInto(InBuf, InSize, out, 0, size, Level);
  out.resize(static_cast<size_t>(size));
  OutSize = size;
  OutBuf = std::move(out);
}

void ZDecompressBuf(const void* InBuf, int32_t InSize, int32_t OutEstimate,
                    std::vector<uint8_t>& OutBuf, int32_t& OutSize) {
  OutBuf.clear();
  OutSize = 0;
  CheckInput(InBuf, InSize);
  // Without an estimate the output grows step by step, which only zlib's
  // inflate does.
  if (OutEstimate <= 0 || CurrentInflater() == TInflater::Zlib) {
    ZlibInflate(InBuf, InSize, OutEstimate, OutBuf, OutSize);
    return;
  }
  std::vector<uint8_t> out(static_cast<size_t>(OutEstimate) + 1);
  const int64_t produced = FastInflate(InBuf, InSize, out.data(), out.size());
  if (produced < 0) throw EDecompressionError("error");
  out.resize(static_cast<size_t>(produced));
  OutSize = static_cast<int32_t>(produced);
  OutBuf = std::move(out);
}

int32_t ZDecompressInto(const void* InBuf, int32_t InSize, std::span<uint8_t> Out) {
  CheckInput(InBuf, InSize);
  if (Out.empty() || Out.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw EDecompressionError("error");
  }
  if (CurrentInflater() == TInflater::Zlib) {
    std::vector<uint8_t> out;
    int32_t produced = 0;
    ZlibInflate(InBuf, InSize, static_cast<int32_t>(Out.size()), out, produced);
    std::memcpy(Out.data(), out.data(), std::min(out.size(), Out.size()));
    return produced;
  }
  int64_t produced = FastInflate(InBuf, InSize, Out.data(), Out.size());
  if (produced < 0) {
    // More than expected, which only damaged data holds: exactly one byte
    // more or still more decides between the caller's two errors, as zlib's
    // inflate bounded to one byte more tells them apart.
    std::vector<uint8_t> scratch(Out.size() + 1);
    produced = FastInflate(InBuf, InSize, scratch.data(), scratch.size());
    if (produced < 0) throw EDecompressionError("error");
  }
  return static_cast<int32_t>(produced);
}

}  // namespace zk
