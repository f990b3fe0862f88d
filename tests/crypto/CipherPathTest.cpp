// The page cipher's two round implementations (lookup tables and the
// processor's AES instructions) give the same bytes, and the page cipher that
// keeps key schedules gives a fresh cipher's bytes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "container/crypto/CheckValue.h"
#include "container/crypto/Cipher.h"
#include "container/crypto/PageCipher.h"
#include "container/crypto/Rijndael.h"

namespace zk {
namespace {

using TBytes = std::vector<uint8_t>;

// Sets one of the process-wide forcing switches (whose call returns the old
// setting) for one scope.
template <bool (*Force)(bool)>
class TForced {
 public:
  explicit TForced(bool On) : FSaved(Force(On)) {}
  ~TForced() { Force(FSaved); }
  TForced(const TForced&) = delete;
  TForced& operator=(const TForced&) = delete;

 private:
  bool FSaved;
};

// The table rounds; the AES instructions on 128-bit registers only.
using TTablesForced = TForced<ForceRijndaelTables>;
using TNarrowForced = TForced<ForceAesWithoutVaes>;

TBytes RandomBytes(std::mt19937& rng, size_t n) {
  TBytes out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Data sizes: whole pages of the page sizes in use (data = page - 32), the
// edges of the eight-block batches of deciphering, and tails of 1..15 bytes.
const int32_t Sizes[] = {0,    1,    15,   16,   17,        31,   112,   127,  128,
                         129,  143,  144,  255,  256,       271,  480,   512,  992,
                         1000, 2016, 4064, 4063, 4065 - 16, 8160, 16352, 32736};

struct TResult {
  TBytes Data;
  TBytes Feedback;
  bool operator==(const TResult&) const = default;
};

// Enciphers (or deciphers) Plain with a cipher from Init(Key) on one path,
// between two buffers and in place, and also one block with each block call.
TResult RunCipher(bool Tables, const TBytes& Key, const TBytes& Plain, bool Decrypt,
                  bool Narrow = false) {
  TTablesForced forced(Tables);
  TNarrowForced narrow(Narrow);
  const auto size = static_cast<int32_t>(Plain.size());
  TCipher_Rijndael apart;
  apart.Init(Key.data(), static_cast<int32_t>(Key.size()), nullptr);
  TCipher_Rijndael inPlace;
  inPlace.Init(Key.data(), static_cast<int32_t>(Key.size()), nullptr);
  TResult r{TBytes(Plain.size()), {}};
  TBytes same = Plain;
  if (Decrypt) {
    apart.DecryptBuffer(Plain.data(), r.Data.data(), size);
    inPlace.DecryptBuffer(same.data(), same.data(), size);
  } else {
    apart.EncryptBuffer(Plain.data(), r.Data.data(), size);
    inPlace.EncryptBuffer(same.data(), same.data(), size);
  }
  EXPECT_EQ(same, r.Data);
  r.Feedback.assign(apart.FeedbackRegister(), apart.FeedbackRegister() + 16);
  EXPECT_EQ(r.Feedback, TBytes(inPlace.FeedbackRegister(), inPlace.FeedbackRegister() + 16));
  // One block each way goes through the block calls.
  TBytes block(Plain.begin(), Plain.begin() + std::min<size_t>(16, Plain.size()));
  block.resize(16, 0x5C);
  apart.EncryptBlock(block.data());
  r.Feedback.insert(r.Feedback.end(), block.begin(), block.end());
  apart.DecryptBlock(block.data());
  apart.DecryptBlock(block.data());
  r.Feedback.insert(r.Feedback.end(), block.begin(), block.end());
  return r;
}

TEST(CipherPaths, SwitchForcesTheTables) {
  {
    TTablesForced forced(true);
    EXPECT_FALSE(AesInstructionsUsed());
  }
  TTablesForced forced(false);
  EXPECT_EQ(AesInstructionsUsed(), AesInstructionsAvailable());
}

// Random keys of every length the cipher takes (0..32 bytes, and longer ones
// that are cut) over every size, both directions: the same bytes and the same
// feedback register on both paths.
TEST(CipherPaths, InstructionsGiveTheTablesBytes) {
  if (!AesInstructionsAvailable()) GTEST_SKIP() << "the processor has no AES instructions";
  std::mt19937 rng(15);
  for (size_t keySize = 0; keySize <= 40; ++keySize) {
    SCOPED_TRACE(keySize);
    const TBytes key = RandomBytes(rng, keySize);
    for (const int32_t size : Sizes) {
      SCOPED_TRACE(size);
      const TBytes data = RandomBytes(rng, static_cast<size_t>(size));
      for (const bool decrypt : {false, true}) {
        const TResult tables = RunCipher(true, key, data, decrypt);
        EXPECT_EQ(tables, RunCipher(false, key, data, decrypt))
            << (decrypt ? "decrypt" : "encrypt");
        EXPECT_EQ(tables, RunCipher(false, key, data, decrypt, true))
            << (decrypt ? "decrypt" : "encrypt") << " on 128-bit registers";
      }
    }
  }
}

// Pages through a page cipher equal pages through a fresh cipher per page,
// for key texts that alternate and come back after being pushed out, on both
// paths; deciphering gives the pages back.
TEST(PageCipher, GivesAFreshCiphersBytes) {
  std::mt19937 rng(4064);
  const AnsiString master = [&] {
    AnsiString text(33, '\0');
    for (int i = 0; i < 32; ++i) text[i] = static_cast<char>(rng());
    return text;  // 32 key bytes and the final NUL
  }();
  const AnsiString keys[] = {master, AnsiString("file password"), master.substr(0, 32),
                             AnsiString("\0", 1)};
  // Two keys alternating, then a third and a fourth that push them out.
  const int order[] = {0, 1, 0, 1, 1, 0, 2, 0, 2, 1, 3, 0, 3, 2, 1, 0};
  for (const bool tables : {true, false}) {
    SCOPED_TRACE(tables ? "tables" : "instructions");
    TTablesForced forced(tables);
    TPageCipher cached;
    for (int round = 0; round < 3; ++round) {
      for (const int k : order) {
        const int32_t size = Sizes[rng() % std::size(Sizes)];
        const TBytes plain = RandomBytes(rng, static_cast<size_t>(size));
        TBytes fresh = plain;
        TCipher_Rijndael(keys[k]).EncryptBuffer(fresh.data(), fresh.data(), size);
        TBytes page = plain;
        cached.Encrypt(keys[k], page.data(), size);
        ASSERT_EQ(page, fresh) << "key " << k << ", size " << size;
        cached.Decrypt(keys[k], page.data(), size);
        ASSERT_EQ(page, plain) << "key " << k << ", size " << size;
      }
      if (round == 1) cached.Clear();
    }
  }
}

// Pages enciphered side by side, in place or into other buffers, in counts
// that fill the lane groups of both register widths in every mix: each
// page as Encrypt gives it alone, and the check values the chaining yields
// equal the XOR of the enciphered words.
TEST(PageCipher, PagesSideBySideGiveEachPagesBytes) {
  std::mt19937 rng(254);
  const AnsiString key("side by side");
  for (const int path : {0, 1, 2}) {
    SCOPED_TRACE(path == 0 ? "tables" : path == 1 ? "128-bit registers" : "VAES where present");
    TTablesForced forced(path == 0);
    TNarrowForced narrow(path == 1);
    TPageCipher cipher;
    for (const int32_t size : {0, 4, 15, 16, 17, 22, 100, 544 - 32, 4064, 4065}) {
      for (const int32_t count : {1, 2, 3, 7, 8, 15, 16, 17, 24, 25, 31, 64, 65, 130}) {
        SCOPED_TRACE(testing::Message() << "size " << size << ", count " << count);
        const bool inPlace = count % 2 == 1;
        std::vector<TBytes> plain, out;
        std::vector<const uint8_t*> in;
        std::vector<uint8_t*> to;
        for (int32_t i = 0; i < count; ++i) {
          plain.push_back(RandomBytes(rng, static_cast<size_t>(size)));
          out.push_back(inPlace ? plain.back() : TBytes(static_cast<size_t>(size)));
        }
        for (int32_t i = 0; i < count; ++i) {
          in.push_back(inPlace ? out[i].data() : plain[i].data());
          to.push_back(out[i].data());
        }
        std::vector<uint32_t> checks(static_cast<size_t>(count), 0xDEADBEEF);
        cipher.EncryptPages(key, in.data(), to.data(), count, size, checks.data());
        for (int32_t i = 0; i < count; ++i) {
          TBytes alone = plain[i];
          cipher.Encrypt(key, alone.data(), size);
          ASSERT_EQ(out[i], alone) << "page " << i;
          EXPECT_EQ(checks[i],
                    ComputeCheckValue(out[i].data(), static_cast<uint32_t>(size), ckXorWords))
              << "page " << i;
        }
      }
    }
  }
}

TEST(PageCipher, EmptyKeyTextRaisesLikeAFreshCipher) {
  TPageCipher cipher;
  TBytes data(20, 0xEE);
  for (const int32_t size : {0, 20}) {
    for (const bool decrypt : {false, true}) {
      try {
        if (decrypt) {
          cipher.Decrypt(AnsiString(), data.data(), size);
        } else {
          cipher.Encrypt(AnsiString(), data.data(), size);
        }
        ADD_FAILURE() << "no exception for size " << size;
      } catch (const ECipherException& e) {
        EXPECT_EQ(e.ErrorCode, errCipherNotInitialized);
        EXPECT_EQ(e.Message,
                  "TCipher_Rijndael is not initialized call Init() or InitKey() before.");
      }
    }
  }
  EXPECT_EQ(data, TBytes(20, 0xEE));
}

}  // namespace
}  // namespace zk
