// Helpers of the protection tests: TXorProtection, a protection that XORs
// every byte with its key and records what it sees, byte patterns, and the
// ProtectionFile fixture with a scratch folder and whole-file access (checked
// apart from the code under test). Shared by the tests of both systems and
// the ones of one system only (posix/, win32/).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "container/crypto/Protection.h"
#include "tests/support/TempDir.h"

namespace zk::testing {

// A protection that XORs every byte with its key and records what it sees.
class TXorProtection : public TProtection {
 public:
  TXorProtection(char name, uint8_t key, std::shared_ptr<TProtection> next, std::string* log)
      : TProtection(std::move(next)), FName(name), FKey(key), FLog(log) {}

  void BeginProcess(TProtectionAction Action) override {
    Note("B", Action);
    TProtection::BeginProcess(Action);
  }
  void EndProcess(TProtectionAction Action) override {
    TProtection::EndProcess(Action);
    Note("E", Action);
  }
  void ProcessChunk(void* Buffer, int32_t Size, TProtectionAction Action) override {
    Note("C", Action);
    if (ThrowInChunk) throw Exception("chunk failed");
    Chunks.push_back(Size);
    if (Action != paDigest && IsAllowed(Action)) {
      auto* p = static_cast<uint8_t*>(Buffer);
      for (int32_t i = 0; i < Size; ++i) p[i] ^= FKey;
    } else if (Action == paDigest) {
      Digested += static_cast<size_t>(Size);
    }
    TProtection::ProcessChunk(Buffer, Size, Action);
  }

  bool ThrowInChunk = false;
  std::vector<int32_t> Chunks;
  size_t Digested = 0;

 private:
  void Note(const char* what, TProtectionAction Action) {
    if (FLog) *FLog += std::string(1, FName) + what + std::to_string(int(Action)) + " ";
  }
  char FName;
  uint8_t FKey;
  std::string* FLog;
};

inline std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 13 + 1);
  return s;
}

inline std::string Xored(std::string s, uint8_t key) {
  for (char& c : s) c = static_cast<char>(c ^ key);
  return s;
}

class ProtectionFile : public ::testing::Test {
 protected:
  std::string PathOf(const char* name) const { return (FDir / name).string(); }
  static void Put(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  testing::TTempDir FTemp{"crypto-protection"};
  std::filesystem::path FDir{FTemp.Path()};
};

}  // namespace zk::testing
