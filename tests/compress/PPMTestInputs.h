// What the PPM coder's pinned-output tests share: the generator their inputs
// are drawn from, the two ways those inputs are put together (pieces appended
// until the size is reached, and parts made in turn), and the check of a table
// row of coded output. Each test keeps its own makers and figures: the pinned
// lengths and digests were worked out from exactly those bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "container/compress/PPMCoder.h"

namespace zk::testing {

using Bytes = std::vector<uint8_t>;
using TMake = Bytes (*)(size_t size, uint32_t seed);

// The state after x of the linear congruential generator the makers draw from.
inline uint32_t NextState(uint32_t x) {
  return x * 1103515245u + 12345u;
}

// n bytes of pieces: append(out, x) adds one piece drawn from the generator
// state x (started at seed) until there are n bytes or more; the last piece is
// cut at n.
template <class FAppend>
Bytes Grow(size_t n, uint32_t seed, FAppend&& append) {
  Bytes out;
  uint32_t x = seed;
  while (out.size() < n) append(out, x);
  out.resize(n);
  return out;
}

// n bytes of the parts in turn, round after round: in round k, the part at
// position i is made from the seed seed + k + 1000 * i.
struct TPart {
  TMake Make;
  size_t Size;
};
inline Bytes InTurn(size_t n, uint32_t seed, std::initializer_list<TPart> parts) {
  Bytes out;
  for (uint32_t k = 0; out.size() < n; ++k) {
    uint32_t offset = 0;
    for (const TPart& part : parts) {
      const Bytes bytes = part.Make(part.Size, seed + k + offset);
      out.insert(out.end(), bytes.begin(), bytes.end());
      offset += 1000;
    }
  }
  out.resize(n);
  return out;
}

// A row of coded output: the input (its maker, size and seed), the order and
// model memory it is coded at, and the length, digest and model restarts the
// coded bytes must have.
struct TCodedCase {
  const char* Name;
  TMake Make;
  size_t Size;
  uint32_t Seed;
  int Order;
  int MemoryMB;
  size_t CodedSize;
  uint64_t CodedDigest;
  int Restarts;
};

// Codes the row's input and checks the coded bytes against the row (digest:
// the function the row's digest was worked out with), then decodes them with a
// fresh model and checks that the input comes back with as many restarts.
inline void ExpectCodedCase(const TCodedCase& c, uint64_t (*digest)(const Bytes&)) {
  SCOPED_TRACE(std::string(c.Name) + " size " + std::to_string(c.Size) + " seed " +
               std::to_string(c.Seed) + " order " + std::to_string(c.Order) + " memory " +
               std::to_string(c.MemoryMB));
  const Bytes data = c.Make(c.Size, c.Seed);
  TPPMModel encoder(c.Order, c.MemoryMB);
  Bytes coded;
  coded.resize(encoder.Encode(data.data(), data.size(), coded, 0));
  EXPECT_EQ(coded.size(), c.CodedSize);
  EXPECT_EQ(digest(coded), c.CodedDigest);
  EXPECT_EQ(encoder.Restarts(), c.Restarts);

  TPPMModel decoder(c.Order, c.MemoryMB);
  Bytes out(data.size());
  ASSERT_EQ(decoder.Decode(coded.data(), coded.size(), out), data.size());
  EXPECT_TRUE(out == data);
  EXPECT_EQ(decoder.Restarts(), c.Restarts);
}

}  // namespace zk::testing
