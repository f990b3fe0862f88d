#include "container/crypto/PageCipher.h"

#include <algorithm>
#include <cstring>

#include "container/crypto/Cipher.h"
#include "container/crypto/Rijndael.h"
#include "platform/rtl/SecureMemory.h"

namespace zk {

static_assert(sizeof(std::array<uint32_t, RijndaelScheduleWords>) ==
              TCipher_Rijndael::Context().KeyScheduleSize);

namespace {

inline uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Pages enciphered side by side per call of the chains (their feedback
// registers live on the stack).
constexpr int32_t PagesPerBatch = 64;

}  // namespace

TPageCipher::~TPageCipher() {
  Clear();
}

void TPageCipher::Clear() {
  for (TEntry& e : FEntries) WipeEntry(e);
}

void TPageCipher::WipeEntry(TEntry& Entry) {
  SecureErase(Entry.KeyText);
  Entry.KeyText.clear();
  SecureFill(Entry.Schedule.data(), sizeof Entry.Schedule);
  SecureFill(Entry.InitVector.data(), sizeof Entry.InitVector);
  Entry.Rounds = 0;
  Entry.LastUse = 0;
}

const TPageCipher::TEntry& TPageCipher::EntryFor(const AnsiString& KeyText) {
  if (KeyText.empty()) {
    // A cipher from an empty text has no key: it raises "not initialized".
    TCipher_Rijndael(KeyText).EncryptBuffer(nullptr, nullptr, 0);
  }
  TEntry* oldest = &FEntries[0];
  for (TEntry& e : FEntries) {
    if (e.Rounds != 0 && e.KeyText == KeyText) {
      e.LastUse = ++FUses;
      return e;
    }
    if (e.LastUse < oldest->LastUse) oldest = &e;
  }
  // A fresh cipher from the key text gives the schedule and the initial
  // vector; it overwrites its own copy when it goes.
  const TCipher_Rijndael cipher(KeyText);
  TEntry& e = *oldest;
  WipeEntry(e);
  std::memcpy(e.Schedule.data(), cipher.KeySchedule(), sizeof e.Schedule);
  std::memcpy(e.InitVector.data(), cipher.InitVector(), sizeof e.InitVector);
  e.Rounds = cipher.Rounds();
  e.KeyText = KeyText;
  e.LastUse = ++FUses;
  return e;
}

void TPageCipher::Encrypt(const AnsiString& KeyText, void* Data, int32_t Size) {
  auto* data = static_cast<uint8_t*>(Data);
  const uint8_t* in = data;
  EncryptPages(KeyText, &in, &data, 1, Size);
}

void TPageCipher::EncryptPages(const AnsiString& KeyText, const uint8_t* const* In,
                               uint8_t* const* Out, int32_t Count, int32_t Size,
                               uint32_t* XorChecks) {
  if (Count <= 0) return;
  const TEntry& e = EntryFor(KeyText);
  if (Size <= 0) {
    if (XorChecks != nullptr) std::fill_n(XorChecks, Count, 0u);
    return;
  }
  const auto blocks = static_cast<size_t>(Size) / 16;
  const auto rest = static_cast<size_t>(Size) % 16;
  uint8_t feedback[PagesPerBatch][16];
  for (int32_t first = 0; first < Count; first += PagesPerBatch) {
    const int32_t n = std::min(PagesPerBatch, Count - first);
    for (int32_t i = 0; i < n; ++i) std::memcpy(feedback[i], e.InitVector.data(), 16);
    rijndael::EncryptChains(e.Schedule.data(), e.Rounds, feedback, In + first, Out + first,
                            static_cast<size_t>(n), blocks);
    for (int32_t i = 0; i < n; ++i) {
      uint8_t* f = feedback[i];
      const uint8_t* in = In[first + i] + 16 * blocks;
      uint8_t* out = Out[first + i] + 16 * blocks;
      if (XorChecks != nullptr) {
        // The register is the initial vector XOR every ciphertext block, so
        // without the vector it is the XOR of the whole blocks; the words of
        // a partial block follow below.
        uint32_t check = 0;
        for (size_t w = 0; w < 16; w += 4)
          check ^= LoadLE32(f + w) ^ LoadLE32(e.InitVector.data() + w);
        XorChecks[first + i] = check;
      }
      if (rest != 0) {
        // A trailing partial block is XORed with E(F).
        rijndael::EncryptBlock(e.Schedule.data(), e.Rounds, f);
        for (size_t b = 0; b < rest; ++b) out[b] = static_cast<uint8_t>(in[b] ^ f[b]);
        if (XorChecks != nullptr) {
          for (size_t w = 0; w + 4 <= rest; w += 4) XorChecks[first + i] ^= LoadLE32(out + w);
        }
      }
    }
  }
  SecureFill(feedback, 16 * static_cast<size_t>(std::min(Count, PagesPerBatch)));
}

void TPageCipher::Decrypt(const AnsiString& KeyText, void* Data, int32_t Size) {
  const TEntry& e = EntryFor(KeyText);
  if (Size <= 0) return;
  auto* data = static_cast<uint8_t*>(Data);
  uint8_t feedback[16];
  std::memcpy(feedback, e.InitVector.data(), sizeof feedback);
  const auto blocks = static_cast<size_t>(Size) / 16;
  rijndael::DecryptChain(e.Schedule.data(), e.Rounds, feedback, data, blocks);
  const auto rest = static_cast<size_t>(Size) % 16;
  if (rest != 0) {
    // The partial block uses the encryption direction here too.
    rijndael::EncryptBlock(e.Schedule.data(), e.Rounds, feedback);
    for (size_t i = 0; i < rest; ++i) data[16 * blocks + i] ^= feedback[i];
  }
  SecureFill(feedback, sizeof feedback);
}

}  // namespace zk
