// The Rijndael rounds on the processor's AES instructions. AESENC and
// AESENCLAST are the standard round and final round, so they run on the
// cipher's own encryption round keys whatever expansion made them; AESDEC and
// AESDECLAST are the rounds of the equivalent inverse cipher and take the
// decryption half of the schedule as it is (inner round keys already through
// InvMixColumns). Only the functions here are compiled for the instructions,
// so the rest of the build runs on any x86-64 processor; the caller checks
// Available() first. Deciphering a chain runs eight blocks at a time, since
// the chaining values of mode 0 follow from the ciphertext alone; enciphering
// is serial within a chain, so several chains (pages) run side by side. Both
// use 256-bit registers (VAES) where the processor and the system allow.
#include "container/crypto/Rijndael.h"

#include <atomic>

namespace zk {
namespace {
std::atomic<bool> VaesForcedOff{false};
}  // namespace

bool ForceAesWithoutVaes(bool On) {
  return VaesForcedOff.exchange(On);
}
}  // namespace zk

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>

#define ZK_AES_TARGET __attribute__((target("aes,sse4.1")))
#define ZK_VAES_TARGET __attribute__((target("vaes,avx2,aes,sse4.1")))

namespace zk::rijndael::instructions {

namespace {

// Round keys as 16-byte values; the schedule's words are stored in byte
// order, so a plain load gives the key bytes in the instructions' order.
ZK_AES_TARGET inline __m128i Key(const uint32_t* Schedule, int Index) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(Schedule + 4 * Index));
}

ZK_AES_TARGET inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

ZK_AES_TARGET inline void Store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The round keys of one direction, loaded once per call.
template <int Rounds>
struct TKeys {
  __m128i K[Rounds + 1];
};

template <int Rounds>
ZK_AES_TARGET inline TKeys<Rounds> EncryptionKeys(const uint32_t* Schedule) {
  TKeys<Rounds> keys;
  for (int r = 0; r <= Rounds; ++r) keys.K[r] = Key(Schedule, r);
  return keys;
}

template <int Rounds>
ZK_AES_TARGET inline TKeys<Rounds> DecryptionKeys(const uint32_t* Schedule) {
  TKeys<Rounds> keys;
  for (int r = 0; r <= Rounds; ++r) keys.K[r] = Key(Schedule + RijndaelHalfWords, r);
  return keys;
}

// CPUID leaf 1, ECX: bit 25 AES, bit 19 SSE4.1.
bool Detect() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ecx & (1u << 25)) != 0 && (ecx & (1u << 19)) != 0;
}

// VAES on 256-bit registers: CPUID leaf 7 EBX bit 5 (AVX2) and ECX bit 9
// (VAES), and the system saves the 256-bit registers (leaf 1 ECX bit 27
// OSXSAVE, then XCR0 bits 1 and 2).
bool DetectWide() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!Detect() || __get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & (1u << 27)) == 0)
    return false;
  unsigned xcr0 = 0, xcr0High = 0;
  __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
  if ((xcr0 & 6u) != 6u) return false;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ebx & (1u << 5)) != 0 && (ecx & (1u << 9)) != 0;
}

bool WideAvailable() {
  static const bool present = DetectWide();
  return present && !VaesForcedOff.load(std::memory_order_relaxed);
}

template <int Rounds>
ZK_AES_TARGET inline __m128i Encrypt(const TKeys<Rounds>& k, __m128i x) {
  x = _mm_xor_si128(x, k.K[0]);
#pragma GCC unroll 14
  for (int r = 1; r < Rounds; ++r) x = _mm_aesenc_si128(x, k.K[r]);
  return _mm_aesenclast_si128(x, k.K[Rounds]);
}

template <int Rounds>
ZK_AES_TARGET inline __m128i Decrypt(const TKeys<Rounds>& k, __m128i x) {
  x = _mm_xor_si128(x, k.K[Rounds]);
#pragma GCC unroll 14
  for (int r = Rounds - 1; r > 0; --r) x = _mm_aesdec_si128(x, k.K[r]);
  return _mm_aesdeclast_si128(x, k.K[0]);
}

template <int Rounds>
ZK_AES_TARGET void EncryptChainOf(const uint32_t* Schedule, uint8_t* Feedback, const uint8_t* In,
                                  uint8_t* Out, size_t Blocks) {
  const TKeys<Rounds> k = EncryptionKeys<Rounds>(Schedule);
  __m128i f = Load(Feedback);
  for (size_t i = 0; i < Blocks; ++i, In += 16, Out += 16) {
    const __m128i c = Encrypt<Rounds>(k, _mm_xor_si128(Load(In), f));
    Store(Out, c);
    f = _mm_xor_si128(f, c);
  }
  Store(Feedback, f);
}

// Lanes independent chains at once, one block of each per step: every
// chain is serial, but the rounds of different chains interleave, so the
// processor's AES units stay busy instead of waiting for one chain's result.
template <int Rounds, size_t Lanes>
ZK_AES_TARGET void EncryptLanesOf(const TKeys<Rounds>& k, uint8_t (*Feedback)[16],
                                  const uint8_t* const* In, uint8_t* const* Out, size_t Blocks) {
  __m128i f[Lanes];
#pragma GCC unroll 8
  for (size_t j = 0; j < Lanes; ++j) f[j] = Load(Feedback[j]);
  for (size_t at = 0; at < 16 * Blocks; at += 16) {
    __m128i x[Lanes];
#pragma GCC unroll 8
    for (size_t j = 0; j < Lanes; ++j)
      x[j] = _mm_xor_si128(_mm_xor_si128(Load(In[j] + at), f[j]), k.K[0]);
#pragma GCC unroll 14
    for (int r = 1; r < Rounds; ++r) {
#pragma GCC unroll 8
      for (size_t j = 0; j < Lanes; ++j) x[j] = _mm_aesenc_si128(x[j], k.K[r]);
    }
#pragma GCC unroll 8
    for (size_t j = 0; j < Lanes; ++j) {
      x[j] = _mm_aesenclast_si128(x[j], k.K[Rounds]);
      Store(Out[j] + at, x[j]);
      f[j] = _mm_xor_si128(f[j], x[j]);
    }
  }
#pragma GCC unroll 8
  for (size_t j = 0; j < Lanes; ++j) Store(Feedback[j], f[j]);
}

// Two 16-byte blocks as one 256-bit value: Low in the lower half.
ZK_VAES_TARGET inline __m256i Load2(const uint8_t* High, const uint8_t* Low) {
  return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(High),
                             reinterpret_cast<const __m128i*>(Low));
}

ZK_VAES_TARGET inline void Store2(uint8_t* High, uint8_t* Low, __m256i v) {
  _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(High), reinterpret_cast<__m128i*>(Low), v);
}

// With VAES the same rounds run on 256-bit registers, two chains a
// register (one 16-byte block of each): Pairs registers carry 2 * Pairs
// chains. A lane list with an odd count repeats its last chain in both
// halves of a register; both halves then compute and store the same bytes.
// The most chains of one group. A step of a group waits for the latency of
// one block's rounds until about a dozen chains keep the AES units busy, and
// takes longer in proportion beyond that; one group of 17 (a 64 KiB write)
// still beats two groups of 9 and 8 by a quarter.
constexpr size_t WideGroup = 24;

template <int Rounds, int Pairs>
ZK_VAES_TARGET void EncryptPairsOf(const TKeys<Rounds>& k, uint8_t (*const* Feedback)[16],
                                   const uint8_t* const* In, uint8_t* const* Out, size_t Blocks) {
  __m256i keys[Rounds + 1];
  for (int r = 0; r <= Rounds; ++r) keys[r] = _mm256_broadcastsi128_si256(k.K[r]);
  __m256i f[Pairs];
#pragma GCC unroll 8
  for (int j = 0; j < Pairs; ++j) f[j] = Load2(*Feedback[2 * j + 1], *Feedback[2 * j]);
  for (size_t at = 0; at < 16 * Blocks; at += 16) {
    __m256i x[Pairs];
#pragma GCC unroll 8
    for (int j = 0; j < Pairs; ++j) {
      const __m256i p = Load2(In[2 * j + 1] + at, In[2 * j] + at);
      x[j] = _mm256_xor_si256(_mm256_xor_si256(p, f[j]), keys[0]);
    }
#pragma GCC unroll 14
    for (int r = 1; r < Rounds; ++r) {
#pragma GCC unroll 8
      for (int j = 0; j < Pairs; ++j) x[j] = _mm256_aesenc_epi128(x[j], keys[r]);
    }
#pragma GCC unroll 8
    for (int j = 0; j < Pairs; ++j) {
      x[j] = _mm256_aesenclast_epi128(x[j], keys[Rounds]);
      Store2(Out[2 * j + 1] + at, Out[2 * j] + at, x[j]);
      f[j] = _mm256_xor_si256(f[j], x[j]);
    }
  }
#pragma GCC unroll 8
  for (int j = 0; j < Pairs; ++j) Store2(*Feedback[2 * j + 1], *Feedback[2 * j], f[j]);
}

// EncryptPairsOf for Pairs registers, the instance chosen at run time.
template <int Rounds, int Least>
ZK_VAES_TARGET void EncryptPairsUpTo(size_t Pairs, const TKeys<Rounds>& k,
                                     uint8_t (*const* Feedback)[16], const uint8_t* const* In,
                                     uint8_t* const* Out, size_t Blocks) {
  if constexpr (Least < static_cast<int>(WideGroup / 2)) {
    if (Pairs > static_cast<size_t>(Least))
      return EncryptPairsUpTo<Rounds, Least + 1>(Pairs, k, Feedback, In, Out, Blocks);
  }
  EncryptPairsOf<Rounds, Least>(k, Feedback, In, Out, Blocks);
}

// Up to WideGroup chains on VAES registers, Count of them from Feedback, In,
// Out.
template <int Rounds>
ZK_VAES_TARGET void EncryptWideGroupOf(const TKeys<Rounds>& k, uint8_t (*Feedback)[16],
                                       const uint8_t* const* In, uint8_t* const* Out, size_t Count,
                                       size_t Blocks) {
  // Lane lists with the last chain repeated when Count is odd.
  uint8_t(*feedback[WideGroup])[16];
  const uint8_t* in[WideGroup];
  uint8_t* out[WideGroup];
  const size_t lanes = Count + Count % 2;
  for (size_t j = 0; j < lanes; ++j) {
    const size_t from = std::min(j, Count - 1);
    feedback[j] = Feedback + from;
    in[j] = In[from];
    out[j] = Out[from];
  }
  EncryptPairsUpTo<Rounds, 1>(lanes / 2, k, feedback, in, out, Blocks);
}

template <int Rounds>
ZK_AES_TARGET void EncryptChainsOf(const uint32_t* Schedule, uint8_t (*Feedback)[16],
                                   const uint8_t* const* In, uint8_t* const* Out, size_t Count,
                                   size_t Blocks) {
  const TKeys<Rounds> k = EncryptionKeys<Rounds>(Schedule);
  if (WideAvailable() && Count > 1) {  // a lone chain waits less on 128-bit registers
    // Groups of at most WideGroup chains, as even as the count allows.
    const size_t groups = (Count + WideGroup - 1) / WideGroup;
    for (size_t g = 0, i = 0; g < groups; ++g) {
      const size_t n = (Count - i) / (groups - g) + ((Count - i) % (groups - g) != 0 ? 1 : 0);
      EncryptWideGroupOf<Rounds>(k, Feedback + i, In + i, Out + i, n, Blocks);
      i += n;
    }
    return;
  }
  size_t i = 0;
  for (; Count - i >= 8; i += 8)
    EncryptLanesOf<Rounds, 8>(k, Feedback + i, In + i, Out + i, Blocks);
  if (Count - i >= 4) {
    EncryptLanesOf<Rounds, 4>(k, Feedback + i, In + i, Out + i, Blocks);
    i += 4;
  }
  if (Count - i >= 2) {
    EncryptLanesOf<Rounds, 2>(k, Feedback + i, In + i, Out + i, Blocks);
    i += 2;
  }
  if (Count - i == 1) EncryptLanesOf<Rounds, 1>(k, Feedback + i, In + i, Out + i, Blocks);
}

// Sixteen blocks at a time on VAES registers (two neighbouring blocks a
// register), as many groups of sixteen as Blocks holds; the blocks left over
// are the caller's. The chaining values of a register's two blocks are F and
// F xor its first ciphertext block. Returns the blocks done; Feedback
// carried on.
template <int Rounds>
ZK_VAES_TARGET size_t DecryptWideOf(const TKeys<Rounds>& k, __m128i& Feedback, uint8_t* Data,
                                    size_t Blocks) {
  constexpr int Pairs = 8;
  __m256i keys[Rounds + 1];
  for (int r = 0; r <= Rounds; ++r) keys[r] = _mm256_broadcastsi128_si256(k.K[r]);
  __m128i f = Feedback;
  size_t done = 0;
  for (; Blocks - done >= 2 * Pairs; done += 2 * Pairs, Data += 32 * Pairs) {
    __m256i x[Pairs];
#pragma GCC unroll 8
    for (int j = 0; j < Pairs; ++j)
      x[j] = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Data + 32 * j)),
                              keys[Rounds]);
#pragma GCC unroll 14
    for (int r = Rounds - 1; r > 0; --r) {
#pragma GCC unroll 8
      for (int j = 0; j < Pairs; ++j) x[j] = _mm256_aesdec_epi128(x[j], keys[r]);
    }
#pragma GCC unroll 8
    for (int j = 0; j < Pairs; ++j) {
      x[j] = _mm256_aesdeclast_epi128(x[j], keys[0]);
      auto* at = reinterpret_cast<__m256i*>(Data + 32 * j);
      const __m256i c = _mm256_loadu_si256(at);
      const __m128i low = _mm256_castsi256_si128(c);
      const __m128i high = _mm256_extracti128_si256(c, 1);
      const __m128i next = _mm_xor_si128(f, low);
      _mm256_storeu_si256(at, _mm256_xor_si256(x[j], _mm256_set_m128i(next, f)));
      f = _mm_xor_si128(next, high);
    }
  }
  Feedback = f;
  return done;
}

// Eight blocks at a time: the rounds of all eight interleave. The chaining
// values are taken from the ciphertext just before each plaintext block
// replaces it.
template <int Rounds>
ZK_AES_TARGET void DecryptChainOf(const uint32_t* Schedule, uint8_t* Feedback, uint8_t* Data,
                                  size_t Blocks) {
  const TKeys<Rounds> k = DecryptionKeys<Rounds>(Schedule);
  __m128i f = Load(Feedback);
  if (WideAvailable()) {
    const size_t done = DecryptWideOf<Rounds>(k, f, Data, Blocks);
    Blocks -= done;
    Data += 16 * done;
  }
  constexpr size_t Lanes = 8;
  for (; Blocks >= Lanes; Blocks -= Lanes, Data += 16 * Lanes) {
    __m128i x[Lanes];
#pragma GCC unroll 8
    for (size_t j = 0; j < Lanes; ++j) x[j] = _mm_xor_si128(Load(Data + 16 * j), k.K[Rounds]);
#pragma GCC unroll 14
    for (int r = Rounds - 1; r > 0; --r) {
#pragma GCC unroll 8
      for (size_t j = 0; j < Lanes; ++j) x[j] = _mm_aesdec_si128(x[j], k.K[r]);
    }
#pragma GCC unroll 8
    for (size_t j = 0; j < Lanes; ++j) x[j] = _mm_aesdeclast_si128(x[j], k.K[0]);
#pragma GCC unroll 8
    for (size_t j = 0; j < Lanes; ++j) {
      const __m128i c = Load(Data + 16 * j);
      Store(Data + 16 * j, _mm_xor_si128(x[j], f));
      f = _mm_xor_si128(f, c);
    }
  }
  for (; Blocks > 0; --Blocks, Data += 16) {
    const __m128i c = Load(Data);
    Store(Data, _mm_xor_si128(Decrypt<Rounds>(k, c), f));
    f = _mm_xor_si128(f, c);
  }
  Store(Feedback, f);
}

}  // namespace

bool Available() {
  return Detect();
}

ZK_AES_TARGET void EncryptBlock(const uint32_t* Schedule, int Rounds, uint8_t* Block) {
  switch (Rounds) {
    case 10:
      Store(Block, Encrypt<10>(EncryptionKeys<10>(Schedule), Load(Block)));
      break;
    case 12:
      Store(Block, Encrypt<12>(EncryptionKeys<12>(Schedule), Load(Block)));
      break;
    default:
      Store(Block, Encrypt<14>(EncryptionKeys<14>(Schedule), Load(Block)));
      break;
  }
}

ZK_AES_TARGET void DecryptBlock(const uint32_t* Schedule, int Rounds, uint8_t* Block) {
  switch (Rounds) {
    case 10:
      Store(Block, Decrypt<10>(DecryptionKeys<10>(Schedule), Load(Block)));
      break;
    case 12:
      Store(Block, Decrypt<12>(DecryptionKeys<12>(Schedule), Load(Block)));
      break;
    default:
      Store(Block, Decrypt<14>(DecryptionKeys<14>(Schedule), Load(Block)));
      break;
  }
}

void EncryptChain(const uint32_t* Schedule, int Rounds, uint8_t* Feedback, const uint8_t* In,
                  uint8_t* Out, size_t Blocks) {
  switch (Rounds) {
    case 10:
      return EncryptChainOf<10>(Schedule, Feedback, In, Out, Blocks);
    case 12:
      return EncryptChainOf<12>(Schedule, Feedback, In, Out, Blocks);
    default:
      return EncryptChainOf<14>(Schedule, Feedback, In, Out, Blocks);
  }
}

void EncryptChains(const uint32_t* Schedule, int Rounds, uint8_t (*Feedback)[16],
                   const uint8_t* const* In, uint8_t* const* Out, size_t Count, size_t Blocks) {
  switch (Rounds) {
    case 10:
      return EncryptChainsOf<10>(Schedule, Feedback, In, Out, Count, Blocks);
    case 12:
      return EncryptChainsOf<12>(Schedule, Feedback, In, Out, Count, Blocks);
    default:
      return EncryptChainsOf<14>(Schedule, Feedback, In, Out, Count, Blocks);
  }
}

void DecryptChain(const uint32_t* Schedule, int Rounds, uint8_t* Feedback, uint8_t* Data,
                  size_t Blocks) {
  switch (Rounds) {
    case 10:
      return DecryptChainOf<10>(Schedule, Feedback, Data, Blocks);
    case 12:
      return DecryptChainOf<12>(Schedule, Feedback, Data, Blocks);
    default:
      return DecryptChainOf<14>(Schedule, Feedback, Data, Blocks);
  }
}

}  // namespace zk::rijndael::instructions

#else

// Processors without these instructions run the table rounds only.
namespace zk::rijndael::instructions {

bool Available() {
  return false;
}
void EncryptBlock(const uint32_t*, int, uint8_t*) {}
void DecryptBlock(const uint32_t*, int, uint8_t*) {}
void EncryptChain(const uint32_t*, int, uint8_t*, const uint8_t*, uint8_t*, size_t) {}
void EncryptChains(const uint32_t*, int, uint8_t (*)[16], const uint8_t* const*, uint8_t* const*,
                   size_t, size_t) {}
void DecryptChain(const uint32_t*, int, uint8_t*, uint8_t*, size_t) {}

}  // namespace zk::rijndael::instructions

#endif
