// Page enciphering under key texts that repeat. The page file enciphers every
// page under the master key text (or a file's own key text) as a fresh
// TCipher_Rijndael made from that text would: RIPEMD-256 of the text, the key
// expansion and the initial vector each time. TPageCipher does that work once
// per key text and keeps the result (round keys and initial vector) for the
// last two key texts it was given, so a file with its own key and the
// container's master key can alternate without setting up again. The bytes
// are exactly a fresh cipher's. Every page is a chain of its own, so many
// pages can be enciphered side by side. It owns copies of the key texts and
// their schedules and overwrites them when an entry is replaced, on Clear and
// when it is freed. One thread at a time.
#pragma once

#include <array>
#include <cstdint>

#include "container/crypto/Rijndael.h"
#include "platform/rtl/AnsiString.h"

namespace zk {

class TPageCipher {
 public:
  TPageCipher() = default;
  ~TPageCipher();
  TPageCipher(const TPageCipher&) = delete;
  TPageCipher& operator=(const TPageCipher&) = delete;

  // Size bytes of Data in place, the same bytes as
  // TCipher_Rijndael(KeyText).EncryptBuffer(Data, Data, Size) (and
  // DecryptBuffer). An empty key text raises the same ECipherException as
  // such a cipher (not initialized, code 3); a Size <= 0 changes nothing.
  void Encrypt(const AnsiString& KeyText, void* Data, int32_t Size);
  void Decrypt(const AnsiString& KeyText, void* Data, int32_t Size);

  // Count pages of Size bytes each, page i from In[i] to Out[i] (the same
  // buffer, or one that overlaps no other), the bytes Encrypt gives each.
  // XorChecks, when given, receives Count values: the XOR of the 32-bit
  // little-endian words of each enciphered page (the page check value of
  // kind 0), which the chaining yields without another pass over the data.
  // Raises as Encrypt for an empty key text when Count > 0.
  void EncryptPages(const AnsiString& KeyText, const uint8_t* const* In, uint8_t* const* Out,
                    int32_t Count, int32_t Size, uint32_t* XorChecks = nullptr);

  // Forgets every key text; its key material is overwritten.
  void Clear();

 private:
  struct TEntry {
    AnsiString KeyText;
    std::array<uint32_t, RijndaelScheduleWords> Schedule{};
    std::array<uint8_t, 16> InitVector{};
    int32_t Rounds = 0;  // 0: the entry is empty
    uint64_t LastUse = 0;
  };

  // The entry of KeyText, set up from a fresh cipher when it is not kept yet
  // (in place of the entry used least recently). An empty key text raises as
  // a cipher made from it does.
  const TEntry& EntryFor(const AnsiString& KeyText);
  static void WipeEntry(TEntry& Entry);

  std::array<TEntry, 2> FEntries;
  uint64_t FUses = 0;
};

}  // namespace zk
