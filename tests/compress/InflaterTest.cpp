// The fast zlib-format decoder against zlib's own inflate, the reference: on
// valid streams of every zlib method and on damaged ones (bits flipped,
// bytes overwritten, cut short, trailing bytes, a broken header or check
// value, an expected size that is too small or too large), both give the
// same outcome, the same error or the same bytes and size, through the
// buffer call, the call into the caller's memory and the method dispatch.
// The compressing side is zlib's alone and the same for both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "container/compress/SFSCompress.h"
#include "container/compress/SFSZlib.h"
#include "tests/compress/CompressTestData.h"

namespace zk {
namespace {

using testing::Bytes;
using testing::LongRuns;
using testing::MixedText;
using testing::RandomBytes;

// Chooses the decoder for its life, then goes back to the default.
class TInflaterScope {
 public:
  explicit TInflaterScope(TInflater Inflater) { SetInflater(Inflater); }
  ~TInflaterScope() { SetInflater(TInflater::Fast); }
  TInflaterScope(const TInflaterScope&) = delete;
  TInflaterScope& operator=(const TInflaterScope&) = delete;
};

// What one decoding call came to: failed, or the size and bytes it gave.
struct TOutcome {
  bool Failed = false;
  int32_t Size = 0;
  Bytes Data;
  bool operator==(const TOutcome&) const = default;
};

std::string Describe(const TOutcome& o) {
  return o.Failed ? std::string("failed") : "size " + std::to_string(o.Size);
}

// The three ways in, each by the given decoder. Into memory, only a size
// that fits comes with bytes: the bytes of a stream that holds more than
// expected are undefined there (the caller refuses its size).
TOutcome ThroughBuffer(TInflater Inflater, const Bytes& In, int32_t Expected) {
  TInflaterScope scope(Inflater);
  TOutcome o;
  try {
    ZDecompressBuf(In.data(), static_cast<int32_t>(In.size()), Expected, o.Data, o.Size);
  } catch (const EDecompressionError&) {
    o = TOutcome{true, 0, {}};
  }
  return o;
}

TOutcome IntoMemory(TInflater Inflater, const Bytes& In, int32_t Expected) {
  TInflaterScope scope(Inflater);
  TOutcome o;
  Bytes out(static_cast<size_t>(Expected));
  try {
    o.Size = ZDecompressInto(In.data(), static_cast<int32_t>(In.size()), out);
    if (o.Size <= Expected) o.Data.assign(out.begin(), out.begin() + o.Size);
  } catch (const EDecompressionError&) {
    o = TOutcome{true, 0, {}};
  }
  return o;
}

TOutcome ByMethod(TInflater Inflater, const Bytes& In, int32_t Expected, uint8_t Method) {
  TInflaterScope scope(Inflater);
  TOutcome o;
  Bytes out(static_cast<size_t>(Expected));
  o.Failed = !DecompressBufferInto(In.data(), static_cast<int32_t>(In.size()), out, Method, o.Size);
  if (!o.Failed && o.Size <= Expected) o.Data.assign(out.begin(), out.begin() + o.Size);
  return o;
}

// Both decoders agree on In with Expected, by every way in; returns the
// reference outcome of the buffer call.
TOutcome ExpectSameOutcome(const Bytes& In, int32_t Expected, const std::string& What) {
  const TOutcome reference = ThroughBuffer(TInflater::Zlib, In, Expected);
  const TOutcome fast = ThroughBuffer(TInflater::Fast, In, Expected);
  EXPECT_EQ(fast, reference) << What << ": fast " << Describe(fast) << ", zlib "
                             << Describe(reference);
  const TOutcome intoReference = IntoMemory(TInflater::Zlib, In, Expected);
  const TOutcome intoFast = IntoMemory(TInflater::Fast, In, Expected);
  EXPECT_EQ(intoFast, intoReference) << What << " (into memory)";
  // Into memory reports the same size as the buffer call, and the same bytes
  // when they fit.
  EXPECT_EQ(intoReference.Failed, reference.Failed) << What;
  EXPECT_EQ(intoReference.Size, reference.Size) << What;
  if (reference.Size <= Expected) {
    EXPECT_TRUE(intoReference.Data == reference.Data) << What;
  }
  for (uint8_t method : {1, 2, 5}) {
    EXPECT_EQ(ByMethod(TInflater::Fast, In, Expected, method),
              ByMethod(TInflater::Zlib, In, Expected, method))
        << What << " (method " << int{method} << ")";
  }
  return reference;
}

Bytes Deflate(const Bytes& In, uint8_t Method) {
  Bytes out;
  int32_t size = 0;
  EXPECT_TRUE(CompressBuffer(In.data(), static_cast<int32_t>(In.size()), out, Method, size));
  return out;
}

TEST(Inflaters, DecodeValidStreamsOfEveryLevelAlike) {
  std::vector<testing::TNamedInput> inputs = testing::VariedInputs();
  inputs.push_back({"block of zeros", Bytes(1048576, 0)});
  for (const auto& input : inputs) {
    for (uint8_t method : {1, 2, 5}) {
      const Bytes coded = Deflate(input.Data, method);
      const auto n = static_cast<int32_t>(input.Data.size());
      const std::string what = std::string(input.Name) + " method " + std::to_string(method);
      const TOutcome o = ExpectSameOutcome(coded, n, what);
      EXPECT_FALSE(o.Failed) << what;
      EXPECT_TRUE(o.Data == input.Data) << what;
    }
  }
}

TEST(Inflaters, AgreeOnExpectedSizesThatDoNotMatch) {
  const Bytes plain = MixedText(5000);
  const Bytes coded = Deflate(plain, 2);
  const struct {
    int32_t Expected;
    bool Fails;
    int32_t Size;
  } cases[] = {
      {5000, false, 5000},  // exact
      {4999, false, 5000},  // one byte more than expected: reported, the caller refuses it
      {4998, true, 0},      // more than that: a decoding error
      {1, true, 0},           {5001, false, 5000},  // fewer than expected: reported
      {1048576, false, 5000},
  };
  for (const auto& c : cases) {
    const TOutcome o =
        ExpectSameOutcome(coded, c.Expected, "expected " + std::to_string(c.Expected));
    EXPECT_EQ(o.Failed, c.Fails) << c.Expected;
    EXPECT_EQ(o.Size, c.Size) << c.Expected;
  }
}

TEST(Inflaters, AgreeOnDamagedStreams) {
  const Bytes plain = MixedText(20000, 3);
  const Bytes coded = Deflate(plain, 2);
  const size_t n = coded.size();
  const struct {
    const char* What;
    std::vector<std::pair<size_t, uint8_t>> Set;  // byte positions and new values
    size_t Keep;                                  // bytes kept (n: all)
    Bytes Append;
  } cases[] = {
      {"compression method not deflate", {{0, 0x79}}, n, {}},
      {"window larger than 32 KiB", {{0, 0x88}, {1, 0x15}}, n, {}},
      {"header check off by one", {{1, static_cast<uint8_t>(coded[1] + 1)}}, n, {}},
      {"preset dictionary asked for", {{1, 0x20 | 0x1B}}, n, {}},
      {"Adler-32 changed", {{n - 1, static_cast<uint8_t>(coded[n - 1] ^ 1)}}, n, {}},
      {"first block type reserved", {{2, static_cast<uint8_t>(coded[2] | 6)}}, n, {}},
      {"byte in the middle flipped", {{n / 2, static_cast<uint8_t>(~coded[n / 2])}}, n, {}},
      {"cut before the check value", {}, n - 4, {}},
      {"cut by one byte", {}, n - 1, {}},
      {"cut to the header", {}, 2, {}},
      {"nothing at all", {}, 0, {}},
      {"bytes after the stream", {}, n, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const auto& c : cases) {
    Bytes damaged(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(c.Keep));
    for (const auto& [at, value] : c.Set) damaged[at] = value;
    damaged.insert(damaged.end(), c.Append.begin(), c.Append.end());
    const TOutcome o = ExpectSameOutcome(damaged, 20000, c.What);
    if (c.Append.empty()) {
      EXPECT_TRUE(o.Failed) << c.What;
    } else {
      EXPECT_TRUE(o.Data == plain) << c.What;
    }
  }
}

TEST(Inflaters, AgreeOnRandomDamage) {
  std::mt19937 rng(15);
  const Bytes inputs[] = {MixedText(3000, 7), RandomBytes(2000, 8), LongRuns(6000, 9),
                          MixedText(150000, 10)};
  int decoded = 0;
  for (int round = 0; round < 600; ++round) {
    const Bytes& plain = inputs[round % 4];
    const uint8_t method = static_cast<uint8_t>((round / 4) % 3 == 0 ? 1 : (round % 2 ? 2 : 5));
    Bytes damaged = Deflate(plain, method);
    switch (rng() % 4) {
      case 0:  // a few bits flipped
        for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) {
          damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        }
        break;
      case 1:  // a stretch overwritten
        for (size_t at = 2 + rng() % (damaged.size() - 2), k = 1 + rng() % 16;
             k > 0 && at < damaged.size(); --k, ++at) {
          damaged[at] = static_cast<uint8_t>(rng());
        }
        break;
      case 2:  // cut short
        damaged.resize(rng() % damaged.size());
        break;
      default:  // one byte replaced, expected size off by a little
        damaged[2 + rng() % (damaged.size() - 2)] = static_cast<uint8_t>(rng());
        break;
    }
    const int32_t expected =
        static_cast<int32_t>(plain.size()) - 1 + static_cast<int32_t>(rng() % 3);
    const TOutcome o = ExpectSameOutcome(damaged, expected, "round " + std::to_string(round));
    if (!o.Failed) ++decoded;
    if (::testing::Test::HasFailure()) break;
  }
  // Some damage still decodes (bits of the Adler-32 aside): the agreement
  // covered successes as well as errors.
  EXPECT_GT(decoded, 0);
}

}  // namespace
}  // namespace zk
