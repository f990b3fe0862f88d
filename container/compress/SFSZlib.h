// The zlib glue: whole-buffer deflate and inflate in the zlib stream format
// (RFC 1950). Deflate is always zlib's own, with zero-filling allocation
// callbacks on the common allocator, so that stored blocks are exactly its
// output. Inflate runs on a faster whole-buffer decoder of the same format
// (libdeflate) unless zlib's own inflate is chosen as the reference; both
// decode every valid stream to the same bytes and both are bounded by the
// room the caller gives. The functions own their codec state for the call
// only and raise ECompressionError or EDecompressionError ("error") on a
// codec failure, leaving the output buffer empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/rtl/Exception.h"

namespace zk {

class EZlibError : public Exception {
 public:
  using Exception::Exception;
};
class ECompressionError : public EZlibError {
 public:
  using EZlibError::EZlibError;
};
class EDecompressionError : public EZlibError {
 public:
  using EZlibError::EZlibError;
};

// Deflates InSize bytes at InBuf at Level (window bits 15, memory level 8,
// default strategy) into OutBuf; OutSize is the length of the stream.
void ZCompressBuf(const void* InBuf, int32_t InSize, std::vector<uint8_t>& OutBuf, int32_t& OutSize,
                  int Level);

// The same stream, written into OutBuf from offset Reserve on (the bytes
// before it are the caller's). OutBuf keeps its storage: it is only ever
// grown, so it may end up longer than Reserve + OutSize, and a buffer used
// again costs no allocation. On a failure OutSize is 0 and OutBuf's bytes
// are undefined.
void ZCompressInto(const void* InBuf, int32_t InSize, std::vector<uint8_t>& OutBuf, size_t Reserve,
                   int32_t& OutSize, int Level);

// Inflates one zlib stream. OutEstimate > 0 is the expected size: the stream
// may produce at most one byte more, else the call fails. OutEstimate 0 lets
// the output grow up to ZMaxUnknownOutput bytes. Truncated input, a stream
// that makes no progress and any codec error raise EDecompressionError.
void ZDecompressBuf(const void* InBuf, int32_t InSize, int32_t OutEstimate,
                    std::vector<uint8_t>& OutBuf, int32_t& OutSize);

// Inflates one zlib stream straight into Out, whose size is the expected
// size (at least 1). Returns the bytes the stream holds: at most Out.size(),
// or Out.size() + 1 when it holds exactly one byte more (that byte is not
// stored anywhere). A stream that holds still more, truncated input and any
// codec error raise EDecompressionError, as ZDecompressBuf with the same
// expected size does. Out's bytes beyond those returned, all of them when
// the stream holds more, and all of them after a failure, are undefined.
int32_t ZDecompressInto(const void* InBuf, int32_t InSize, std::span<uint8_t> Out);

// The most a stream may produce when the caller gives no estimate: one more
// byte than the largest block of any compression method.
constexpr int32_t ZMaxUnknownOutput = 1572864 + 1;

// Which decoder inflates: the fast whole-buffer decoder (the default), or
// zlib's own inflate, the reference that tests hold the fast one to. The
// choice is process-wide and changes no stored byte.
enum class TInflater { Fast, Zlib };
void SetInflater(TInflater Inflater);
TInflater CurrentInflater();

}  // namespace zk
