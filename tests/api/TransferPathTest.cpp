// The page transfers of the container object on their two paths: the same
// calls leave the same bytes in every file of a container whether pages move
// the plain way (one page at a time, header and data apart, pages written
// empty before they are filled, every map and directory page rewritten) or in
// gathered runs (and leave out writes that would not change a byte), plain
// and encrypted, over part boundaries, with pages whose reserved header bytes
// are not zero or whose check values are wrong; and the runs take far fewer
// calls of the file system.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "container/api/SingleFileSystem.h"
#include "container/engine/PageFileManager.h"
#include "platform/os/Entropy.h"
#include "platform/os/Service.h"
#include "platform/os/testing/FakeClock.h"
#include "platform/os/testing/FakeEntropy.h"
#include "platform/os/testing/FakeFileSystem.h"
#include "platform/rtl/RtlRandom.h"
#include "tests/api/ContainerTestSupport.h"

namespace zk {
namespace {

using namespace zk::testing;
using os::testing::TFakeFileSystem;

// What the reads of a story gave, compared between the paths as well.
using TReads = std::vector<std::vector<uint8_t>>;

void Read(TSingleFileSystem& fs, int32_t h, int64_t at, int32_t count, TReads& reads) {
  std::vector<uint8_t> got(static_cast<size_t>(count));
  fs.FileSeek(h, at, 0);
  got.resize(static_cast<size_t>(std::max(fs.FileRead(h, got.data(), count), 0)));
  reads.push_back(std::move(got));
}

void Write(TSingleFileSystem& fs, int32_t h, int64_t at, const std::vector<uint8_t>& bytes) {
  fs.FileSeek(h, at, 0);
  ASSERT_EQ(fs.FileWrite(h, bytes.data(), static_cast<int32_t>(bytes.size())),
            static_cast<int32_t>(bytes.size()));
}

// Raw-file calls on a container: appends in pieces that start and end
// anywhere in a page, overwrites whose first and last pages hold bytes
// already, a write past the end, reads across the end, a shrink and a grow,
// two files whose pages alternate, a delete whose pages a new file takes.
void RawStory(TSingleFileSystem& fs, const AnsiString& password, TReads& reads) {
  const int32_t h = fs.OpenFile("\\a", ModeCreate, password);
  ASSERT_GE(h, 0);
  const std::vector<uint8_t> data = Pattern(700000, 1);
  size_t at = 0;
  for (size_t piece : {1, 4063, 4064, 4065, 65536, 100, 200000, 3, 8128, 65536, 12000}) {
    const auto n = static_cast<int32_t>(piece);
    ASSERT_EQ(fs.FileWrite(h, data.data() + at, n), n);
    at += piece;
  }
  // A shrink inside the page the appends ended in, then appends from there
  // and a write that ends in it.
  const auto shrunk = static_cast<int64_t>(at) - 100;
  ASSERT_EQ(fs.SetFileSize(h, shrunk), shrunk);
  fs.FileSeek(h, 0, 2);
  ASSERT_EQ(fs.FileWrite(h, data.data(), 3000), 3000);
  Write(fs, h, shrunk - 5000, Pattern(4000, 8));
  ASSERT_EQ(fs.FileWrite(h, data.data(), 2000), 2000);
  Write(fs, h, 5000, Pattern(20000, 2));
  Write(fs, h, 3 * 4064, Pattern(2 * 4064, 3));
  Write(fs, h, 10, Pattern(5, 4));
  Write(fs, h, 300000, Pattern(150000, 5));
  const int64_t size = fs.FileSeek(h, 0, 2);
  Write(fs, h, size + 10000, Pattern(7000, 6));
  for (auto [from, count] : {std::pair<int64_t, int32_t>{0, 700000},
                             {4063, 4066},
                             {7, 1},
                             {size - 5000, 30000},
                             {100000, 65536}}) {
    Read(fs, h, from, count, reads);
  }
  ASSERT_EQ(fs.SetFileSize(h, 123457), 123457);
  ASSERT_EQ(fs.SetFileSize(h, 250000), 250000);
  Write(fs, h, 123000, Pattern(1000, 7));
  fs.CloseFile(h);

  const int32_t b = fs.OpenFile("\\b", ModeCreate, password);
  const int32_t c = fs.OpenFile("\\c", ModeCreate);
  ASSERT_GE(b, 0);
  ASSERT_GE(c, 0);
  for (int i = 0; i < 12; ++i) {
    const std::vector<uint8_t> piece = Pattern(9000 + static_cast<size_t>(i) * 700, 10 + i);
    ASSERT_EQ(fs.FileWrite(i % 2 ? b : c, piece.data(), static_cast<int32_t>(piece.size())),
              static_cast<int32_t>(piece.size()));
  }
  Read(fs, b, 0, 100000, reads);
  Read(fs, c, 3000, 50000, reads);
  fs.CloseFile(b);
  fs.CloseFile(c);
  ASSERT_TRUE(fs.DeleteFile("\\b"));
  ASSERT_TRUE(PutFile(fs, "\\d", Pattern(90000, 30), password));
  for (const char* name : {"\\a", "\\c", "\\d"})
    reads.push_back(GetFile(fs, name, nullptr, name[1] == 'c' ? "" : password));
}

// Sets the 21 reserved bytes of every page header from page 1 on to a
// pattern, as a container from elsewhere may carry them (nothing reads them;
// the pages written afterwards take over what the reads before them left),
// and spoils the check values of the first PFS, SGAM and directory pages,
// which the next write of each must put right even when nothing else
// changes.
void MarkPageHeaders(const std::string& file, int32_t pageSize) {
  std::vector<uint8_t> bytes = FileBytes(file);
  for (int64_t p = 1;; ++p) {
    const int64_t at = kPartHeaderSize + p * pageSize + 11;
    if (at + 21 > static_cast<int64_t>(bytes.size())) break;
    if (p == 3) continue;  // the SGAM page: only its check value is wrong
    for (int64_t i = 0; i < 21; ++i)
      bytes[static_cast<size_t>(at + i)] = static_cast<uint8_t>(p + i);
  }
  for (int64_t p : {1, 3, 4})
    bytes[static_cast<size_t>(kPartHeaderSize + p * pageSize + 5)] ^= 0x5A;
  WriteFileBytes(file, bytes);
}

struct TCase {
  const char* Name;
  std::function<std::unique_ptr<TSingleFileSystem>(const std::string&, uint16_t)> Open;
  AnsiString FilePassword;
};

std::vector<TCase> Cases() {
  return {
      {"plain",
       [](const std::string& f, uint16_t mode) { return TSingleFileSystem::Create(f, mode); }, ""},
      {"encrypted, a file with its own password",
       [](const std::string& f, uint16_t mode) {
         return TSingleFileSystem::Create(f, mode, "pass word");
       },
       "own"},
      {"small pages over parts of 70000 bytes",
       [](const std::string& f, uint16_t mode) {
         return TSingleFileSystem::CreateEx(f, mode, false, "", {}, {}, 0, 1024, 4, 70000);
       },
       ""},
      {"encrypted, parts of 150000 bytes",
       [](const std::string& f, uint16_t mode) {
         return TSingleFileSystem::CreateEx(f, mode, false, "k", {}, {}, 0, 4096, 8, 150000);
       },
       ""},
  };
}

// Every file of the folder, by name.
std::map<std::string, std::vector<uint8_t>> Folder(const TContainerDir& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const std::string& name : dir.Files()) files[name] = FileBytes(dir / name);
  return files;
}

TEST(TransferPaths, BothPathsLeaveTheSameBytes) {
  os::testing::TFakeClock clock;
  os::testing::TFakeEntropy entropy(0x5A, 31);
  os::TScopedService<os::IClock> useClock(clock);
  os::TScopedService<os::IEntropy> useEntropy(entropy);
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    // The folder after each session of calls, and what the reads gave.
    std::vector<std::map<std::string, std::vector<uint8_t>>> snapshots[2];
    TReads reads[2];
    for (bool plain : {true, false}) {
      const int side = plain ? 1 : 0;
      TPlainTransfers path(plain);
      Randomize();
      TContainerDir dir;
      const std::string file = dir / "doc.sfs";
      {
        auto fs = c.Open(file, ModeCreate);
        RawStory(*fs, c.FilePassword, reads[side]);
      }
      snapshots[side].push_back(Folder(dir));
      // Again on the same container once its page headers are marked.
      if (dir.Files().size() == 1) MarkPageHeaders(file, 4096);
      {
        // Opened at the same clock time: the record does not change, but
        // its page may need writing all the same.
        auto fs = c.Open(file, ModeReadWrite);
        const int32_t d = fs->OpenFile("\\d", ModeReadOnly, c.FilePassword);
        ASSERT_GE(d, 0);
        fs->CloseFile(d);
      }
      snapshots[side].push_back(Folder(dir));
      {
        auto fs = c.Open(file, ModeReadWrite);
        TReads& again = reads[side];
        const int32_t h = fs->OpenFile("\\a", ModeReadWrite, c.FilePassword);
        ASSERT_GE(h, 0);
        Read(*fs, h, 4000, 9000, again);
        Write(*fs, h, 8000, Pattern(70000, 40));
        Read(*fs, h, 0, 3, again);
        Write(*fs, h, 260000, Pattern(30000, 41));
        // Whole pages take the record the read before them left.
        Read(*fs, h, 20000, 50000, again);
        Write(*fs, h, 20 * 4064, Pattern(3 * 4064, 43));
        Read(*fs, h, 4064 * 40 + 7, 1, again);
        Write(*fs, h, 30 * 4064, Pattern(4064, 44));
        fs->CloseFile(h);
        ASSERT_TRUE(PutFile(*fs, "\\e", Pattern(40000, 42)));
      }
      snapshots[side].push_back(Folder(dir));
    }
    EXPECT_EQ(reads[0], reads[1]);
    ASSERT_EQ(snapshots[0].size(), snapshots[1].size());
    for (size_t i = 0; i < snapshots[0].size(); ++i) {
      SCOPED_TRACE("after session " + std::to_string(i + 1));
      ASSERT_EQ(snapshots[0][i].size(), snapshots[1][i].size());
      for (const auto& [name, bytes] : snapshots[1][i]) {
        const auto& other = snapshots[0][i][name];
        ASSERT_EQ(bytes.size(), other.size()) << name;
        size_t differ = 0;
        while (differ < bytes.size() && bytes[differ] == other[differ]) ++differ;
        EXPECT_EQ(differ, bytes.size()) << name << ": first difference at byte " << differ;
      }
    }
  }
}

// The calls of the file system one step makes on each path.
struct TCalls {
  int Reads = 0, Writes = 0, Seeks = 0;
};

TCalls CountCalls(bool plain, const std::function<void(TSingleFileSystem&, int32_t)>& step,
                  const std::function<void(TSingleFileSystem&, int32_t)>& before) {
  TPlainTransfers path(plain);
  TContainerDir dir;
  TFakeFileSystem disk;
  os::TScopedService<os::IFileSystem> scope(disk);
  auto fs = TSingleFileSystem::Create(dir / "doc.sfs", ModeCreate);
  const int32_t h = fs->OpenFile("\\f", ModeCreate);
  before(*fs, h);
  disk.Calls.clear();
  step(*fs, h);
  return {disk.Calls[TFakeFileSystem::TOp::Read], disk.Calls[TFakeFileSystem::TOp::Write],
          disk.Calls[TFakeFileSystem::TOp::Seek]};
}

// Changes that leave every byte as it is write nothing on the run path: a
// record rewritten the same (a file opened at the same clock time) and a
// header saved the same.
TEST(TransferPaths, WritesThatChangeNothingAreLeftOut) {
  os::testing::TFakeClock clock;
  os::TScopedService<os::IClock> useClock(clock);
  auto reopen = [](TSingleFileSystem& fs, int32_t) {
    const int32_t h = fs.OpenFile("\\f", ModeReadWrite);
    ASSERT_GE(h, 0);
    fs.CloseFile(h);
    fs.SetCompression(fs.GetCompression());
  };
  auto nothing = [](TSingleFileSystem&, int32_t) {};
  EXPECT_GT(CountCalls(true, reopen, nothing).Writes, 0);
  EXPECT_EQ(CountCalls(false, reopen, nothing).Writes, 0);
}

TEST(TransferPaths, RunsTakeFewerCallsOfTheFileSystem) {
  const std::vector<uint8_t> piece = Pattern(65536, 50);
  auto append = [&](TSingleFileSystem& fs, int32_t h) {
    for (int i = 0; i < 16; ++i) ASSERT_EQ(fs.FileWrite(h, piece.data(), 65536), 65536);
  };
  auto readBack = [&](TSingleFileSystem& fs, int32_t h) {
    std::vector<uint8_t> got(65536);
    fs.FileSeek(h, 0, 0);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(fs.FileRead(h, got.data(), 65536), 65536);
    EXPECT_EQ(got, piece);
  };
  auto nothing = [](TSingleFileSystem&, int32_t) {};

  // Appending 1 MiB in 64 KiB calls: each call takes one transfer for its
  // pages, none is written empty first, map pages that did not change are
  // not written, the page a call starts in (where the call before ended) is
  // not read back, and transfers need no seek (those left are the growths').
  const TCalls plainWrite = CountCalls(true, append, nothing);
  const TCalls runWrite = CountCalls(false, append, nothing);
  EXPECT_GE(plainWrite.Writes, 16 * 64);  // 16 or 17 pages, twice each, two transfers a time
  EXPECT_GE(plainWrite.Reads, 15);
  EXPECT_LE(runWrite.Writes, 16 * 7);
  EXPECT_EQ(runWrite.Reads, 0);
  EXPECT_LE(runWrite.Seeks, 16);

  // Reading it back: one transfer per call, the pages following each other.
  const TCalls plainRead = CountCalls(true, readBack, append);
  const TCalls runRead = CountCalls(false, readBack, append);
  EXPECT_GE(plainRead.Reads, 16 * 34);
  EXPECT_EQ(runRead.Reads, 16);
  EXPECT_EQ(runRead.Writes, 0);
  EXPECT_EQ(runRead.Seeks, 0);
}

}  // namespace
}  // namespace zk
