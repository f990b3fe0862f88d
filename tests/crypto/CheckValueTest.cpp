/*
 * Checks the check-value helpers against fixed results and against reference functions. The
 * helpers are CRC-16 and CRC-32 updates that chain from a start value the caller gives, the XOR of
 * little-endian 32-bit words, byte-wise XOR, a seed mixer that rewrites its buffer, and a seed
 * built from the clock. Each test stands alone. The only shared state is the IClock service, which
 * the last test replaces with a fake for one scope.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "container/crypto/CheckValue.h"
#include "platform/os/testing/FakeClock.h"

namespace zk {
namespace {

// Nine ASCII digits, the input on which CRC check values are stated; every call passes the length
// 9 itself, so the closing NUL is never hashed.
const char kCheck[] = "123456789";

TEST(CheckValue, Crc16PublishedCheckValues) {
  EXPECT_EQ(UpdateCrc16(0, kCheck, 9), 0xBB3D);                               // CRC-16/ARC
  EXPECT_EQ(UpdateCrc16(0xFFFF, kCheck, 9), 0x4B37);                          // CRC-16/MODBUS
  EXPECT_EQ(static_cast<uint16_t>(~UpdateCrc16(0xFFFF, kCheck, 9)), 0xB4C8);  // CRC-16/USB
  EXPECT_EQ(ComputeCheckValue(kCheck, 9, ckCrc16), 0xBB3Du);
}

TEST(CheckValue, Crc32WithCallerInversions) {
  // UpdateCrc32 inverts neither its start nor its result, so the caller supplies the 0xFFFFFFFF
  // start and the final ~ to get the usual CRC-32 value.
  EXPECT_EQ(~UpdateCrc32(0xFFFFFFFFu, kCheck, 9), 0xCBF43926u);
  // Without the inversions it is the plain register.
  EXPECT_EQ(UpdateCrc32(0, kCheck, 9), 0x2DFD2D88u);
}

// Splits of 4+5 and 1+8 bytes give the whole-input values, so the returned register is the entire
// state a chunked caller must carry between calls.
TEST(CheckValue, CrcInPiecesEqualsWhole) {
  uint16_t c16 = UpdateCrc16(0, kCheck, 4);
  c16 = UpdateCrc16(c16, kCheck + 4, 5);
  EXPECT_EQ(c16, 0xBB3D);
  uint32_t c32 = UpdateCrc32(0xFFFFFFFFu, kCheck, 1);
  c32 = UpdateCrc32(c32, kCheck + 1, 8);
  EXPECT_EQ(~c32, 0xCBF43926u);
}

// A null pointer, a zero size or a negative size returns the start as it was; ComputeCheckValue
// starts CRC-16 from 0, so empty input gives 0 there.
TEST(CheckValue, AbsentDataOrNonPositiveSizeLeavesStart) {
  EXPECT_EQ(UpdateCrc16(0x1234, nullptr, 5), 0x1234);
  EXPECT_EQ(UpdateCrc16(0x1234, kCheck, 0), 0x1234);
  EXPECT_EQ(UpdateCrc16(0x1234, kCheck, -1), 0x1234);
  EXPECT_EQ(UpdateCrc32(0xDEADBEEFu, nullptr, 5), 0xDEADBEEFu);
  EXPECT_EQ(UpdateCrc32(0xDEADBEEFu, kCheck, -7), 0xDEADBEEFu);
  EXPECT_EQ(ComputeCheckValue(kCheck, 0, ckCrc16), 0u);
  EXPECT_EQ(ComputeCheckValue(nullptr, 8, ckXorWords), 0u);
}

TEST(CheckValue, XorOfWordsIgnoresTrailingBytes) {
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x10, 0x20, 0x30, 0x40, 0xFF, 0xFF, 0xFF};
  // Only whole little-endian words count: lengths 1..3 give 0, and bytes 01 02 03 04 read as
  // 0x04030201. XOR with the second word 0x40302010 gives 0x44332211, and the three 0xFF tail
  // bytes at length 11 are dropped.
  for (uint32_t n = 1; n <= 3; ++n) EXPECT_EQ(ComputeCheckValue(bytes, n, ckXorWords), 0u) << n;
  EXPECT_EQ(ComputeCheckValue(bytes, 4, ckXorWords), 0x04030201u);
  EXPECT_EQ(ComputeCheckValue(bytes, 8, ckXorWords), 0x44332211u);
  EXPECT_EQ(ComputeCheckValue(bytes, 11, ckXorWords), 0x44332211u);

  // A header-sized range of 426 bytes is checked over its first 424 bytes.
  std::vector<uint8_t> header(426);
  for (size_t i = 0; i < header.size(); ++i) header[i] = static_cast<uint8_t>(i * 7 + 3);
  const uint32_t v = ComputeCheckValue(header.data(), 426, ckXorWords);
  EXPECT_EQ(v, ComputeCheckValue(header.data(), 424, ckXorWords));
  // Bytes 424 and 425 are the 2-byte tail past the last whole word, so changing them leaves the
  // value alone.
  header[424] ^= 0xFF;
  header[425] ^= 0x55;
  EXPECT_EQ(ComputeCheckValue(header.data(), 426, ckXorWords), v);
  // Byte 423 is the top byte of the last whole word (bytes 420..423), so flipping its low bit
  // flips bit 24 of the result.
  header[423] ^= 0x01;
  EXPECT_EQ(ComputeCheckValue(header.data(), 426, ckXorWords), v ^ 0x01000000u);
}

// The word-wise check values equal the reference on every length from 0 to a
// few KiB (all tails) at every alignment of the data, with several CRC starts.
TEST(CheckValue, WordWiseEqualsReferenceOnAllLengthsAndAlignments) {
  // The fixed seed makes the data and the 60 random lengths repeat on every run; the 8 spare bytes
  // let every offset 0..7 still read 5000 bytes.
  std::mt19937 rng(75);
  std::vector<uint8_t> buffer(5000 + 8);
  for (uint8_t& b : buffer) b = static_cast<uint8_t>(rng());
  std::vector<uint32_t> lengths;
  for (uint32_t n = 0; n <= 72; ++n) lengths.push_back(n);
  for (int i = 0; i < 60; ++i) lengths.push_back(rng() % 5001);
  for (uint32_t n : {4064u, 4096u, 5000u}) lengths.push_back(n);
  for (const uint32_t n : lengths) {
    for (size_t offset = 0; offset < 8; ++offset) {
      const uint8_t* p = buffer.data() + offset;
      ASSERT_EQ(ComputeCheckValue(p, n, ckXorWords), XorWordsReference(p, n))
          << n << " bytes at offset " << offset;
      ASSERT_EQ(ComputeCheckValue(p, n, ckCrc16), UpdateCrc16Reference(0, p, n))
          << n << " bytes at offset " << offset;
      for (const uint16_t start : {0x0000, 0xFFFF, 0x1D0F}) {
        ASSERT_EQ(UpdateCrc16(start, p, n), UpdateCrc16Reference(start, p, n))
            << n << " bytes at offset " << offset << ", start " << start;
      }
    }
  }
}

// The kinds tried here, other than ckCrc16 and ckXorWords and including a negative one, give 0
// rather than raising.
TEST(CheckValue, OtherKindsGiveZero) {
  for (int32_t kind : {2, 3, 100, -1}) EXPECT_EQ(ComputeCheckValue(kCheck, 9, kind), 0u) << kind;
}

TEST(XorBytes, AllSizesAndInPlaceOnEitherInput) {
  // Sizes 0..13 cover the empty call and the tails left after any word-sized step; the output may
  // be the same buffer as either input.
  for (int64_t n = 0; n <= 13; ++n) {
    std::vector<uint8_t> a(n), b(n), expect(n);
    for (int64_t i = 0; i < n; ++i) {
      a[i] = static_cast<uint8_t>(i * 31 + 1);
      b[i] = static_cast<uint8_t>(0xA5 ^ (i * 17));
      expect[i] = a[i] ^ b[i];
    }
    std::vector<uint8_t> out(n);
    XorBytes(a.data(), b.data(), n, out.data());
    EXPECT_EQ(out, expect);
    std::vector<uint8_t> a2 = a, b2 = b;
    XorBytes(a2.data(), b.data(), n, a2.data());
    EXPECT_EQ(a2, expect);
    XorBytes(a.data(), b2.data(), n, b2.data());
    EXPECT_EQ(b2, expect);
  }
}

TEST(MixSeedBuffer, ZeroBufferYieldsTopBytesOfTheSequence) {
  uint8_t buf[16] = {};
  const uint32_t seed = 0x12345678u;
  // The loop below mirrors the mixer by hand: with every old byte zero, each new byte is bits
  // 24..31 of the state after one step, and the returned value is the state after the sixteenth
  // step.
  const uint32_t end = MixSeedBuffer(seed, buf, sizeof buf);
  uint32_t s = seed;
  for (size_t i = 0; i < sizeof buf; ++i) {
    s = s * 0x08088405u + 1u;  // a zero byte leaves the low byte as it is
    EXPECT_EQ(buf[i], s >> 24) << i;
  }
  EXPECT_EQ(end, s);
}

TEST(MixSeedBuffer, DeterministicAndEveryOldByteFeedsIn) {
  uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(MixSeedBuffer(99, a, 8), MixSeedBuffer(99, b, 8));
  EXPECT_EQ(0, std::memcmp(a, b, 8));
  uint8_t c[8] = {1, 2, 3, 4, 5, 6, 7, 9};
  uint8_t d[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Changing only the last byte changes the returned state, so every byte up to the end feeds in;
  // a null buffer or size 0 returns the seed untouched.
  EXPECT_NE(MixSeedBuffer(99, c, 8), MixSeedBuffer(99, d, 8));
  EXPECT_EQ(MixSeedBuffer(7, nullptr, 8), 7u);
  EXPECT_EQ(MixSeedBuffer(7, c, 0), 7u);
}

TEST(ClockSeed, TimeOfDayXorCounterHalves) {
  os::testing::TFakeClock clock;
  clock.Now = os::SystemTimeToFileTime(os::TSystemTime{2024, 5, 0, 6, 13, 14, 15, 678});
  clock.Counter = 0x0000000500000003LL;
  os::TScopedService<os::IClock> scoped(clock);
  // Milliseconds since midnight: (13*60+14)*60+15 = 47655 s, times 1000 plus 678 gives 47655678.
  // ClockSeed XORs this with the counter's low half (3) and high half (5).
  const uint32_t t = ((13u * 60 + 14) * 60 + 15) * 1000 + 678;
  EXPECT_EQ(ClockSeed(), t ^ 0x3u ^ 0x5u);
}

}  // namespace
}  // namespace zk
