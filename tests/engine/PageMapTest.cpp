// File page maps: sizes and map pages, growing and shrinking, the byte range
// to page list, the caches, failures that must leave nothing behind, and
// damaged maps.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "container/engine/PageFileManager.h"
#include "platform/os/Service.h"
#include "platform/os/testing/FakeFileSystem.h"
#include "tests/engine/EngineTestSupport.h"

namespace zk {
namespace {

using testing::kPartHeader;
using testing::MessageOf;
using testing::PatchValue;
using testing::Pattern;
using testing::TEngine;
using testing::TTempDir;

// The one message that GetMaps raises for every damaged chain, entry or record in the DamagedMap
// tests below.
constexpr const char* kInvalidChain =
    "TUserFilePageMapManager.GetMaps - Invalid page No in map chain.";

// Which of pages 1 .. Below - 1 the free-space maps hold free.
std::vector<int> FreeBits(const TEngine& e, int32_t Below) {
  std::vector<int> v;
  for (int32_t p = 1; p < Below; ++p) v.push_back(e.FreeSpace->PageIsFree(p));
  return v;
}
// The free pages with the counts and the container's length.
std::vector<int> FreeMapOf(const TEngine& e) {
  // Every page below PageCount is listed, so pages added or cut off show up as well as changed
  // free bits.
  std::vector<int> v = FreeBits(e, e.PageFile->Header.PageCount);
  v.push_back(e.FreeSpace->FreeExtentCount());
  v.push_back(e.FreeSpace->MixedExtentCount());
  v.push_back(+e.PageFile->Header.PageCount);
  return v;
}

TDIRItem NewFile(TEngine& e, const AnsiString& path, int32_t* item = nullptr) {
  // The three empty strings are the same in every call here; a negative index fails the test but
  // still goes on to ReadItem.
  const int32_t n = e.Dir->CreateFileItem(path, "", "", "");
  EXPECT_GE(n, 0);
  if (item) *item = n;
  TDIRItem rec;
  e.Dir->ReadItem(n, rec);
  return rec;
}

class PageMap : public ::testing::Test {
 protected:
  void SetUp() override {
    Path = Dir / "m.sfs";
    E = TEngine::Create(Path);
  }
  // Counts the data page entries loaded from the file's map chain. The result depends on rec.Size,
  // so callers update Size after each resize.
  int32_t DataPages(TDIRItem& rec) {
    TIntegerArray* maps;
    TIntegerArray* data;
    E.Maps->GetMaps(rec, maps, data);
    return data->ItemCount();
  }
  int32_t MapPages(TDIRItem& rec) {
    TIntegerArray* maps;
    TIntegerArray* data;
    E.Maps->GetMaps(rec, maps, data);
    return maps->ItemCount();
  }
  // Map pages are read on disk while the engine holds the file.
  testing::TSharedFileSystem Shared;
  TTempDir Dir;
  std::string Path;
  TEngine E;
};

TEST_F(PageMap, SizesAndMapPages) {
  // 1016 entries of 4 bytes fill the 4064-byte data area of a map page.
  EXPECT_EQ(E.Maps->EntriesPerMapPage(), 1016);
  // Page counts round up by 4064-byte data areas: 4065 bytes need 2 pages. Negative sizes give 0,
  // and a size too large is capped at INT32_MAX.
  EXPECT_EQ(E.Maps->PageCountForSize(0), 0);
  EXPECT_EQ(E.Maps->PageCountForSize(4064), 1);
  EXPECT_EQ(E.Maps->PageCountForSize(4065), 2);
  EXPECT_EQ(E.Maps->PageCountForSize(-5), 0);
  EXPECT_EQ(E.Maps->PageCountForSize(INT64_MAX), INT32_MAX);

  TDIRItem a = NewFile(E, "\\a");
  ASSERT_TRUE(E.Maps->SetFileSize(a, true, 4064));
  a.Size = 4064;
  EXPECT_EQ(DataPages(a), 1);
  EXPECT_EQ(MapPages(a), 1);
  TDIRItem b = NewFile(E, "\\b");
  ASSERT_TRUE(E.Maps->SetFileSize(b, true, 4065));
  b.Size = 4065;
  EXPECT_EQ(DataPages(b), 2);

  TDIRItem c = NewFile(E, "\\c");
  // 1017 pages is one more than a single map page holds, so a second map page is linked after the
  // first.
  ASSERT_TRUE(E.Maps->AppendPages(c, 1017, false));
  c.Size = int64_t{1017} * 4064;
  TIntegerArray* maps;
  TIntegerArray* data;
  E.Maps->GetMaps(c, maps, data);
  ASSERT_EQ(maps->ItemCount(), 2);
  ASSERT_EQ(data->ItemCount(), 1017);
  EXPECT_EQ((*maps)[0], c.FirstMapPageNo);
  const TPageHeader first = testing::PageHeaderOnDisk(Path, (*maps)[0], 4096);
  const TPageHeader second = testing::PageHeaderOnDisk(Path, (*maps)[1], 4096);
  EXPECT_EQ(+(first.PageType), ptFileMap);
  EXPECT_EQ(+(first.NextPageNo), (*maps)[1]);
  EXPECT_EQ(+(second.NextPageNo), -1);
  int32_t entry;
  // The first entry of the second map page sits right after its 32-byte page header and holds data
  // page 1016, the last one.
  const auto bytes = testing::ReadLogical(Path, int64_t{(*maps)[1]} * 4096 + 32, 8);
  std::memcpy(&entry, bytes.data(), 4);
  EXPECT_EQ(entry, (*data)[1016]);
  // The file outgrew one extent: its pages came in whole extents, in order.
  for (int32_t i = 1; i < 1017; ++i) EXPECT_EQ((*data)[i], (*data)[i - 1] + 1) << i;
}

TEST_F(PageMap, SizeZeroFreesEverything) {
  TDIRItem f = NewFile(E, "\\f");
  const int32_t pages = E.PageFile->Header.PageCount;
  const auto before = FreeBits(E, pages);
  // Three data pages and their map page are taken from the free-space maps; size 0 must give all
  // of them back.
  ASSERT_TRUE(E.Maps->SetFileSize(f, true, 3 * 4064));
  f.Size = 3 * 4064;
  EXPECT_NE(+(f.FirstMapPageNo), -1);
  ASSERT_TRUE(E.Maps->SetFileSize(f, true, 0));
  f.Size = 0;
  EXPECT_EQ(+(f.FirstMapPageNo), -1);
  // A file cut to size 0 is also dropped from the map cache.
  EXPECT_EQ(E.Maps->CachedFileCount(), 0);
  EXPECT_EQ(FreeBits(E, pages), before);
  // One byte is enough to create a new map page and one data page.
  ASSERT_TRUE(E.Maps->SetFileSize(f, true, 1));
  f.Size = 1;
  EXPECT_NE(+(f.FirstMapPageNo), -1);
  EXPECT_EQ(DataPages(f), 1);
  EXPECT_EQ(MapPages(f), 1);
}

TEST_F(PageMap, GrowingWithinAPageAllocatesNothing) {
  TDIRItem f = NewFile(E, "\\f");
  ASSERT_TRUE(E.Maps->SetFileSize(f, true, 100));
  f.Size = 100;
  const auto before = FreeMapOf(E);
  // 100 and 200 bytes both fit in the first 4064-byte page, so the free maps, the counts and the
  // page count must all stay the same.
  ASSERT_TRUE(E.Maps->SetFileSize(f, true, 200));
  EXPECT_EQ(FreeMapOf(E), before);
  EXPECT_EQ(DataPages(f), 1);
}

TEST_F(PageMap, ShrinkingKeepsTheFrontAndFreesTheRest) {
  TDIRItem f = NewFile(E, "\\f");
  // 1020 pages need two map pages. Shrinking to 10 pages keeps only the first map page, and its
  // NextPageNo must become -1.
  ASSERT_TRUE(E.Maps->AppendPages(f, 1020, true));
  f.Size = int64_t{1020} * 4064;
  TIntegerArray* maps;
  TIntegerArray* data;
  E.Maps->GetMaps(f, maps, data);
  const int32_t keep0 = (*data)[0], freed = (*data)[1019], map1 = (*maps)[1];
  ASSERT_TRUE(E.Maps->SetFileSize(f, true, 10 * 4064));
  f.Size = 10 * 4064;
  E.Maps->GetMaps(f, maps, data);
  EXPECT_EQ(maps->ItemCount(), 1);
  EXPECT_EQ(data->ItemCount(), 10);
  EXPECT_EQ((*data)[0], keep0);
  EXPECT_TRUE(E.FreeSpace->PageIsFree(map1));
  EXPECT_EQ(+(testing::PageHeaderOnDisk(Path, (*maps)[0], 4096).NextPageNo), -1);
  // The freed run was the top of the store: it is cut off.
  EXPECT_LT(E.PageFile->HugeFile().GetSize(), int64_t{freed} * 4096);
}

TEST_F(PageMap, DataPagesOfAByteRange) {
  TDIRItem f = NewFile(E, "\\f");
  TIntegerArray pages;
  // The size comes before the offset. With the flag true, the file grows to cover the range.
  ASSERT_TRUE(E.Maps->GetDataPages(f, true, pages, 3 * 4064, 0));
  f.Size = 3 * 4064;
  EXPECT_EQ(pages.ItemCount(), 3);
  // Bytes 4060 to 4069 cross the first page boundary at 4064, so they touch 2 pages; bytes 4060 to
  // 4063 touch only 1.
  ASSERT_TRUE(E.Maps->GetDataPages(f, false, pages, 10, 4060));
  EXPECT_EQ(pages.ItemCount(), 2);
  ASSERT_TRUE(E.Maps->GetDataPages(f, false, pages, 4, 4060));
  EXPECT_EQ(pages.ItemCount(), 1);
  ASSERT_TRUE(E.Maps->GetDataPages(f, false, pages, 0, 4060));
  EXPECT_EQ(pages.ItemCount(), 0);
  // A range past the end gives the pages there are; nothing before the start.
  ASSERT_TRUE(E.Maps->GetDataPages(f, false, pages, 100000, 4064));
  EXPECT_EQ(pages.ItemCount(), 2);
  ASSERT_TRUE(E.Maps->GetDataPages(f, false, pages, 10, -20));
  EXPECT_EQ(pages.ItemCount(), 0);
  TDIRItem g = NewFile(E, "\\g");
  // A file with no map gives an empty list, and with the flag false no map is created for it.
  ASSERT_TRUE(E.Maps->GetDataPages(g, false, pages, 10, 0));
  EXPECT_EQ(pages.ItemCount(), 0);
  EXPECT_EQ(+(g.FirstMapPageNo), -1);
}

TEST_F(PageMap, BadArguments) {
  TDIRItem f = NewFile(E, "\\f");
  EXPECT_EQ(MessageOf([&] { E.Maps->AppendPages(f, 0, false); }),
            "TUserFilePageMapManager.AppendPages - PageCount <= 0.");
  EXPECT_EQ(MessageOf([&] { E.Maps->DeletePagesFromEOF(f, 1); }),
            "TUserFilePageMapManager.DeletePagesFromEOF - File map not exists.");
  TIntegerArray* maps;
  TIntegerArray* data;
  EXPECT_EQ(MessageOf([&] { E.Maps->GetMaps(f, maps, data); }),
            "TUserFilePageMapManager.GetMaps - Invalid parameter FileRec.FirstMapPageNo");
  // More pages than a container can count: no space.
  EXPECT_FALSE(E.Maps->SetFileSize(f, true, INT64_MAX));
  EXPECT_EQ(E.Maps->LastError, -17);
}

TEST(PageMapMany, ThreeHundredNewFilesInOneOpenContainer) {
  TTempDir dir;
  const std::string path = dir / "many.sfs";
  auto e = TEngine::Create(path);
  for (uint32_t i = 0; i < 300; ++i) {
    // Sizes of 100, 4164 and 8228 bytes give 1, 2 and 3 data pages in turn.
    ASSERT_GE(e.WriteFile("\\f" + IntToStr(i), Pattern(100 + (i % 3) * 4064, i)), 0) << i;
    // The cache may go one file over MaxCachedFiles while 300 files pass through it.
    ASSERT_LE(e.Maps->CachedFileCount(), TUserFilePageMapManager::MaxCachedFiles + 1);
  }
  for (uint32_t i = 0; i < 300; ++i)
    ASSERT_EQ(e.ReadFile("\\f" + IntToStr(i)), Pattern(100 + (i % 3) * 4064, i)) << i;
  e.Close();
  e = TEngine::Open(path);
  for (uint32_t i = 0; i < 300; ++i)
    ASSERT_EQ(e.ReadFile("\\f" + IntToStr(i)), Pattern(100 + (i % 3) * 4064, i)) << i;
}

// Growth refused by the disk: nothing of the failed call stays.
TEST(PageMapFull, RefusedGrowthLeavesNothingBehind) {
  TTempDir dir;
  const std::string path = dir / "full.sfs";
  os::testing::TFakeFileSystem fs;
  os::TScopedService<os::IFileSystem> scoped(fs);
  auto e = TEngine::Create(path);
  TDIRItem old = NewFile(e, "\\old");
  ASSERT_TRUE(e.Maps->AppendPages(old, 3, true));
  old.Size = 3 * 4064;
  TDIRItem fresh = NewFile(e, "\\fresh");
  // The disk limit is set at the current store size, so any new page is refused.
  fs.SizeLimit = kPartHeader + e.PageFile->HugeFile().GetSize();
  const auto before = FreeMapOf(e);
  // The cache count is taken before the failing calls; a failed new map must not add an entry.
  const int32_t cached = e.Maps->CachedFileCount();

  // A new map: no cache entry, no FirstMapPageNo.
  EXPECT_FALSE(e.Maps->AppendPages(fresh, 40, true));
  EXPECT_EQ(e.Maps->LastError, -17);
  EXPECT_EQ(+(fresh.FirstMapPageNo), -1);
  EXPECT_EQ(e.Maps->CachedFileCount(), cached);
  EXPECT_EQ(FreeMapOf(e), before);
  // An existing map: its lists and map pages as before.
  EXPECT_FALSE(e.Maps->AppendPages(old, 2000, true));
  EXPECT_EQ(FreeMapOf(e), before);
  TIntegerArray* maps;
  TIntegerArray* data;
  e.Maps->GetMaps(old, maps, data);
  EXPECT_EQ(maps->ItemCount(), 1);
  EXPECT_EQ(data->ItemCount(), 3);
}

// Counts the file writes a step makes on a container made by Make, so that a
// twin container can have exactly one of them fail.
template <class FMake, class FStep>
int CountWrites(os::testing::TFakeFileSystem& fs, const std::string& path, FMake make, FStep step) {
  // Make runs before the calls are cleared, so only the writes of the step are counted.
  TEngine e = make(path);
  fs.Calls.clear();
  step(e);
  return fs.Calls[os::testing::TFakeFileSystem::TOp::Write];
}

// The last write of each step is the map page: on the plain path its data
// after its header (-10), else the whole page in one transfer (-8).
TEST(PageMapFailedWrite, MapPageOfANewMap) {
  TTempDir dir;
  os::testing::TFakeFileSystem fs;
  os::TScopedService<os::IFileSystem> scoped(fs);
  auto make = [](const std::string& p) {
    auto e = TEngine::Create(p);
    EXPECT_GE(e.WriteFile("\\first", Pattern(9000, 1)), 0);
    EXPECT_GE(e.Dir->CreateFileItem("\\new", "", "", ""), 0);
    return e;
  };
  auto step = [](TEngine& e) {
    TDIRItem rec;
    e.Dir->ReadItem(e.Dir->FindItem("\\new"), rec);
    return e.Maps->AppendPages(rec, 3, false);
  };
  for (bool plain : {true, false}) {
    SCOPED_TRACE(plain ? "plain" : "gathered");
    TPlainTransfers path(plain);
    const std::string suffix = plain ? "p" : "g";
    // The twin runs the same step with no fault, which gives the number of writes; failing that
    // numbered write in the real container fails the step's last write.
    const int writes = CountWrites(fs, dir / ("twin" + suffix + ".sfs"), make, step);
    ASSERT_GT(writes, 2);
    TEngine e = make(dir / ("real" + suffix + ".sfs"));
    const int32_t pages = e.PageFile->Header.PageCount;
    const auto before = FreeBits(e, pages);
    TDIRItem rec;
    e.Dir->ReadItem(e.Dir->FindItem("\\new"), rec);
    int n = 0;
    // The fault matches only the n-th write after it is set, so the writes of make are never
    // counted.
    fs.Fault = [&](os::testing::TFakeFileSystem::TOp op, const AnsiString&) {
      return op == os::testing::TFakeFileSystem::TOp::Write && ++n == writes ? EIO : 0;
    };
    EXPECT_FALSE(e.Maps->AppendPages(rec, 3, false));
    fs.Fault = nullptr;
    EXPECT_EQ(e.Maps->LastError, plain ? -10 : -8);
    EXPECT_EQ(+(rec.FirstMapPageNo), -1);
    EXPECT_EQ(FreeBits(e, pages), before);
    // The failed file must not stay in the cache, and the file written earlier must still read
    // back unchanged.
    EXPECT_EQ(e.Maps->CachedFileCount(), 1);  // "\first" only
    EXPECT_EQ(e.ReadFile("\\first"), Pattern(9000, 1));
  }
}

TEST(PageMapFailedWrite, NewMapPageOfAnExistingMapAndEmptyDataPage) {
  TTempDir dir;
  os::testing::TFakeFileSystem fs;
  os::TScopedService<os::IFileSystem> scoped(fs);
  testing::TSharedFileSystem shared;  // pages are read on disk while the engine holds the file
  // 544-byte pages: 128 entries per map page.
  auto make = [](const std::string& p) {
    auto e = TEngine::Create(p, "", 544, 8);
    // 100 * 512 bytes fill 100 data pages of 512 bytes: 100 of the 128 entries of one map page.
    // Adding 50 more needs a second map page.
    EXPECT_GE(e.WriteFile("\\f", Pattern(100 * 512, 2)), 0);
    return e;
  };
  for (auto [saveNow, plain] : {std::pair{false, true}, std::pair{true, true},
                                std::pair{false, false}, std::pair{true, false}}) {
    SCOPED_TRACE(plain ? "plain" : "gathered");
    TPlainTransfers path(plain);
    auto step = [saveNow](TEngine& e) {
      TDIRItem rec;
      e.Dir->ReadItem(0, rec);
      return e.Maps->AppendPages(rec, 50, saveNow);
    };
    const std::string suffix = IntToStr(saveNow) + (plain ? "p" : "g");
    const std::string twin = dir / ("twin" + suffix + ".sfs");
    const std::string real = dir / ("real" + suffix + ".sfs");
    // Each flag and transfer pair uses its own twin and real files, so the counts from earlier
    // pairs cannot carry over.
    const int writes = CountWrites(fs, twin, make, step);
    {
      TEngine e = make(real);
      const int32_t pages = e.PageFile->Header.PageCount;
      const auto before = FreeBits(e, pages);
      TDIRItem rec;
      e.Dir->ReadItem(0, rec);
      int n = 0;
      // Only writes to the real container's path count, so writes to any other file do not move
      // the counter.
      fs.Fault = [&](os::testing::TFakeFileSystem::TOp op, const AnsiString& p) {
        return op == os::testing::TFakeFileSystem::TOp::Write && p == real && ++n == writes ? EIO
                                                                                            : 0;
      };
      EXPECT_FALSE(e.Maps->AppendPages(rec, 50, saveNow)) << saveNow;
      fs.Fault = nullptr;
      EXPECT_EQ(e.Maps->LastError, plain ? -10 : -8);
      TIntegerArray* maps;
      TIntegerArray* data;
      e.Maps->GetMaps(rec, maps, data);
      // After the failure the map is as it was: one map page with 100 entries, and its chain still
      // ends there.
      EXPECT_EQ(maps->ItemCount(), 1);
      EXPECT_EQ(data->ItemCount(), 100);
      EXPECT_EQ(+(testing::PageHeaderOnDisk(real, (*maps)[0], 544).NextPageNo), -1);
      EXPECT_EQ(FreeBits(e, pages), before);
    }
    // Reopening from disk shows that the failed step left the file's content readable.
    auto reopened = TEngine::Open(real, "", 544);
    EXPECT_EQ(reopened.ReadFile("\\f"), Pattern(100 * 512, 2));
  }
}

// Damaged maps made from a sound one.
class DamagedMap : public ::testing::Test {
 protected:
  void SetUp() override {
    Path = Dir / "dm.sfs";
    auto e = TEngine::Create(Path);
    ASSERT_GE(e.WriteFile("\\small", Pattern(3 * 4064, 5)), 0);
    TDIRItem big = NewFile(e, "\\big", &BigItem);
    ASSERT_TRUE(e.Maps->AppendPages(big, 1017, false));
    big.Size = int64_t{1017} * 4064;
    e.Dir->WriteItem(BigItem, big);
    TIntegerArray* maps;
    TIntegerArray* data;
    e.Maps->GetMaps(big, maps, data);
    FirstMap = (*maps)[0];
    SecondMap = (*maps)[1];
    TDIRItem small;
    e.Dir->ReadItem(0, small);
    SmallMap = small.FirstMapPageNo;
  }
  // Opening the container and loading both files' maps; MessageOf returns an empty string when
  // nothing throws.
  std::string Open() {
    return MessageOf([&] {
      auto e = TEngine::Open(Path);
      for (const char* name : {"\\small", "\\big"}) {
        TDIRItem rec;
        e.Dir->ReadItem(e.Dir->FindItem(name), rec);
        TIntegerArray* maps;
        TIntegerArray* data;
        e.Maps->GetMaps(rec, maps, data);
      }
    });
  }
  // Byte position of entry k of a map page: after the 32-byte page header, at 4 bytes per entry.
  int64_t Entry(int32_t mapPage, int32_t k) const { return int64_t{mapPage} * 4096 + 32 + 4 * k; }
  TTempDir Dir;
  std::string Path;
  int32_t BigItem = 0, FirstMap = 0, SecondMap = 0, SmallMap = 0;
};

TEST_F(DamagedMap, SoundMapsLoad) {
  EXPECT_EQ(Open(), "");
}

TEST_F(DamagedMap, ChainThatEndsEarly) {
  // NextPageNo sits at offset 0 of the page header. Ending the chain after the first map page
  // leaves too few entries for 1017 pages.
  PatchValue<int32_t>(Path, int64_t{FirstMap} * 4096, -1);
  EXPECT_EQ(Open(), kInvalidChain);
}

TEST_F(DamagedMap, ChainToBadPages) {
  // Each of these targets is refused as a next map page: page 0 is the header, pages 1 to 3 are
  // maps, FirstMap links to itself, and 1 << 30 lies far past the end.
  for (int32_t next : {0, 1, 2, 3, FirstMap, 1 << 30}) {
    PatchValue<int32_t>(Path, int64_t{FirstMap} * 4096, next);
    EXPECT_EQ(Open(), kInvalidChain) << next;
  }
}

TEST_F(DamagedMap, BadEntries) {
  const auto original = testing::ReadLogical(Path, Entry(SmallMap, 0), 12);
  int32_t second;
  std::memcpy(&second, original.data() + 4, 4);
  // The refused entries are: the header, -1, map pages 2 and 3, the map page that holds them, a
  // copy of the next entry (a duplicate page) and a page far past the end.
  for (int32_t entry : {0, -1, 2, 3, SmallMap, second, 1 << 30}) {
    PatchValue<int32_t>(Path, Entry(SmallMap, 0), entry);
    EXPECT_EQ(Open(), kInvalidChain) << entry;
  }
}

TEST_F(DamagedMap, FirstMapPageOfTheRecord) {
  // Record 0 starts the data area of page 4, with FirstMapPageNo at its start and Size 4 bytes
  // further on.
  const int64_t record = int64_t{4} * 4096 + 32;  // record 0, "\small"
  for (int32_t first : {0, 2, -7, 1 << 30}) {
    PatchValue<int32_t>(Path, record, first);
    EXPECT_EQ(Open(), kInvalidChain) << first;
  }
}

TEST_F(DamagedMap, UnreadableMapPage) {
  // An unknown encryption type in byte 9 of the second map page makes the page unreadable; that
  // raises its own message, not the chain message.
  PatchValue<uint8_t>(Path, int64_t{SecondMap} * 4096 + 9, 5);
  EXPECT_EQ(Open(), "TUserFilePageMapManager.GetMaps - Error on reading map page.");
}

TEST_F(DamagedMap, SizeBeyondAnyMap) {
  const int64_t record = int64_t{4} * 4096 + 32;
  // A size needing more pages than any map chain could list is refused as an invalid chain.
  PatchValue<int64_t>(Path, record + 4, INT64_MAX);
  EXPECT_EQ(Open(), kInvalidChain);
}

// A disk that refuses growth at the second PFS page: the container still
// opens and holds everything written before.
TEST(PageMapFull, DiskFullAtTheSecondPFSPage) {
  TTempDir dir;
  const std::string path = dir / "fill.sfs";
  os::testing::TFakeFileSystem fs;
  std::vector<std::pair<AnsiString, uint32_t>> written;
  {
    os::TScopedService<os::IFileSystem> scoped(fs);
    // The store can hold at most 4097 pages of 544 bytes, pages 0 to 4096. By the 4096-byte rule
    // (4064 * 8 + 1), the next page would be 512 * 8 + 1 = 4097, where the second PFS page goes.
    fs.SizeLimit = kPartHeader + 4097 * 544;
    auto e = TEngine::Create(path, "", 544, 8);
    ASSERT_TRUE(e.Dir->ForceDirectories("\\data\\more"));
    for (uint32_t i = 0;; ++i) {
      const AnsiString name = (i % 2 ? "\\data\\f" : "\\data\\more\\g") + IntToStr(i);
      const int32_t r = e.WriteFile(name, Pattern(700 + i % 900, i));
      if (r < 0) {
        // Growth can be refused as -1 or as the no-space code -17, depending on which step hits
        // the limit.
        EXPECT_TRUE(r == -1 || r == -17) << r;
        break;
      }
      written.emplace_back(name, i);
      // Stops the loop if the disk limit is never reached.
      ASSERT_LT(i, 10000u);
    }
    EXPECT_EQ(+(e.PageFile->Header.PageCount), 4097);
    EXPECT_EQ(+(e.PageFile->Header.PFSPageCount), 1);
  }
  EXPECT_GT(written.size(), 500u);
  auto e = TEngine::Open(path, "", 544);
  for (const auto& [name, i] : written) ASSERT_EQ(e.ReadFile(name), Pattern(700 + i % 900, i));
  // With room again the container grows on.
  EXPECT_GE(e.WriteFile("\\after", Pattern(5000, 7)), 0);
  EXPECT_EQ(e.ReadFile("\\after"), Pattern(5000, 7));
  // Outside the fake file system's limit, the next growth adds the second PFS page.
  EXPECT_EQ(+(e.PageFile->Header.PFSPageCount), 2);
}

}  // namespace
}  // namespace zk
