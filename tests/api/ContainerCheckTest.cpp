// CheckContainer over containers made by the engine: a sound one gives no
// problems and the counts of what it holds; each kind of damage, made at a
// known byte or record, gives its problem with the file's path or the page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "container/api/ContainerCheck.h"
#include "container/api/FileStream.h"
#include "container/api/SFSUserFileStream.h"
#include "container/api/SingleFileSystem.h"
#include "container/engine/DIRManager.h"
#include "container/engine/FreeSpaceManager.h"
#include "container/engine/UserFilePageMapManager.h"
#include "tests/api/ContainerTestSupport.h"

namespace zk {
namespace {

using testing::kDataSize;
using testing::kPartHeaderSize;
using testing::Pattern;
using testing::TContainerDir;

// The path is used both when writing the file in SetUp and when damaging it in the short-map case,
// so both stay in step.
const AnsiString kChinese = "\\doc\\\xD6\xD0\xCE\xC4.txt";  // a GBK name, as stored
// z.bin is the only file of the fixture written with method 2, and ZipBlocks is derived from this
// size.
constexpr size_t kZipSize = 100000;

// Each test starts from a closed container holding the folders \doc and \self and three files; the
// tests reopen it with the same page parameters through Open.
class ContainerCheckTest : public ::testing::Test {
 public:
  TContainerDir Dir;
  std::string Name = Dir / "doc.sfs";

  // SetUp is also called once per case by EachDamageGivesItsProblem, so the old file is removed
  // first and every case starts from undamaged bytes.
  void SetUp() override {
    std::filesystem::remove(Name);
    auto fs = TSingleFileSystem::CreateEx(Name, ModeCreate, false, {}, {}, {}, 0, 4096, 8, -1);
    ASSERT_TRUE(fs->ForceDirectories("\\doc"));
    ASSERT_TRUE(fs->ForceDirectories("\\self"));
    Write(*fs, kChinese, Pattern(700, 1), 0);
    Write(*fs, "\\raw.bin", Pattern(3 * kDataSize, 2), 0);
    Write(*fs, "\\z.bin", Pattern(kZipSize, 3), 2);
    // z is declared after fs, so it is destroyed first and the container closes only after the
    // stream has gone.
    TSFSFileStream z(fs.get(), "\\z.bin", ModeReadOnly);
    // This is ceiling division, which counts a partial last block as a whole one; with a block
    // size of 65536, for example, 100000 bytes give (100000 + 65535) / 65536 = 2 blocks.
    ZipBlocks = static_cast<int64_t>((kZipSize + z.Stream().Header().BlockSize - 1) /
                                     z.Stream().Header().BlockSize);
  }

  // The stream is closed when out leaves scope, and the size is cast to int32_t, so the bytes must
  // fit in that range.
  static void Write(TSingleFileSystem& fs, const AnsiString& path,
                    const std::vector<uint8_t>& bytes, uint8_t method,
                    const AnsiString& password = {}) {
    TSFSFileStream out(&fs, path, ModeCreate, password, {}, {}, method);
    out.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  }

  // Open must pass the same page size and other parameters as SetUp's CreateEx.
  std::unique_ptr<TSingleFileSystem> Open(uint16_t mode = ModeReadOnly) {
    return TSingleFileSystem::CreateEx(Name, mode, false, {}, {}, {}, 0, 4096, 8, -1);
  }

  // Returns the page numbers of the file's data map in map order, so [1] is its second data page.
  static std::vector<int32_t> DataPages(TSingleFileSystem& fs, const AnsiString& path) {
    TDIRItem item;
    fs.DIRManager().ReadItem(fs.DIRManager().FindItem(path), item);
    TIntegerArray* maps = nullptr;
    TIntegerArray* data = nullptr;
    fs.PageMaps().GetMaps(item, maps, data);
    return {data->Items().begin(), data->Items().end()};
  }

  // Flips the byte at data offset Offset of page PageNo, behind the engine.
  void FlipPageByte(int32_t PageNo, int64_t Offset) {
    std::fstream file(Name, std::ios::binary | std::ios::in | std::ios::out);
    // The offset skips the part header and the first 32 bytes of the page; for page 5 and offset
    // 17 that is 280 + 20480 + 32 + 17 = 20809.
    const int64_t at = kPartHeaderSize + int64_t{PageNo} * 4096 + 32 + Offset;
    file.seekg(at);
    char c = 0;
    file.read(&c, 1);
    // Inverting the byte changes it whatever its value was.
    c = static_cast<char>(~c);
    file.seekp(at);
    file.write(&c, 1);
  }

  int64_t ZipBlocks = 0;
};

TEST_F(ContainerCheckTest, ASoundContainerHasNoProblemsAndCountsWhatItHolds) {
  auto fs = Open();
  const TContainerCheckReport report = CheckContainer(*fs, {});
  EXPECT_TRUE(report.Sound());
  EXPECT_TRUE(report.Problems.empty());
  EXPECT_TRUE(report.Unread.empty());
  EXPECT_EQ(report.Files, 3);
  EXPECT_EQ(report.Items, 5);  // two folders and three files
  // The files written with method 0 add no blocks, so only z.bin's blocks are counted.
  EXPECT_EQ(report.Blocks, ZipBlocks);
  // The directory and free-space map pages, and every map and data page of
  // each file.
  int32_t pages = fs->DIRManager().DIRPages().ItemCount() +
                  fs->FreeSpace().PFSPageMap().ItemCount() +
                  2 * fs->FreeSpace().GAMPageMap().ItemCount();
  for (const AnsiString& path : {kChinese, AnsiString("\\raw.bin"), AnsiString("\\z.bin")}) {
    TDIRItem item;
    fs->DIRManager().ReadItem(fs->DIRManager().FindItem(path), item);
    TIntegerArray* maps = nullptr;
    TIntegerArray* data = nullptr;
    fs->PageMaps().GetMaps(item, maps, data);
    // Each file adds both its map pages and its data pages to the expected total.
    pages += maps->ItemCount() + data->ItemCount();
  }
  EXPECT_EQ(report.Pages, pages);
}

TEST_F(ContainerCheckTest, EachDamageGivesItsProblem) {
  struct TCase {
    const char* Name;
    // Damages the closed container; returns the page expected in the
    // problem (-1 for none).
    std::function<int32_t(ContainerCheckTest&)> Damage;
    TCheckSubject Subject;
    TCheckProblemKind Kind;
    TCheckArea Area;
    AnsiString Path;
  };
  // Each case damages one subject and names the subject, kind, area, path and page that the first
  // reported problem must carry.
  const TCase cases[] = {
      {"a data page's check value",
       [](ContainerCheckTest& t) {
         int32_t page = 0;
         {
           auto fs = t.Open();
           // The inner scope closes the container before the fstream rewrites the file behind it.
           page = DataPages(*fs, "\\raw.bin")[1];
         }
         t.FlipPageByte(page, 17);
         return page;
       },
       TCheckSubject::File, TCheckProblemKind::PageCheckValue, TCheckArea::Data, "\\raw.bin"},
      {"a map shorter than the directory's size",
       [](ContainerCheckTest& t) {
         auto fs = t.Open(ModeReadWrite);
         TDIRManager& dir = fs->DIRManager();
         const int32_t no = dir.FindItem(kChinese);
         TDIRItem item;
         dir.ReadItem(no, item);
         // The stored size now claims ten pages of data, while the map still lists the pages of
         // 700 bytes; no single page is at fault, hence -1.
         item.Size = 10 * kDataSize;
         dir.WriteItem(no, item);
         // The container closes as fs leaves the lambda, which writes the changed item to disk.
         return -1;
       },
       TCheckSubject::File, TCheckProblemKind::PageMap, TCheckArea::Map, kChinese},
      {"a folder that names itself",
       [](ContainerCheckTest& t) {
         auto fs = t.Open(ModeReadWrite);
         TDIRManager& dir = fs->DIRManager();
         const int32_t no = dir.FindItem("\\self");
         TDIRItem item;
         dir.ReadItem(no, item);
         // A folder that is its own parent cannot be reached from the root, so its problem is
         // reported without an area and with the bare name.
         item.ParentID = no;
         dir.WriteItem(no, item);
         return -1;
       },
       TCheckSubject::Unreachable, TCheckProblemKind::NoFolder, TCheckArea::None, "self"},
      {"a block's check value",
       [](ContainerCheckTest& t) {
         // Through the raw stream, so the page check values stay right and
         // only the block's own check value tells.
         auto fs = t.Open(ModeReadWrite);
         TSFSUserFileStream raw(fs.get(), "\\z.bin", ModeReadWrite);
         // Byte 200 of z.bin's stored contents is changed, so the error can only show when its
         // block is checked.
         raw.Seek(200, 0);
         uint8_t b = 0;
         raw.ReadBuffer(&b, 1);
         b = static_cast<uint8_t>(~b);
         raw.Seek(200, 0);
         raw.WriteBuffer(&b, 1);
         return -1;
       },
       TCheckSubject::File, TCheckProblemKind::Content, TCheckArea::None, "\\z.bin"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();  // a fresh container for each case
    // The page returned by Damage is compared with PageNo below, and -1 stands for no page.
    const int32_t page = c.Damage(*this);
    auto fs = Open();
    const TContainerCheckReport report = CheckContainer(*fs, {});
    // The damage may show more than once (a short map also cuts the
    // contents short), but only at its own subject.
    ASSERT_FALSE(report.Problems.empty());
    for (const TCheckProblem& other : report.Problems)
      EXPECT_EQ(other.ItemNo, report.Problems[0].ItemNo);
    const TCheckProblem& p = report.Problems[0];
    EXPECT_EQ(p.Subject, c.Subject);
    EXPECT_EQ(p.Kind, c.Kind);
    EXPECT_EQ(p.Area, c.Area);
    EXPECT_EQ(p.Path, c.Path);
    EXPECT_EQ(p.PageNo, page);
    EXPECT_FALSE(p.Message.empty());
    // Only file subjects carry a full path that FindItem can look up, so the folder case skips
    // this check.
    if (c.Subject == TCheckSubject::File) {
      EXPECT_EQ(p.ItemNo, fs->DIRManager().FindItem(c.Path));
    }
    // Damage never removes a file from the count.
    EXPECT_EQ(report.Files, 3);
  }
}

TEST_F(ContainerCheckTest, AFileWithItsOwnPasswordIsReadOnlyWithIt) {
  {
    auto fs = Open(ModeReadWrite);
    // The scope closes the container so that own.bin is on disk before the read-only open.
    Write(*fs, "\\own.bin", Pattern(5000, 4), 2, "fp");
  }
  auto fs = Open();
  // Cancelling every prompt leaves own.bin unreadable unless its password comes through the
  // options.
  fs->OnPassword = [](TSingleFileSystem&, const AnsiString&, AnsiString&, bool& Cancel) {
    Cancel = true;
  };
  const TContainerCheckReport without = CheckContainer(*fs, {});
  // A file that cannot be read is listed in Unread, not in Problems, so the report stays sound.
  EXPECT_TRUE(without.Sound());
  ASSERT_EQ(without.Unread.size(), 1u);
  EXPECT_EQ(without.Unread[0].Path, "\\own.bin");
  EXPECT_EQ(without.Blocks, ZipBlocks);

  TCheckOptions options;
  options.FilePassword = "fp";
  const TContainerCheckReport with = CheckContainer(*fs, options);
  EXPECT_TRUE(with.Sound());
  EXPECT_TRUE(with.Unread.empty());
  // Read with its password, own.bin adds one block, since its 5000 bytes fit in a single block.
  EXPECT_EQ(with.Blocks, ZipBlocks + 1);
}

}  // namespace
}  // namespace zk
