// A container whose last extent reaches past its PageCount (a growth that
// stopped at the highest page taken, as after a full disk): the pages of that
// extent that are in use stay in use. They are never handed out again, a
// free run below them never cuts them off the store, and they can be given
// back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "tests/engine/EngineTestSupport.h"

namespace zk {
namespace {

using testing::HeaderOnDisk;
using testing::kPartHeader;
using testing::ResealHeader;
using testing::TTempDir;

class FreeSpacePartialExtentTest : public ::testing::Test {
 protected:
  TTempDir Dir;
  std::string Name = Dir / "p.sfs";
  std::unique_ptr<TPageFileManager> PF;
  std::unique_ptr<TFreeSpaceManager> FS;

  void TearDown() override { Close(); }
  void Close() {
    FS.reset();
    PF.reset();
  }
  void Open() {
    PF = std::make_unique<TPageFileManager>(Name, 0x12, "", "", "", false, 4096, 8, -1);
    FS = std::make_unique<TFreeSpaceManager>(*PF);
  }
  std::vector<int32_t> Get(int32_t count) {
    TIntegerArray pages;
    EXPECT_TRUE(FS->GetPages(count, 1, false, pages));
    return {pages.Items().begin(), pages.Items().end()};
  }
  void Free(std::vector<int32_t> pages) {
    TIntegerArray list;
    for (int32_t p : pages) list.Add(p);
    FS->FreePages(list);
  }
  void Write(int32_t p) {
    TPageBuffer page;
    PF->AllocPageBuffer(page);
    std::fill(page.Data, page.Data + PF->PageDataSize(), static_cast<uint8_t>(p));
    ASSERT_TRUE(PF->WritePage(page, p));
  }
  bool Holds(int32_t p) {
    TPageBuffer page;
    PF->AllocPageBuffer(page);
    if (!PF->ReadPage(page, p)) return false;
    return std::all_of(page.Data, page.Data + PF->PageDataSize(),
                       [p](uint8_t b) { return b == static_cast<uint8_t>(p); });
  }

  // Pages 4 to 12 in use and written; extent 1 (pages 9 to 16) is mixed, and
  // the header's PageCount ends the store after page 12.
  void MakePartialExtent() {
    PF = std::make_unique<TPageFileManager>(Name, fmCreateNew, "", "", "", false, 4096, 8, -1);
    FS = std::make_unique<TFreeSpaceManager>(*PF);
    ASSERT_EQ(Get(9), (std::vector<int32_t>{4, 5, 6, 7, 8, 9, 10, 11, 12}));
    for (int32_t p = 4; p <= 12; ++p) Write(p);
    Close();
    TSFSFileHeader h = HeaderOnDisk(Name);
    ASSERT_EQ(+h.PageCount, 17);
    h.PageCount = 13;
    ResealHeader(Name, h);
    std::filesystem::resize_file(Name, kPartHeader + 13 * 4096);
    Open();
  }
};

TEST_F(FreeSpacePartialExtentTest, PagesInUseAreNotHandedOutAgain) {
  MakePartialExtent();
  const auto got = Get(6);
  for (int32_t p : got) EXPECT_TRUE(p < 4 || p > 12) << p;
  for (int32_t p = 4; p <= 12; ++p) EXPECT_TRUE(Holds(p)) << p;
  // The free pages of the partly stored extent come first.
  EXPECT_EQ(got.front(), 13);
  // The same on the next open: the bits went to the disk as they are.
  Close();
  Open();
  for (int32_t p = 4; p <= 12; ++p) EXPECT_FALSE(FS->PageIsFree(p)) << p;
  for (int32_t p : got) EXPECT_FALSE(FS->PageIsFree(p)) << p;
}

TEST_F(FreeSpacePartialExtentTest, FreeingBelowThemKeepsThemInTheStore) {
  MakePartialExtent();
  Free({8});
  EXPECT_TRUE(FS->PageIsFree(8));
  EXPECT_GE(PF->HugeFile().GetSize(), 13 * 4096);
  for (int32_t p = 9; p <= 12; ++p) EXPECT_TRUE(Holds(p)) << p;
}

TEST_F(FreeSpacePartialExtentTest, TheyCanBeGivenBack) {
  MakePartialExtent();
  Free({12, 11});
  EXPECT_TRUE(FS->PageIsFree(11));
  EXPECT_TRUE(FS->PageIsFree(12));
  // The freed run at the top is cut off; the pages below stay.
  EXPECT_EQ(PF->HugeFile().GetSize(), 11 * 4096);
  for (int32_t p = 4; p <= 10; ++p) EXPECT_TRUE(Holds(p)) << p;
}

}  // namespace
}  // namespace zk
