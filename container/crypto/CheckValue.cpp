/*
 * Computes check values and transforms bytes: a XOR of 32-bit little-endian words and a CRC-16,
 * chosen by check kind, a CRC-32 update, a XOR of two buffers, a seed-driven byte mixer that
 * rewrites a buffer in place, and a seed taken from the clock. The CRC tables are built at compile
 * time and checked by static_asserts. On little-endian processors the XOR check and the CRC-16
 * take 8-byte loads and sixteen-way table slicing; elsewhere they fall back to the byte-by-byte
 * reference functions, which give the same results.
 */
#include "container/crypto/CheckValue.h"

#include <array>
#include <bit>
#include <cstring>

#include "platform/os/Clock.h"

namespace zk {

namespace {

// One-lookup-per-byte tables of the reflected polynomials, built at compile time.
template <class T>
constexpr std::array<T, 256> MakeReflectedTable(T poly) {
  std::array<T, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    // Each entry is byte i shifted through eight steps of the register, XORing in the polynomial
    // whenever a 1 bit falls out.
    T crc = static_cast<T>(i);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? static_cast<T>((crc >> 1) ^ poly) : static_cast<T>(crc >> 1);
    table[i] = crc;
  }
  return table;
}

constexpr std::array<uint16_t, 256> Crc16Table = MakeReflectedTable<uint16_t>(0xA001);
constexpr std::array<uint32_t, 256> Crc32Table = MakeReflectedTable<uint32_t>(0xEDB88320u);
static_assert(Crc16Table[1] == 0xC0C1 && Crc16Table[128] == 0xA001);

// Slicing by sixteen: Slices[k][b] is the register after byte b and k zero
// bytes (from a zero register), so sixteen bytes take sixteen independent
// lookups.
constexpr std::array<std::array<uint16_t, 256>, 16> MakeCrc16Slices() {
  std::array<std::array<uint16_t, 256>, 16> t{};
  t[0] = Crc16Table;
  for (size_t k = 1; k < t.size(); ++k) {
    for (unsigned b = 0; b < 256; ++b)
      t[k][b] = static_cast<uint16_t>((t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF]);
  }
  return t;
}

constexpr auto Crc16Slices = MakeCrc16Slices();

// Whole 8-byte words are read with one load where the processor is
// little-endian; elsewhere everything goes byte by byte.
constexpr bool WordLoads = std::endian::native == std::endian::little;

inline uint64_t LoadWord64(const uint8_t* p) {
  uint64_t w;
  // memcpy allows unaligned addresses; the value is in native order, and it is only used where
  // that order is little-endian, so it equals LoadLE32 on each half.
  std::memcpy(&w, p, sizeof w);
  return w;
}
static_assert(Crc32Table[1] == 0x77073096u);

inline uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

uint32_t XorWordsReference(const void* Data, uint32_t Size) {
  // The trailing Size % 4 bytes are ignored: a size of 7 reads one word.
  if (Data == nullptr) return 0;
  const auto* p = static_cast<const uint8_t*>(Data);
  uint32_t r = 0;
  for (uint32_t i = 0, words = Size / 4; i < words; ++i) r ^= LoadLE32(p + 4 * i);
  return r;
}

uint16_t UpdateCrc16Reference(uint16_t Start, const void* Data, int64_t Size) {
  // An empty or missing buffer returns Start unchanged, so a run of chained calls is unaffected by
  // an empty piece.
  if (Data == nullptr || Size <= 0) return Start;
  const auto* p = static_cast<const uint8_t*>(Data);
  uint16_t crc = Start;
  for (int64_t i = 0; i < Size; ++i)
    crc = static_cast<uint16_t>((crc >> 8) ^ Crc16Table[(crc ^ p[i]) & 0xFF]);
  return crc;
}

uint32_t ComputeCheckValue(const void* Data, uint32_t Size, int32_t CheckKind) {
  if (Data == nullptr) return 0;
  switch (CheckKind) {
    case ckXorWords: {
      if constexpr (!WordLoads) return XorWordsReference(Data, Size);
      // Two 32-bit words per 64-bit load: the halves are XORed together at
      // the end, and a last whole 32-bit word joins them.
      const auto* p = static_cast<const uint8_t*>(Data);
      uint64_t a = 0, b = 0;
      uint32_t i = 0;
      // i never exceeds Size, so the unsigned difference cannot wrap.
      for (; Size - i >= 16; i += 16) {
        a ^= LoadWord64(p + i);
        b ^= LoadWord64(p + i + 8);
      }
      if (Size - i >= 8) {
        a ^= LoadWord64(p + i);
        i += 8;
      }
      // XOR is associative, so folding the two accumulators and then the two halves of each 64-bit
      // word gives the XOR of all the 32-bit words. Example: for Size 22 there is one 16-byte
      // round, then a word at 16, and bytes 20-21 are ignored.
      a ^= b;
      uint32_t r = static_cast<uint32_t>(a) ^ static_cast<uint32_t>(a >> 32);
      if (Size - i >= 4) r ^= LoadLE32(p + i);
      return r;
    }
    case ckCrc16:
      return UpdateCrc16(0, Data, Size);
    // Unknown check kinds give 0.
    default:
      return 0;
  }
}

uint16_t UpdateCrc16(uint16_t Start, const void* Data, int64_t Size) {
  if constexpr (!WordLoads) return UpdateCrc16Reference(Start, Data, Size);
  if (Data == nullptr || Size <= 0) return Start;
  const auto* p = static_cast<const uint8_t*>(Data);
  const auto& t = Crc16Slices;
  uint32_t crc = Start;
  for (; Size >= 16; Size -= 16, p += 16) {
    // The register XORs into the first two bytes only; byte j of the sixteen has 15 - j bytes
    // after it, so it looks up slice 15 - j.
    const uint64_t x = LoadWord64(p) ^ crc;
    const uint64_t y = LoadWord64(p + 8);
    crc = t[15][x & 0xFF] ^ t[14][(x >> 8) & 0xFF] ^ t[13][(x >> 16) & 0xFF] ^
          t[12][(x >> 24) & 0xFF] ^ t[11][(x >> 32) & 0xFF] ^ t[10][(x >> 40) & 0xFF] ^
          t[9][(x >> 48) & 0xFF] ^ t[8][x >> 56] ^ t[7][y & 0xFF] ^ t[6][(y >> 8) & 0xFF] ^
          t[5][(y >> 16) & 0xFF] ^ t[4][(y >> 24) & 0xFF] ^ t[3][(y >> 32) & 0xFF] ^
          t[2][(y >> 40) & 0xFF] ^ t[1][(y >> 48) & 0xFF] ^ t[0][y >> 56];
  }
  // The last 0-15 bytes go one at a time through slice 0, the plain table.
  for (; Size > 0; --Size, ++p) crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFF];
  return static_cast<uint16_t>(crc);
}

uint32_t UpdateCrc32(uint32_t Start, const void* Data, int64_t Size) {
  if (Data == nullptr || Size <= 0) return Start;
  const auto* p = static_cast<const uint8_t*>(Data);
  uint32_t crc = Start;
  // No inversion before or after: the caller supplies Start and any final step.
  for (int64_t i = 0; i < Size; ++i) crc = (crc >> 8) ^ Crc32Table[(crc ^ p[i]) & 0xFF];
  return crc;
}

void XorBytes(const void* A, const void* B, int64_t Size, void* Dest) {
  if (A == nullptr || B == nullptr || Dest == nullptr || Size <= 0) return;
  const auto* a = static_cast<const uint8_t*>(A);
  const auto* b = static_cast<const uint8_t*>(B);
  auto* d = static_cast<uint8_t*>(Dest);
  // From the last byte towards the first: the trailing bytes one by one, then
  // whole words, so Dest may be either input.
  int64_t i = Size;
  // Trimming the tail first leaves a multiple of 4; each word is read whole before it is written,
  // so Dest may equal A or B. Size 10 gives bytes 9 and 8, then words at 4 and 0.
  while (i % 4 != 0) {
    --i;
    d[i] = static_cast<uint8_t>(a[i] ^ b[i]);
  }
  while (i > 0) {
    i -= 4;
    uint32_t wa, wb;
    std::memcpy(&wa, a + i, 4);
    std::memcpy(&wb, b + i, 4);
    wa ^= wb;
    std::memcpy(d + i, &wa, 4);
  }
}

uint32_t MixSeedBuffer(uint32_t Seed, void* Buffer, int64_t Size) {
  if (Buffer == nullptr || Size <= 0) return Seed;
  auto* p = static_cast<uint8_t*>(Buffer);
  for (int64_t i = 0; i < Size; ++i) {
    // The data byte is folded into the low byte of the seed, one multiply-add step follows, and
    // the top byte replaces the data byte; the returned seed continues the sequence in a later
    // call.
    Seed = (Seed & 0xFFFFFF00u) | ((Seed ^ p[i]) & 0xFFu);
    Seed = Seed * 0x08088405u + 1u;
    p[i] = static_cast<uint8_t>(Seed >> 24);
  }
  return Seed;
}

uint32_t ClockSeed() {
  const os::TSystemTime now = os::UtcNow();
  // Milliseconds since midnight UTC, at most 86,399,999, so it fits in 32 bits.
  const uint32_t t =
      ((uint32_t(now.Hour) * 60 + now.Minute) * 60 + now.Second) * 1000 + now.Milliseconds;
  const auto counter = static_cast<uint64_t>(os::Clock().PerformanceCounter());
  // Both halves of the performance counter are folded in, so its high bits change the seed as
  // well.
  return t ^ static_cast<uint32_t>(counter) ^ static_cast<uint32_t>(counter >> 32);
}

}  // namespace zk
