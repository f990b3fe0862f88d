// The PPM coder against coded streams worked out by a second, separate model
// of the coder: inputs that run through rescaling, dropped entries, the
// sub-allocator's free lists and split blocks, and restarts of the model when
// a small model memory runs out. Each input is made here from a fixed seed; the
// expected length and CRC-32 of the coded bytes come from that second model.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "tests/compress/PPMTestInputs.h"

namespace zk {
namespace {

using testing::Bytes;
using testing::Grow;
using testing::InTurn;
using testing::NextState;
using testing::TCodedCase;

Bytes Words(size_t n, uint32_t seed) {
  static const char* const words[] = {"the",    "model", "escape", "context", "of",     "a",
                                      "symbol", "range", "coder",  "order",   "memory", "unit",
                                      "\r\n",   "and",   "is",     "to",      "in",     "block"};
  return Grow(n, seed, [](Bytes& out, uint32_t& x) {
    x = NextState(x);
    const std::string w = words[(x >> 16) % std::size(words)];
    out.insert(out.end(), w.begin(), w.end());
    out.push_back(' ');
  });
}

Bytes Noise(size_t n, uint32_t seed) {
  Bytes out(n);
  uint32_t x = seed;
  for (auto& b : out) {
    x = NextState(x);
    b = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

Bytes Runs(size_t n, uint32_t seed) {
  return Grow(n, seed, [](Bytes& out, uint32_t& x) {
    x = NextState(x);
    const auto b = static_cast<uint8_t>(((x >> 24) & 3) * 85);
    x = NextState(x);
    out.insert(out.end(), (x >> 16) % 300 + 1, b);
  });
}

// Text, noise and runs in turn.
Bytes Mix(size_t n, uint32_t seed) {
  return InTurn(n, seed, {{Words, 3000}, {Noise, 500}, {Runs, 700}});
}

uint64_t Crc32(const Bytes& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

TEST(PPMReview, CodedBytesMatchASecondModelOfTheCoder) {
  const TCodedCase cases[] = {
      {"words", Words, 300000, 7, 5, 1, 32633, 0x21F3CF60u, 0},
      {"noise", Noise, 120000, 3, 3, 1, 122371, 0xA40A49D4u, 3},
      {"noise", Noise, 200000, 4, 13, 2, 204426, 0x80650AC0u, 3},
      {"runs", Runs, 200000, 11, 2, 1, 1638, 0x6CDB9084u, 0},
      {"mix", Mix, 150000, 1, 8, 1, 30824, 0xD48FD95Fu, 0},
      {"mix", Mix, 100000, 5, 4, 1, 20548, 0xF3E5C83Eu, 0},
      {"words", Words, 100000, 9, 13, 2, 11832, 0x72021995u, 0},
  };
  for (const TCodedCase& c : cases) testing::ExpectCodedCase(c, Crc32);
}

}  // namespace
}  // namespace zk
