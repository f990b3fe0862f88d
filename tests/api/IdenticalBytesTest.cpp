// Stored bytes never change with the code that writes them: fixed sequences
// of container calls (plain and encrypted, every compression family, small
// part files, overwrites, shrinking, growing, deleting, renaming, a password
// change and a rebuild) run with a fixed clock and a fixed entropy source,
// and the digest of every file they leave must equal the digest recorded
// when the sequence was written. A faster read or write path that changed a
// single byte of a container fails here, on Linux and on Windows alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "container/api/FileStream.h"
#include "container/api/SingleFileSystem.h"
#include "platform/os/Entropy.h"
#include "platform/os/Service.h"
#include "platform/os/testing/FakeClock.h"
#include "platform/os/testing/FakeEntropy.h"
#include "platform/rtl/RtlRandom.h"
#include "tests/api/ContainerTestSupport.h"

namespace zk {
namespace {

using namespace zk::testing;

// FNV-1a over the names and bytes of every file in a folder, in name order.
uint64_t FolderDigest(const TContainerDir& dir) {
  uint64_t h = 0xCBF29CE484222325ull;
  auto mix = [&h](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  };
  for (const std::string& name : dir.Files()) {
    mix(reinterpret_cast<const uint8_t*>(name.data()), name.size() + 1);
    const std::vector<uint8_t> bytes = FileBytes(dir / name);
    mix(bytes.data(), bytes.size());
  }
  return h;
}

// Text that compresses (words from a small vocabulary) or not (noise).
std::vector<uint8_t> Text(size_t size, uint32_t seed) {
  static const char* const words[] = {
      "price ", "item ", "total ", "project ", "unit ", "\xBC\xC6\xBC\xDB ", "42 ", "\r\n"};
  std::vector<uint8_t> out;
  uint32_t x = seed;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    const char* w = words[(x >> 16) % 8];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(size);
  return out;
}

// Writes Bytes through the compressed stream with Method, in Piece-sized calls.
void PutStream(TSingleFileSystem& fs, const AnsiString& path, const std::vector<uint8_t>& bytes,
               uint8_t method, size_t piece, const AnsiString& password = {}) {
  TSFSFileStream s(&fs, path, ModeCreate, password, {}, {}, method);
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const auto n = static_cast<int32_t>(std::min(piece, bytes.size() - at));
    ASSERT_EQ(s.Write(bytes.data() + at, n), n);
  }
}

std::vector<uint8_t> GetStream(TSingleFileSystem& fs, const AnsiString& path, size_t piece,
                               const AnsiString& password = {}) {
  TSFSFileStream s(&fs, path, ModeReadWrite, password);
  std::vector<uint8_t> out;
  std::vector<uint8_t> buffer(piece);
  for (;;) {
    const int32_t n = s.Read(buffer.data(), static_cast<int32_t>(piece));
    if (n <= 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  }
  return out;
}

// The raw-file calls of the container object on one file: a write in odd
// pieces, an overwrite inside, an append, a shrink into a page, a grow.
void RawFileStory(TSingleFileSystem& fs, const AnsiString& path, uint32_t seed,
                  const AnsiString& password) {
  std::vector<uint8_t> expect = Pattern(300000, seed);
  ASSERT_TRUE(PutFile(fs, path, expect, password));
  const int32_t h = fs.OpenFile(path, ModeReadWrite, password);
  ASSERT_GE(h, 0);
  const std::vector<uint8_t> patch = Pattern(9000, seed + 1);
  fs.FileSeek(h, 4000, 0);
  ASSERT_EQ(fs.FileWrite(h, patch.data(), 9000), 9000);
  std::copy(patch.begin(), patch.end(), expect.begin() + 4000);
  fs.FileSeek(h, 0, 2);
  const std::vector<uint8_t> tail = Pattern(70001, seed + 2);
  for (size_t at = 0; at < tail.size(); at += 4064) {
    const auto n = static_cast<int32_t>(std::min<size_t>(4064, tail.size() - at));
    ASSERT_EQ(fs.FileWrite(h, tail.data() + at, n), n);
  }
  expect.insert(expect.end(), tail.begin(), tail.end());
  ASSERT_EQ(fs.SetFileSize(h, 123457), 123457);
  expect.resize(123457);
  ASSERT_EQ(fs.SetFileSize(h, 200000), 200000);
  expect.resize(200000, 0);
  fs.CloseFile(h);
  EXPECT_EQ(GetFile(fs, path, nullptr, password), expect);
}

struct TStory {
  const char* Name;
  std::function<void(const std::string& file)> Run;
};

// Many files of many sizes, folders, deletes and renames: the directory,
// the allocation maps and page reuse.
void ManyItems(TSingleFileSystem& fs, const AnsiString& password) {
  ASSERT_TRUE(fs.ForceDirectories("\\docs\\old"));
  ASSERT_TRUE(fs.ForceDirectories("\\\xD0\xC2\xBD\xA8"));
  const size_t sizes[] = {0, 1, 4063, 4064, 4065, 8128, 65536, 100000};
  for (int i = 0; i < 24; ++i) {
    const AnsiString path = (i % 3 ? "\\docs\\f" : "\\\xD0\xC2\xBD\xA8\\g") + std::to_string(i);
    ASSERT_TRUE(PutFile(fs, path, Pattern(sizes[i % 8], static_cast<uint32_t>(i)), password));
  }
  for (int i = 1; i < 24; i += 4) {
    const AnsiString path = (i % 3 ? "\\docs\\f" : "\\\xD0\xC2\xBD\xA8\\g") + std::to_string(i);
    ASSERT_TRUE(fs.DeleteFile(path));
  }
  ASSERT_TRUE(fs.RenameItem("\\docs\\f2", "\\docs\\old\\moved"));
  ASSERT_TRUE(PutFile(fs, "\\docs\\after-delete", Pattern(50000, 77), password));
  ASSERT_TRUE(PutFile(fs, "\\docs\\f4", Pattern(12345, 78), password));  // replaced
}

std::vector<TStory> Stories() {
  return {
      {"plain raw files and items",
       [](const std::string& file) {
         auto fs = TSingleFileSystem::Create(file, ModeCreate);
         RawFileStory(*fs, "\\raw", 1, {});
         ManyItems(*fs, {});
       }},
      {"encrypted container, a file with its own password",
       [](const std::string& file) {
         auto fs = TSingleFileSystem::Create(file, ModeCreate, "pass word", "q?", "a!");
         RawFileStory(*fs, "\\raw", 2, {});
         RawFileStory(*fs, "\\locked", 3, "own");
         ManyItems(*fs, {});
       }},
      {"small part files and a small page",
       [](const std::string& file) {
         auto fs =
             TSingleFileSystem::CreateEx(file, ModeCreate, false, "p", {}, {}, 0, 1024, 4, 70000);
         RawFileStory(*fs, "\\raw", 4, {});
         ManyItems(*fs, {});
       }},
      {"compressed streams of every family",
       [](const std::string& file) {
         auto fs = TSingleFileSystem::Create(file, ModeCreate, "k");
         const std::vector<uint8_t> text = Text(300000, 5);
         const std::vector<uint8_t> noise = Pattern(150000, 6);
         for (uint8_t method : {1, 2, 4, 5, 8}) {
           const AnsiString name = "\\text" + std::to_string(method);
           PutStream(*fs, name, text, method, 65536);
           // Small pieces rewrite the open block many times: zlib only.
           PutStream(*fs, "\\noise" + std::to_string(method), noise, method,
                     method == 2 ? 1000 : 65536);
           EXPECT_EQ(GetStream(*fs, name, 65536), text);
         }
         // Overwrites inside and beyond compressed blocks, then a shrink.
         {
           TSFSFileStream s(fs.get(), "\\text2", ModeReadWrite);
           const std::vector<uint8_t> patch = Pattern(30000, 7);
           s.Seek(200000, 0);
           ASSERT_EQ(s.Write(patch.data(), 30000), 30000);
           s.Seek(0, 2);
           ASSERT_EQ(s.Write(patch.data(), 30000), 30000);
           s.SetSize(250000);
         }
         PutStream(*fs, "\\private", text, 2, 4096, "own");
       }},
      {"password change and rebuild",
       [](const std::string& file) {
         {
           auto fs = TSingleFileSystem::Create(file, ModeCreate, "first");
           ManyItems(*fs, {});
           RawFileStory(*fs, "\\raw", 8, {});
           ASSERT_TRUE(fs->ChangePassword("second", "q", "a"));
           EXPECT_EQ(GetFile(*fs, "\\docs\\f4").size(), 12345u);
         }
         auto fs = TSingleFileSystem::Create(file, ModeReadWrite, "second");
         AnsiString report;
         ASSERT_TRUE(fs->RepairFile(report, false, false, {}, {}, {}));
       }},
  };
}

TEST(IdenticalBytes, ContainersKeepTheirRecordedBytes) {
  const uint64_t recorded[] = {
      0xE959DD55B8674B09ull, 0x4C0FB7ACAA3D4D8Eull, 0x53EEB0F11EB861B6ull,
      0xF979969280FEDE04ull, 0x0BF5DC1D94AB19E4ull,
  };
  os::testing::TFakeClock clock;
  os::testing::TFakeEntropy entropy(0xA5, 29);
  os::TScopedService<os::IClock> useClock(clock);
  os::TScopedService<os::IEntropy> useEntropy(entropy);
  const std::vector<TStory> stories = Stories();
  ASSERT_EQ(std::size(recorded), stories.size());
  for (size_t i = 0; i < stories.size(); ++i) {
    SCOPED_TRACE(stories[i].Name);
    Randomize();  // the same generator state before every story
    TContainerDir dir;
    stories[i].Run(dir / "doc.sfs");
    const uint64_t digest = FolderDigest(dir);
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llXull", static_cast<unsigned long long>(digest));
    EXPECT_EQ(digest, recorded[i]) << "digest " << text;
  }
}

}  // namespace
}  // namespace zk
