#include "container/crypto/PageCipher.h"

#include <cstring>

#include "container/crypto/Cipher.h"
#include "container/crypto/Rijndael.h"
#include "platform/rtl/SecureMemory.h"

namespace zk {

static_assert(sizeof(std::array<uint32_t, RijndaelScheduleWords>) ==
              TCipher_Rijndael::Context().KeyScheduleSize);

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
  if (KeyText.empty()) {
    TCipher_Rijndael(KeyText).EncryptBuffer(Data, Data, Size);  // raises: no key
    return;
  }
  if (Size <= 0) return;
  const TEntry& e = EntryFor(KeyText);
  auto* data = static_cast<uint8_t*>(Data);
  uint8_t feedback[16];
  std::memcpy(feedback, e.InitVector.data(), sizeof feedback);
  const auto blocks = static_cast<size_t>(Size) / 16;
  rijndael::EncryptChain(e.Schedule.data(), e.Rounds, feedback, data, data, blocks);
  const auto rest = static_cast<size_t>(Size) % 16;
  if (rest != 0) {
    // A trailing partial block is XORed with E(F).
    rijndael::EncryptBlock(e.Schedule.data(), e.Rounds, feedback);
    for (size_t i = 0; i < rest; ++i) data[16 * blocks + i] ^= feedback[i];
  }
}

void TPageCipher::Decrypt(const AnsiString& KeyText, void* Data, int32_t Size) {
  if (KeyText.empty()) {
    TCipher_Rijndael(KeyText).DecryptBuffer(Data, Data, Size);  // raises: no key
    return;
  }
  if (Size <= 0) return;
  const TEntry& e = EntryFor(KeyText);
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
}

}  // namespace zk
