// What a full disk, a failed write or a crash may never cost: a compressed
// file rewritten when the disk fills, a file shrunk when its last page cannot
// be cleared, an existing file under a stream that refuses its method, and a
// file replaced by another under its name (ReplaceItem), each with faults
// injected at every step through the fake file system.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <vector>

#include "container/api/AdvancedFileStream.h"
#include "container/api/SingleFileSystem.h"
#include "container/engine/DIRManager.h"
#include "container/engine/FreeSpaceManager.h"
#include "container/engine/UserFilePageMapManager.h"
#include "platform/os/Service.h"
#include "platform/os/testing/FakeFileSystem.h"
#include "platform/rtl/Exception.h"
#include "tests/api/ContainerTestSupport.h"
#include "tests/api/StreamTestSupport.h"

namespace zk {
namespace {

using os::testing::TFakeFileSystem;
using namespace zk::testing;

constexpr int64_t BS1 = 524288;  // block size of method 1

class NothingLost : public ::testing::Test {
 protected:
  std::unique_ptr<TSingleFileSystem> Open(uint16_t Mode = ModeReadWrite) {
    return TSingleFileSystem::Create(Name, Mode);
  }
  // The whole uncompressed content of a compressed file.
  std::vector<uint8_t> ReadStream(TSingleFileSystem& Fs, const AnsiString& Path) {
    TSFSAdvancedFileStream s(&Fs, Path, ModeReadOnly, {}, {}, {}, 0);
    return ReadAll(s);
  }

  TContainerDir Dir;
  std::string Name = Dir / "doc.sfs";
};

// Every live file's map and data pages are in use and belong to it alone.
void ExpectEveryPageOwnedOnce(TSingleFileSystem& Fs) {
  std::set<int32_t> seen;
  const TDIRArray& items = Fs.DIRManager().Items();
  for (int32_t n = 0; n < items.ItemCount(); ++n) {
    const TDIRItem& item = items.Record(n);
    if (item.Deleted != 0 || item.IsDirectory != 0 || item.FirstMapPageNo == -1) continue;
    TIntegerArray* maps = nullptr;
    TIntegerArray* data = nullptr;
    Fs.PageMaps().GetMaps(item, maps, data);
    std::vector<int32_t> pages(maps->Items().begin(), maps->Items().end());
    pages.insert(pages.end(), data->Items().begin(), data->Items().end());
    for (int32_t p : pages) {
      EXPECT_TRUE(seen.insert(p).second) << "page " << p << " listed twice, item " << n;
      EXPECT_FALSE(Fs.FreeSpace().PageIsFree(p)) << "page " << p << " of item " << n << " free";
    }
  }
}

// ---- the compressed block stream ----

// A rewrite of block 0 that compresses worse moves every later block. Under
// every size limit of the disk it either is stored whole or fails with the
// file as it was: the stream that failed and a later reader both read the old
// content, every later block byte for byte.
TEST_F(NothingLost, GrowingRewriteMeetingAFullDiskKeepsEveryBlock) {
  const std::vector<uint8_t> old = TextBytes(3 * BS1 + 1000, 1);
  const std::vector<uint8_t> patch = RandomBytes(60000, 2);
  std::vector<uint8_t> rewritten = old;
  std::copy(patch.begin(), patch.end(), rewritten.begin() + 1000);
  {
    auto fs = TSingleFileSystem::Create(Name, ModeCreate);
    TSFSAdvancedFileStream s(fs.get(), "\\doc", ModeCreate, {}, {}, {}, 1);
    s.WriteBuffer(old.data(), static_cast<int32_t>(old.size()));
    ASSERT_EQ(s.BlockCount(), 4);
  }
  const std::vector<uint8_t> pristine = FileBytes(Name);

  int failures = 0;
  bool stored = false;
  for (int64_t limit = static_cast<int64_t>(pristine.size()); !stored; limit += 4096) {
    ASSERT_LT(limit, static_cast<int64_t>(pristine.size()) + (1 << 20)) << "never stored";
    WriteFileBytes(Name, pristine);
    TFakeFileSystem disk;
    disk.SizeLimit = limit;
    os::TScopedService<os::IFileSystem> scope(disk);
    auto fs = Open();
    {
      TSFSAdvancedFileStream s(fs.get(), "\\doc", ModeReadWrite, {}, {}, {}, 0);
      s.Seek(1000, soBeginning);
      try {
        s.WriteBuffer(patch.data(), static_cast<int32_t>(patch.size()));
        stored = true;
      } catch (const Exception&) {
        ++failures;
      }
      EXPECT_EQ(s.GetSize(), static_cast<int64_t>(old.size())) << limit;
      EXPECT_EQ(ReadAll(s) == (stored ? rewritten : old), true) << limit;
    }
    fs.reset();
    disk.SizeLimit = -1;
    auto reopened = Open(ModeReadOnly);
    const std::vector<uint8_t> now = ReadStream(*reopened, "\\doc");
    ASSERT_EQ(now.size(), old.size()) << limit;
    const std::vector<uint8_t>& expected = stored ? rewritten : old;
    for (int64_t b = 0; b * BS1 < static_cast<int64_t>(old.size()); ++b) {
      const auto from = static_cast<size_t>(b * BS1);
      const auto to = std::min(old.size(), from + static_cast<size_t>(BS1));
      EXPECT_TRUE(std::equal(now.begin() + from, now.begin() + to, expected.begin() + from))
          << "block " << b << ", limit " << limit;
    }
  }
  EXPECT_GT(failures, 0);
}

// Creating a file with a method no stream knows is refused before the file
// of that name is replaced.
TEST_F(NothingLost, UnknownMethodLeavesTheExistingFileAlone) {
  auto fs = TSingleFileSystem::Create(Name, ModeCreate);
  const std::vector<uint8_t> kept = Pattern(5000, 3);
  ASSERT_TRUE(PutFile(*fs, "\\doc", kept));
  for (uint8_t method : {10, 0x23, 255}) {
    EXPECT_EQ(MessageOf([&] {
                TSFSAdvancedFileStream s(fs.get(), "\\doc", ModeCreate, {}, {}, {}, method);
              }),
              "TSFSAdvancedFileStream.Create - invalid compression method = " +
                  std::to_string(method) + ".");
    EXPECT_EQ(GetFile(*fs, "\\doc"), kept);
  }
}

// ---- shrinking a file ----

// A shrink that fails at any read or write of the host file leaves a record
// whose size the pages hold: the file reads back whole at the size it
// reports, as the old bytes or their first NewSize.
TEST_F(NothingLost, ShrinkThatFailsAnywhereLeavesARecordMatchingItsPages) {
  const std::vector<uint8_t> bytes = Pattern(static_cast<size_t>(10 * kDataSize + 100), 4);
  const int64_t newSize = 3 * kDataSize + kDataSize / 2;
  {
    auto fs = TSingleFileSystem::Create(Name, ModeCreate);
    ASSERT_TRUE(PutFile(*fs, "\\doc", bytes));
  }
  const std::vector<uint8_t> pristine = FileBytes(Name);
  const std::vector<uint8_t> shrunk(bytes.begin(), bytes.begin() + newSize);

  for (TFakeFileSystem::TOp failing : {TFakeFileSystem::TOp::Read, TFakeFileSystem::TOp::Write}) {
    for (int nth = 1; nth <= 12; ++nth) {
      WriteFileBytes(Name, pristine);
      {
        TFakeFileSystem disk;
        int calls = 0;
        bool armed = false;
        disk.Fault = [&](TFakeFileSystem::TOp op, const AnsiString&) {
          return armed && op == failing && ++calls == nth ? EIO : 0;
        };
        os::TScopedService<os::IFileSystem> scope(disk);
        auto fs = Open();
        const int32_t h = fs->OpenFile("\\doc", ModeReadWrite);
        ASSERT_GE(h, 0);
        armed = true;
        try {
          fs->SetFileSize(h, newSize);
        } catch (const Exception&) {
        }
        armed = false;
        fs->CloseFile(h);
      }
      auto fs = Open(ModeReadOnly);
      const int32_t h = fs->OpenFile("\\doc", ModeReadOnly);
      ASSERT_GE(h, 0);
      const int64_t size = fs->FileSeek(h, 0, 2);
      fs->CloseFile(h);
      const std::vector<uint8_t> now = GetFile(*fs, "\\doc");
      EXPECT_EQ(static_cast<int64_t>(now.size()), size) << "fail " << nth;
      EXPECT_TRUE(now == bytes || now == shrunk) << "fail " << nth << ", size " << size;
      ExpectEveryPageOwnedOnce(*fs);
    }
  }
}

// ---- replacing one file by another ----

class ReplaceItemTest : public NothingLost {
 protected:
  void SetUp() override {
    auto fs = TSingleFileSystem::Create(Name, ModeCreate);
    ASSERT_TRUE(fs->ForceDirectories("\\a"));
    ASSERT_TRUE(PutFile(*fs, "\\a\\doc", OldBytes));
    ASSERT_TRUE(PutFile(*fs, "\\a\\doc.new", NewBytes, "secret"));
  }
  const std::vector<uint8_t> OldBytes = Pattern(static_cast<size_t>(7 * kDataSize + 5), 5);
  const std::vector<uint8_t> NewBytes = Pattern(static_cast<size_t>(4 * kDataSize + 9), 6);
};

TEST_F(ReplaceItemTest, TargetTakesTheNewContentAndTheOldPagesAreFreed) {
  auto fs = Open();
  TDIRItem before;
  fs->DIRManager().ReadItem(fs->DIRManager().FindItem("\\a\\doc"), before);
  TIntegerArray* maps = nullptr;
  TIntegerArray* data = nullptr;
  fs->PageMaps().GetMaps(before, maps, data);
  std::vector<int32_t> oldPages(maps->Items().begin(), maps->Items().end());
  oldPages.insert(oldPages.end(), data->Items().begin(), data->Items().end());

  ASSERT_TRUE(fs->ReplaceItem("\\a\\doc.new", "\\a\\doc"));
  EXPECT_FALSE(fs->FileExists("\\a\\doc.new"));
  EXPECT_EQ(GetFile(*fs, "\\a\\doc", nullptr, "secret"), NewBytes);  // its password came along
  for (int32_t p : oldPages) EXPECT_TRUE(fs->FreeSpace().PageIsFree(p)) << p;
  ExpectEveryPageOwnedOnce(*fs);
  fs.reset();
  auto again = Open();
  EXPECT_EQ(GetFile(*again, "\\a\\doc", nullptr, "secret"), NewBytes);
  ExpectEveryPageOwnedOnce(*again);
}

TEST_F(ReplaceItemTest, RefusalsChangeNothing) {
  auto fs = Open();
  ASSERT_TRUE(fs->ForceDirectories("\\d"));
  const int32_t open = fs->OpenFile("\\a\\doc", ModeReadOnly);
  struct Case {
    const char* Source;
    const char* Target;
    int32_t Code;
  } const cases[] = {
      {"\\a\\doc.new", "\\a\\doc", sfsFileInUse},  // the target is open
      {"\\a\\doc", "\\a\\doc.new", sfsFileInUse},  // the source is open
      {"\\a\\missing", "\\a\\doc.new", sfsBadRename},
      {"\\a\\doc.new", "\\a\\doc.new", sfsBadRename},
      {"\\a\\doc.new", "\\d", sfsBadRename},  // a folder is no file to replace
      {"\\d", "\\a\\doc.new", sfsBadRename},
      {"\\a\\doc.new", "\\", sfsBadRename},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(fs->ReplaceItem(c.Source, c.Target)) << c.Source << " " << c.Target;
    EXPECT_EQ(fs->LastError, c.Code) << c.Source << " " << c.Target;
  }
  fs->CloseFile(open);
  EXPECT_EQ(GetFile(*fs, "\\a\\doc"), OldBytes);
  EXPECT_EQ(GetFile(*fs, "\\a\\doc.new", nullptr, "secret"), NewBytes);
  EXPECT_TRUE(fs->DirectoryExists("\\d"));
  fs.reset();
  auto readOnly = Open(ModeReadOnly);
  EXPECT_FALSE(readOnly->ReplaceItem("\\a\\doc.new", "\\a\\doc"));
  EXPECT_EQ(readOnly->LastError, sfsBadRename);
}

TEST_F(ReplaceItemTest, MissingTargetIsAMove) {
  auto fs = Open();
  ASSERT_TRUE(fs->ReplaceItem("\\a\\doc.new", "\\a\\fresh"));
  EXPECT_FALSE(fs->FileExists("\\a\\doc.new"));
  EXPECT_EQ(GetFile(*fs, "\\a\\fresh", nullptr, "secret"), NewBytes);
  EXPECT_EQ(GetFile(*fs, "\\a\\doc"), OldBytes);
}

// A crash after any number of writes of the move: the name shows the old or
// the new content whole, the container opens, no page has two owners, and a
// repair leaves a container that holds the same.
TEST_F(ReplaceItemTest, CrashAtEveryWriteShowsTheOldOrTheNewContent) {
  const std::vector<uint8_t> pristine = FileBytes(Name);
  int writesOfTheMove = 0;
  {
    TFakeFileSystem count;
    bool armed = false;
    count.Fault = [&](TFakeFileSystem::TOp op, const AnsiString&) {
      if (armed && op == TFakeFileSystem::TOp::Write) ++writesOfTheMove;
      return 0;
    };
    os::TScopedService<os::IFileSystem> scope(count);
    auto fs = Open();
    armed = true;
    ASSERT_TRUE(fs->ReplaceItem("\\a\\doc.new", "\\a\\doc"));
    armed = false;
  }
  ASSERT_GE(writesOfTheMove, 2);

  bool sawNew = false;
  for (int survive = 0; survive <= writesOfTheMove; ++survive) {
    WriteFileBytes(Name, pristine);
    {
      // Every host write from number survive + 1 on is lost, as in a crash.
      TFakeFileSystem disk;
      int writes = 0;
      bool armed = false;
      disk.Fault = [&](TFakeFileSystem::TOp op, const AnsiString&) {
        if (!armed) return 0;
        if (op == TFakeFileSystem::TOp::Write && ++writes > survive) armed = false;
        return armed ? 0 : EIO;
      };
      os::TScopedService<os::IFileSystem> scope(disk);
      auto fs = Open();
      armed = true;
      try {
        fs->ReplaceItem("\\a\\doc.new", "\\a\\doc");
      } catch (const Exception&) {
      }
      try {
        fs.reset();
      } catch (const Exception&) {
      }
    }
    auto fs = Open();
    bool ok = false;
    std::vector<uint8_t> shown = GetFile(*fs, "\\a\\doc", &ok, "secret");
    if (shown != NewBytes) shown = GetFile(*fs, "\\a\\doc", &ok);
    ASSERT_TRUE(ok) << "after " << survive << " writes";
    const bool isNew = shown == NewBytes;
    EXPECT_TRUE(isNew || shown == OldBytes) << "after " << survive << " writes";
    EXPECT_FALSE(sawNew && !isNew) << "the old content came back after " << survive << " writes";
    sawNew = sawNew || isNew;
    ExpectEveryPageOwnedOnce(*fs);

    AnsiString report;
    ASSERT_TRUE(fs->RepairFile(report, false, false, {}, {}, {})) << report;
    EXPECT_EQ(GetFile(*fs, "\\a\\doc", nullptr, isNew ? "secret" : ""),
              isNew ? NewBytes : OldBytes);
    ExpectEveryPageOwnedOnce(*fs);
  }
  EXPECT_TRUE(sawNew);
}

}  // namespace
}  // namespace zk
