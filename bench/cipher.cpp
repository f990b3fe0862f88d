// Throughput of page encryption: 4064-byte pages (a 4096-byte page without
// its header) enciphered and deciphered in place under a 33-byte master key
// text, on the table rounds and on the processor's AES instructions:
// - fresh: a new TCipher_Rijndael per page, as the page file made it;
// - reused: one cipher for all pages, ResetChain before each (same bytes);
// - cached: a TPageCipher that keeps the schedule of the key text;
// - side by side: seventeen pages at once into copies (EncryptPages).
// Baselines of the same run: OpenSSL's AES-256-CBC (EVP) on the same pages,
// with its key set once and the initial vector set per page, where OpenSSL
// was found at configure time; and a memcpy of the page.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "container/crypto/Cipher.h"
#include "container/crypto/PageCipher.h"
#include "container/crypto/Rijndael.h"

#if ZK_BENCH_OPENSSL
#include <openssl/evp.h>
#endif

namespace {

constexpr int32_t PageDataSize = 4064;

zk::AnsiString MasterKeyText() {
  zk::AnsiString text(33, '\0');
  for (int i = 0; i < 32; ++i) text[i] = static_cast<char>(i * 37 + 11);
  return text;  // 32 key bytes and the final NUL
}

std::vector<uint8_t> Page() {
  std::vector<uint8_t> page(PageDataSize);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 131 + 7);
  return page;
}

// Argument 0 runs the table rounds, 1 (and 2) the AES instructions.
class TPath {
 public:
  explicit TPath(benchmark::State& State) : FSaved(zk::ForceRijndaelTables(State.range(0) == 0)) {
    if (State.range(0) != 0 && !zk::AesInstructionsAvailable())
      State.SkipWithError("the processor has no AES instructions");
    State.SetLabel(State.range(0) == 0 ? "tables" : "instructions");
  }
  ~TPath() { zk::ForceRijndaelTables(FSaved); }
  TPath(const TPath&) = delete;
  TPath& operator=(const TPath&) = delete;

 private:
  bool FSaved;
};

void BM_MemcpyPage(benchmark::State& state) {
  std::vector<uint8_t> source = Page();
  std::vector<uint8_t> dest(PageDataSize);
  for (auto _ : state) {
    std::memcpy(dest.data(), source.data(), PageDataSize);
    benchmark::DoNotOptimize(dest.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * PageDataSize);
}

void BM_EncryptFreshCipher(benchmark::State& state) {
  TPath path(state);
  const zk::AnsiString key = MasterKeyText();
  std::vector<uint8_t> page = Page();
  for (auto _ : state) {
    zk::TCipher_Rijndael cipher(key);
    cipher.EncryptBuffer(page.data(), page.data(), PageDataSize);
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(state.iterations() * PageDataSize);
}

void BM_DecryptFreshCipher(benchmark::State& state) {
  TPath path(state);
  const zk::AnsiString key = MasterKeyText();
  std::vector<uint8_t> page = Page();
  for (auto _ : state) {
    zk::TCipher_Rijndael cipher(key);
    cipher.DecryptBuffer(page.data(), page.data(), PageDataSize);
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(state.iterations() * PageDataSize);
}

void BM_EncryptReusedCipher(benchmark::State& state) {
  TPath path(state);
  zk::TCipher_Rijndael cipher(MasterKeyText());
  std::vector<uint8_t> page = Page();
  for (auto _ : state) {
    cipher.ResetChain();
    cipher.EncryptBuffer(page.data(), page.data(), PageDataSize);
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(state.iterations() * PageDataSize);
}

void BM_DecryptReusedCipher(benchmark::State& state) {
  TPath path(state);
  zk::TCipher_Rijndael cipher(MasterKeyText());
  std::vector<uint8_t> page = Page();
  for (auto _ : state) {
    cipher.ResetChain();
    cipher.DecryptBuffer(page.data(), page.data(), PageDataSize);
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(state.iterations() * PageDataSize);
}

void BM_EncryptCachedCipher(benchmark::State& state) {
  TPath path(state);
  const zk::AnsiString key = MasterKeyText();
  zk::TPageCipher cipher;
  std::vector<uint8_t> page = Page();
  for (auto _ : state) {
    cipher.Encrypt(key, page.data(), PageDataSize);
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(state.iterations() * PageDataSize);
}

void BM_DecryptCachedCipher(benchmark::State& state) {
  TPath path(state);
  const zk::AnsiString key = MasterKeyText();
  zk::TPageCipher cipher;
  std::vector<uint8_t> page = Page();
  for (auto _ : state) {
    cipher.Decrypt(key, page.data(), PageDataSize);
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(state.iterations() * PageDataSize);
}

// Seventeen pages (what a 64 KiB write touches) enciphered side by side into
// copies, as a multi-page write does, with the check values the chaining
// yields.
void BM_EncryptPagesSideBySide(benchmark::State& state) {
  TPath path(state);
  // Argument 2: the instructions on 128-bit registers only, as on
  // processors without VAES.
  const bool narrowBefore = zk::ForceAesWithoutVaes(state.range(0) == 2);
  if (state.range(0) == 2) state.SetLabel("instructions, 128-bit registers");
  constexpr int32_t Pages = 17;
  const zk::AnsiString key = MasterKeyText();
  zk::TPageCipher cipher;
  const std::vector<uint8_t> page = Page();
  std::vector<uint8_t> copies(size_t{Pages} * PageDataSize);
  std::vector<const uint8_t*> in(Pages, page.data());
  std::vector<uint8_t*> out;
  for (int32_t i = 0; i < Pages; ++i) out.push_back(copies.data() + size_t(i) * PageDataSize);
  uint32_t checks[Pages];
  for (auto _ : state) {
    cipher.EncryptPages(key, in.data(), out.data(), Pages, PageDataSize, checks);
    benchmark::DoNotOptimize(copies.data());
    benchmark::DoNotOptimize(checks);
  }
  state.SetBytesProcessed(state.iterations() * Pages * PageDataSize);
  zk::ForceAesWithoutVaes(narrowBefore);
}

// The fixed cost of a fresh cipher alone: hashing the key text, the key
// expansion, the initial vector and the overwritten digest.
void BM_KeySetupOnly(benchmark::State& state) {
  TPath path(state);
  const zk::AnsiString key = MasterKeyText();
  for (auto _ : state) {
    zk::TCipher_Rijndael cipher(key);
    benchmark::DoNotOptimize(&cipher);
  }
}

#if ZK_BENCH_OPENSSL
// AES-256-CBC without padding: the key is set once, the initial vector for
// every page, as a page cipher that keeps its schedule works.
void OpenSslPages(benchmark::State& state, bool Encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  uint8_t key[32], iv[16];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 37 + 11);
  for (int i = 0; i < 16; ++i) iv[i] = static_cast<uint8_t>(0xF0 ^ i);
  const int enc = Encrypt ? 1 : 0;
  EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, nullptr, enc);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  std::vector<uint8_t> page = Page();
  for (auto _ : state) {
    int outLength = 0;
    if (EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, enc) != 1 ||
        EVP_CipherUpdate(ctx, page.data(), &outLength, page.data(), PageDataSize) != 1 ||
        outLength != PageDataSize) {
      state.SkipWithError("OpenSSL failed");
      break;
    }
    benchmark::DoNotOptimize(page.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(state.iterations() * PageDataSize);
}

void BM_OpenSslAes256CbcEncrypt(benchmark::State& state) {
  OpenSslPages(state, true);
}

void BM_OpenSslAes256CbcDecrypt(benchmark::State& state) {
  OpenSslPages(state, false);
}

BENCHMARK(BM_OpenSslAes256CbcEncrypt);
BENCHMARK(BM_OpenSslAes256CbcDecrypt);
#endif

}  // namespace

BENCHMARK(BM_MemcpyPage);
BENCHMARK(BM_EncryptFreshCipher)->Arg(0)->Arg(1);
BENCHMARK(BM_DecryptFreshCipher)->Arg(0)->Arg(1);
BENCHMARK(BM_EncryptReusedCipher)->Arg(0)->Arg(1);
BENCHMARK(BM_DecryptReusedCipher)->Arg(0)->Arg(1);
BENCHMARK(BM_EncryptCachedCipher)->Arg(0)->Arg(1);
BENCHMARK(BM_DecryptCachedCipher)->Arg(0)->Arg(1);
BENCHMARK(BM_EncryptPagesSideBySide)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_KeySetupOnly)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
