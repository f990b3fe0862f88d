/*
 * Provides Random and Randomize over one process-wide xoshiro256** generator, guarded by a single
 * mutex. The first Random call seeds the generator, and Randomize reseeds it, from the system
 * entropy source mixed with clock readings.
 */
#include "platform/rtl/RtlRandom.h"

#include <mutex>

#include "platform/os/Clock.h"
#include "platform/os/Entropy.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SecureMemory.h"

namespace zk {

namespace {

// xoshiro256**: 256 bits of state, period 2^256 - 1.
class TRtlGenerator {
 public:
  void Seed() {
    uint64_t entropy[4] = {};
    // If this throws, the state and FSeeded stay as they were, so an unseeded generator tries
    // seeding again on the next Random call.
    if (!os::Entropy().FillEntropy(entropy, sizeof entropy)) {
      // The clock alone could be foretold: refuse rather than seed from it.
      SecureFill(entropy, sizeof entropy);
      throw Exception("The random generator cannot be seeded: the system's entropy source failed.");
    }
    uint64_t mix = static_cast<uint64_t>(os::Clock().UtcNowFileTime()) ^
                   (static_cast<uint64_t>(os::Clock().PerformanceCounter()) << 1);
    // SplitMix advances mix on each call, so each state word gets a different clock-derived value.
    for (int i = 0; i < 4; ++i) FState[i] = entropy[i] ^ SplitMix(mix);
    SecureFill(entropy, sizeof entropy);
    // An all-zero state would make Next return zero forever, so one word is forced nonzero.
    if ((FState[0] | FState[1] | FState[2] | FState[3]) == 0) FState[0] = 0x9E3779B97F4A7C15ull;
    FSeeded = true;
  }

  bool Seeded() const { return FSeeded; }

  uint64_t Next() {
    const uint64_t result = Rotl(FState[1] * 5, 7) * 9;
    const uint64_t t = FState[1] << 17;
    FState[2] ^= FState[0];
    FState[3] ^= FState[1];
    FState[1] ^= FState[2];
    FState[0] ^= FState[3];
    FState[2] ^= t;
    FState[3] = Rotl(FState[3], 45);
    return result;
  }

 private:
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  static uint64_t SplitMix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  uint64_t FState[4] = {};
  bool FSeeded = false;
};

std::mutex& GeneratorLock() {
  static std::mutex lock;
  return lock;
}

TRtlGenerator& Generator() {
  static TRtlGenerator generator;
  return generator;
}

}  // namespace

int32_t Random(int32_t range) {
  // A range of zero or less returns 0 without taking the lock or seeding.
  if (range <= 0) return 0;
  std::lock_guard<std::mutex> guard(GeneratorLock());
  TRtlGenerator& g = Generator();
  if (!g.Seeded()) g.Seed();
  // Multiply-and-shift with rejection of the few biased products.
  const uint32_t bound = static_cast<uint32_t>(range);
  // The high 32 bits of the draw times bound make a 64-bit product whose high half lies in [0,
  // bound).
  uint64_t product = (g.Next() >> 32) * bound;
  uint32_t low = static_cast<uint32_t>(product);
  if (low < bound) {
    // For range 10 the threshold is (2^32 - 10) % 10 = 6, so low halves 0 to 5 are drawn again.
    const uint32_t threshold = (0u - bound) % bound;
    while (low < threshold) {
      product = (g.Next() >> 32) * bound;
      low = static_cast<uint32_t>(product);
    }
  }
  return static_cast<int32_t>(product >> 32);
}

void Randomize() {
  std::lock_guard<std::mutex> guard(GeneratorLock());
  Generator().Seed();
}

}  // namespace zk
