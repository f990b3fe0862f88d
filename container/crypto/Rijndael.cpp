/*
 * Table-driven Rijndael with 16-byte blocks, plus dispatch to the processor's AES instructions.
 * The GF(2^8) helpers build the S-box, its inverse and four rotated encryption and decryption
 * round tables at compile time, and static_asserts check them. ExpandKey writes the forward round
 * keys at word 0 and the equivalent-inverse-cipher keys at word RijndaelHalfWords, and
 * EncryptRounds and DecryptRounds read those two halves. Each public block and chain function asks
 * AesInstructionsUsed on every call and takes either the instruction path or the table path.
 */
#include "container/crypto/Rijndael.h"

#include <array>
#include <atomic>
#include <cstring>

#include "platform/rtl/SecureMemory.h"

namespace zk {

namespace {

// ---- Rijndael tables, computed at compile time from GF(2^8) ----------------

constexpr uint8_t XTime(uint8_t x) {
  // Multiplies by 2 modulo x^8+x^4+x^3+x+1: 0x57 gives 0xAE, and 0x80 gives 0x00 ^ 0x1B = 0x1B.
  return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) != 0 ? 0x1B : 0x00));
}

constexpr uint8_t GfMul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  // Shift-and-add: each set bit of b adds the current a, which doubles every step; GfMul(0x87, 2)
  // adds XTime(0x87) = 0x0E ^ 0x1B = 0x15.
  while (b != 0) {
    if ((b & 1) != 0) r ^= a;
    a = XTime(a);
    b >>= 1;
  }
  return r;
}

constexpr uint8_t Rotl8(uint8_t x, int k) {
  return static_cast<uint8_t>((x << k) | (x >> (8 - k)));
}

constexpr uint32_t Rotl32(uint32_t x, int k) {
  // k must be 1..31, since a shift by 32 is undefined; this is why BuildTables does not call it
  // for k 0.
  return (x << k) | (x >> (32 - k));
}

// Words hold four bytes in memory order: byte 0 (row 0) is the low byte.
constexpr uint32_t Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return static_cast<uint32_t>(b0) | static_cast<uint32_t>(b1) << 8 |
         static_cast<uint32_t>(b2) << 16 | static_cast<uint32_t>(b3) << 24;
}

struct TRijndaelTables {
  std::array<uint8_t, 256> S{};
  std::array<uint8_t, 256> InvS{};
  // Round tables: SubBytes and one column of MixColumns (TE), and InvSubBytes
  // and one column of InvMixColumns (TD). Table k is table 0 rotated by k bytes.
  std::array<std::array<uint32_t, 256>, 4> TE{};
  std::array<std::array<uint32_t, 256>, 4> TD{};
};

constexpr TRijndaelTables BuildTables() {
  TRijndaelTables t;
  // Powers and logarithms of the generator 3 give the multiplicative inverse.
  std::array<uint8_t, 256> exp{};
  std::array<uint8_t, 256> log{};
  uint8_t p = 1;
  // p runs through all 255 nonzero bytes because 3 generates the multiplicative group, so log is
  // defined for every nonzero x.
  for (int i = 0; i < 255; ++i) {
    exp[i] = p;
    log[p] = static_cast<uint8_t>(i);
    p = GfMul(p, 3);
  }
  for (int x = 0; x < 256; ++x) {
    // The inverse is 3^(255 - log x); the % 255 maps log 0 (x = 1) to exponent 0, giving 1. Zero
    // is mapped to 0, so S[0] = 0x63 from the affine step alone.
    const uint8_t inv = x == 0 ? 0 : exp[(255 - log[x]) % 255];
    const uint8_t s = static_cast<uint8_t>(inv ^ Rotl8(inv, 1) ^ Rotl8(inv, 2) ^ Rotl8(inv, 3) ^
                                           Rotl8(inv, 4) ^ 0x63);
    t.S[x] = s;
    t.InvS[s] = static_cast<uint8_t>(x);
  }
  for (int x = 0; x < 256; ++x) {
    const uint8_t s = t.S[x];
    const uint8_t i = t.InvS[x];
    // Example for x = 0: s = 0x63, 2s = 0xC6 and 3s = 0xC6 ^ 0x63 = 0xA5, so e = Word(0xC6, 0x63,
    // 0x63, 0xA5) = 0xA56363C6, the value asserted below.
    const uint32_t e = Word(GfMul(s, 2), s, s, GfMul(s, 3));
    const uint32_t d = Word(GfMul(i, 14), GfMul(i, 9), GfMul(i, 13), GfMul(i, 11));
    for (int k = 0; k < 4; ++k) {
      // Rotating left by 8k moves byte n to byte n+k, so table k serves the state byte taken from
      // row k.
      t.TE[k][x] = k == 0 ? e : Rotl32(e, 8 * k);
      t.TD[k][x] = k == 0 ? d : Rotl32(d, 8 * k);
    }
  }
  return t;
}

constexpr TRijndaelTables Tables = BuildTables();

static_assert(Tables.S[0x00] == 0x63 && Tables.S[0x53] == 0xED && Tables.S[0xFF] == 0x16);
static_assert(Tables.InvS[0x63] == 0x00 && Tables.InvS[0x16] == 0xFF);
static_assert(Tables.TE[0][0] == 0xA56363C6u);

constexpr uint8_t B(uint32_t w, int n) {
  return static_cast<uint8_t>(w >> (8 * n));
}

inline uint32_t LoadWord(const uint8_t* p) {
  return Word(p[0], p[1], p[2], p[3]);
}

inline void StoreWord(uint8_t* p, uint32_t w) {
  p[0] = B(w, 0);
  p[1] = B(w, 1);
  p[2] = B(w, 2);
  p[3] = B(w, 3);
}

uint32_t SubWord(uint32_t w) {
  const auto& S = Tables.S;
  return Word(S[B(w, 0)], S[B(w, 1)], S[B(w, 2)], S[B(w, 3)]);
}

// RotWord: bytes a0 a1 a2 a3 become a1 a2 a3 a0.
uint32_t RotWord(uint32_t w) {
  return (w >> 8) | (w << 24);
}

uint32_t InvMixColumn(uint32_t w) {
  // TD includes InvSubBytes, so the S-box first cancels it.
  const auto& S = Tables.S;
  const auto& TD = Tables.TD;
  return TD[0][S[B(w, 0)]] ^ TD[1][S[B(w, 1)]] ^ TD[2][S[B(w, 2)]] ^ TD[3][S[B(w, 3)]];
}

void EncryptRounds(const uint32_t* rk, int rounds, uint8_t* block) {
  const auto& TE = Tables.TE;
  const auto& S = Tables.S;
  uint32_t s0 = LoadWord(block) ^ rk[0];
  uint32_t s1 = LoadWord(block + 4) ^ rk[1];
  uint32_t s2 = LoadWord(block + 8) ^ rk[2];
  uint32_t s3 = LoadWord(block + 12) ^ rk[3];
  // Rounds 1 .. rounds-1 apply SubBytes, ShiftRows and MixColumns through the tables; row n of
  // output column i comes from input column i+n (mod 4), which is ShiftRows.
  for (int r = 1; r < rounds; ++r) {
    rk += 4;
    const uint32_t t0 =
        TE[0][B(s0, 0)] ^ TE[1][B(s1, 1)] ^ TE[2][B(s2, 2)] ^ TE[3][B(s3, 3)] ^ rk[0];
    const uint32_t t1 =
        TE[0][B(s1, 0)] ^ TE[1][B(s2, 1)] ^ TE[2][B(s3, 2)] ^ TE[3][B(s0, 3)] ^ rk[1];
    const uint32_t t2 =
        TE[0][B(s2, 0)] ^ TE[1][B(s3, 1)] ^ TE[2][B(s0, 2)] ^ TE[3][B(s1, 3)] ^ rk[2];
    const uint32_t t3 =
        TE[0][B(s3, 0)] ^ TE[1][B(s0, 1)] ^ TE[2][B(s1, 2)] ^ TE[3][B(s2, 3)] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  // The last round has no MixColumns, so it uses the plain S-box with the same row pattern, and rk
  // points at words 4*rounds .. 4*rounds+3.
  rk += 4;
  StoreWord(block, Word(S[B(s0, 0)], S[B(s1, 1)], S[B(s2, 2)], S[B(s3, 3)]) ^ rk[0]);
  StoreWord(block + 4, Word(S[B(s1, 0)], S[B(s2, 1)], S[B(s3, 2)], S[B(s0, 3)]) ^ rk[1]);
  StoreWord(block + 8, Word(S[B(s2, 0)], S[B(s3, 1)], S[B(s0, 2)], S[B(s1, 3)]) ^ rk[2]);
  StoreWord(block + 12, Word(S[B(s3, 0)], S[B(s0, 1)], S[B(s1, 2)], S[B(s2, 3)]) ^ rk[3]);
}

// The equivalent inverse cipher: dk holds round key r at words 4r, those of
// rounds 1 .. rounds-1 passed through InvMixColumns; used from the last down.
void DecryptRounds(const uint32_t* dk, int rounds, uint8_t* block) {
  const auto& TD = Tables.TD;
  const auto& IS = Tables.InvS;
  // Starts at the last round key and walks down; row n of output column i comes from input column
  // i-n (mod 4), the inverse ShiftRows.
  const uint32_t* rk = dk + 4 * rounds;
  uint32_t s0 = LoadWord(block) ^ rk[0];
  uint32_t s1 = LoadWord(block + 4) ^ rk[1];
  uint32_t s2 = LoadWord(block + 8) ^ rk[2];
  uint32_t s3 = LoadWord(block + 12) ^ rk[3];
  for (int r = rounds - 1; r > 0; --r) {
    rk -= 4;
    const uint32_t t0 =
        TD[0][B(s0, 0)] ^ TD[1][B(s3, 1)] ^ TD[2][B(s2, 2)] ^ TD[3][B(s1, 3)] ^ rk[0];
    const uint32_t t1 =
        TD[0][B(s1, 0)] ^ TD[1][B(s0, 1)] ^ TD[2][B(s3, 2)] ^ TD[3][B(s2, 3)] ^ rk[1];
    const uint32_t t2 =
        TD[0][B(s2, 0)] ^ TD[1][B(s1, 1)] ^ TD[2][B(s0, 2)] ^ TD[3][B(s3, 3)] ^ rk[2];
    const uint32_t t3 =
        TD[0][B(s3, 0)] ^ TD[1][B(s2, 1)] ^ TD[2][B(s1, 2)] ^ TD[3][B(s0, 3)] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk -= 4;
  // InvSubBytes through the inverse S-box, then round key 0, which ExpandKey stored without
  // InvMixColumns.
  StoreWord(block, Word(IS[B(s0, 0)], IS[B(s3, 1)], IS[B(s2, 2)], IS[B(s1, 3)]) ^ rk[0]);
  StoreWord(block + 4, Word(IS[B(s1, 0)], IS[B(s0, 1)], IS[B(s3, 2)], IS[B(s2, 3)]) ^ rk[1]);
  StoreWord(block + 8, Word(IS[B(s2, 0)], IS[B(s1, 1)], IS[B(s0, 2)], IS[B(s3, 3)]) ^ rk[2]);
  StoreWord(block + 12, Word(IS[B(s3, 0)], IS[B(s2, 1)], IS[B(s1, 2)], IS[B(s0, 3)]) ^ rk[3]);
}

inline void Xor16(uint8_t* dest, const uint8_t* a, const uint8_t* b) {
  for (int i = 0; i < 16; ++i) dest[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

std::atomic<bool> TablesForced{false};

bool InstructionsPresent() {
  // Asked once; the function-local static keeps the answer for every later call.
  static const bool present = rijndael::instructions::Available();
  return present;
}

}  // namespace

bool AesInstructionsAvailable() {
  return InstructionsPresent();
}

bool ForceRijndaelTables(bool On) {
  // Returns the previous setting so a caller can restore it.
  return TablesForced.exchange(On);
}

bool AesInstructionsUsed() {
  // Read on every block and chain call, so a change of the switch takes effect at the next call.
  return InstructionsPresent() && !TablesForced.load(std::memory_order_relaxed);
}

namespace rijndael {

int RoundsForKeySize(int32_t KeySize) {
  // Key size in bytes: up to 16 gives 10 rounds, 17..24 gives 12, and more gives 14, so 20 bytes
  // give 12.
  return KeySize <= 16 ? 10 : KeySize > 24 ? 14 : 12;
}

// For Nk = 8 the words 1..7 of each group are chained, then word 4 takes
// SubWord of word 3 and words 5..7 are chained again; this differs from the
// AES-256 expansion from word 12 on, and stored data depends on it.
void ExpandKey(const uint8_t* Key, int32_t KeySize, int Rounds, uint32_t* Schedule) {
  // 10, 12 or 14 rounds give Nk 4, 6 or 8 key words and a schedule of 44, 52 or 60 words.
  const int nk = Rounds - 6;
  const int total = 4 * (Rounds + 1);
  uint8_t key[32] = {};
  // The key is zero-padded to Nk words, so a 20-byte key expands as 24 bytes ending in four zero
  // bytes.
  if (KeySize > 0) std::memcpy(key, Key, static_cast<size_t>(KeySize));
  uint32_t* w = Schedule;
  uint32_t k[8] = {};
  for (int i = 0; i < nk; ++i) k[i] = w[i] = LoadWord(key + 4 * i);
  SecureFill(key, sizeof key);
  uint8_t rcon = 0x01;
  for (int done = nk; done < total;) {
    // k holds the last Nk words, and each group derives the next Nk from them; rcon lands in byte
    // 0, the low byte, and XTime doubles it per group: 0x01, 0x02 .. 0x80, 0x1B, 0x36.
    k[0] ^= SubWord(RotWord(k[nk - 1])) ^ rcon;
    rcon = XTime(rcon);
    for (int i = 1; i < nk; ++i) k[i] ^= k[i - 1];
    if (nk == 8) {
      k[4] ^= SubWord(k[3]);
      for (int i = 5; i < 8; ++i) k[i] ^= k[i - 1];
    }
    // The last group is cut at total: Nk 6 produces 6 + 8*6 = 54 words for 52 slots, Nk 8 produces
    // 64 for 60, and Nk 4 fills 44 exactly.
    for (int i = 0; i < nk && done < total; ++i) w[done++] = k[i];
  }
  SecureFill(k, sizeof k);
  // The equivalent inverse cipher's round keys: the outer two as they are,
  // the inner ones through InvMixColumns.
  uint32_t* d = Schedule + RijndaelHalfWords;
  for (int i = 0; i < total; ++i) {
    // Word i keeps the forward key's index because DecryptRounds walks the rounds downward itself;
    // with 10 rounds, words 0..3 and 40..43 are copied and words 4..39 are transformed.
    const bool outer = i < 4 || i >= 4 * Rounds;
    d[i] = outer ? w[i] : InvMixColumn(w[i]);
  }
}

void EncryptBlock(const uint32_t* Schedule, int Rounds, uint8_t* Block) {
  if (AesInstructionsUsed()) {
    instructions::EncryptBlock(Schedule, Rounds, Block);
  } else {
    EncryptRounds(Schedule, Rounds, Block);
  }
}

void DecryptBlock(const uint32_t* Schedule, int Rounds, uint8_t* Block) {
  if (AesInstructionsUsed()) {
    instructions::DecryptBlock(Schedule, Rounds, Block);
  } else {
    // The table path decrypts with the inverse keys in the second half of the schedule.
    DecryptRounds(Schedule + RijndaelHalfWords, Rounds, Block);
  }
}

void EncryptChain(const uint32_t* Schedule, int Rounds, uint8_t* Feedback, const uint8_t* In,
                  uint8_t* Out, size_t Blocks) {
  if (AesInstructionsUsed()) {
    instructions::EncryptChain(Schedule, Rounds, Feedback, In, Out, Blocks);
    return;
  }
  // The separate block x keeps In intact until Out is written, so In and Out may be one buffer.
  uint8_t x[16];
  for (size_t i = 0; i < Blocks; ++i, In += 16, Out += 16) {
    Xor16(x, In, Feedback);
    EncryptRounds(Schedule, Rounds, x);
    std::memcpy(Out, x, 16);
    Xor16(Feedback, x, Feedback);
  }
}

void EncryptChains(const uint32_t* Schedule, int Rounds, uint8_t (*Feedback)[16],
                   const uint8_t* const* In, uint8_t* const* Out, size_t Count, size_t Blocks) {
  if (AesInstructionsUsed()) {
    instructions::EncryptChains(Schedule, Rounds, Feedback, In, Out, Count, Blocks);
    return;
  }
  // The table path runs the chains one after another, each with its own register Feedback[i].
  for (size_t i = 0; i < Count; ++i)
    EncryptChain(Schedule, Rounds, Feedback[i], In[i], Out[i], Blocks);
}

void DecryptChain(const uint32_t* Schedule, int Rounds, uint8_t* Feedback, uint8_t* Data,
                  size_t Blocks) {
  if (AesInstructionsUsed()) {
    instructions::DecryptChain(Schedule, Rounds, Feedback, Data, Blocks);
    return;
  }
  uint8_t next[16];
  for (size_t i = 0; i < Blocks; ++i, Data += 16) {
    // next = C xor F is saved before the block is deciphered in place and becomes the register for
    // the following block.
    Xor16(next, Data, Feedback);
    DecryptRounds(Schedule + RijndaelHalfWords, Rounds, Data);
    Xor16(Data, Data, Feedback);
    std::memcpy(Feedback, next, 16);
  }
  // Feedback keeps the final register for the caller, and the local copy is overwritten.
  SecureFill(next, sizeof next);
}

}  // namespace rijndael
}  // namespace zk
