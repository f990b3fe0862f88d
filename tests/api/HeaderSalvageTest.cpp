// A container header torn by a power cut at the sector boundary (its bytes
// before file offset 512 from one save, the rest from another) is rebuilt by
// the repair from the part header and the pages, and every file comes back
// byte for byte; a header that cannot be rebuilt still fails with the old
// error and nothing of the file changes.
#include <gtest/gtest.h>

#include <map>

#include "container/api/SingleFileSystem.h"
#include "platform/rtl/Exception.h"
#include "tests/api/ContainerTestSupport.h"

namespace zk {
namespace {

using testing::FileBytes;
using testing::GetFile;
using testing::kPartHeaderSize;
using testing::Pattern;
using testing::PutFile;
using testing::TContainerDir;
using testing::WriteFileBytes;

constexpr size_t kSector = 512;
constexpr size_t kHeaderEnd = kPartHeaderSize + 438;
const char* const kCorrupted =
    "TSingleFileSystem.LoadHeader - Invalid SFS file, header is corrupted.";

class HeaderSalvageTest : public ::testing::Test {
 protected:
  TContainerDir Dir;
  std::string Name = Dir / "doc.sfs";
  // What each file holds, and the password of those with one of their own.
  std::map<AnsiString, std::vector<uint8_t>> Contents;
  std::map<AnsiString, AnsiString> FilePasswords;

  // Files First..Last-1: sizes from empty to several pages, every third one
  // in a folder, every fourth with a password of its own.
  void AddFiles(TSingleFileSystem& fs, int First, int Last) {
    for (int i = First; i < Last; ++i) {
      const AnsiString path = (i % 3 == 0 ? "\\f\\file" : "\\file") + IntToStr(i);
      if (i % 3 == 0) {
        ASSERT_TRUE(fs.ForceDirectories("\\f"));
      }
      const AnsiString own = i % 4 == 1 ? "own" + IntToStr(i) : AnsiString();
      std::vector<uint8_t> bytes = Pattern(static_cast<size_t>(i) * 1777 % 13000, 40 + i);
      ASSERT_TRUE(PutFile(fs, path, bytes, own));
      Contents[path] = bytes;
      if (!own.empty()) FilePasswords[path] = own;
    }
  }

  // Two saves of the container: with OlderFiles files (Older) and with 14
  // (Newer, more directory pages, data pages and items).
  void MakeVersions(const AnsiString& Password, std::vector<uint8_t>& Older,
                    std::vector<uint8_t>& Newer, int OlderFiles = 3) {
    {
      auto fs = TSingleFileSystem::Create(Name, ModeCreate, Password);
      AddFiles(*fs, 0, OlderFiles);
    }
    Older = FileBytes(Name);
    {
      auto fs = TSingleFileSystem::Create(Name, ModeReadWrite, Password);
      AddFiles(*fs, OlderFiles, 14);
    }
    Newer = FileBytes(Name);
  }

  void ExpectEveryFile(const AnsiString& Password) {
    auto fs = TSingleFileSystem::Create(Name, ModeReadOnly, Password);
    for (const auto& [path, bytes] : Contents) {
      SCOPED_TRACE(path);
      bool ok = false;
      const auto it = FilePasswords.find(path);
      const auto got =
          GetFile(*fs, path, &ok, it == FilePasswords.end() ? AnsiString() : it->second);
      EXPECT_TRUE(ok);
      EXPECT_EQ(got, bytes);
    }
  }
};

TEST_F(HeaderSalvageTest, TornHeaderIsRebuiltAndEveryFileKept) {
  struct TCase {
    const char* Name;
    AnsiString Password;
    bool NewFirstHalf;  // the save that reached the first sector
    int OlderFiles;
    std::vector<const char*> Rebuilt;
  };
  const std::vector<const char*> stale = {"PageCount", "DIRPageCount", "DIRItemCount"};
  const std::vector<const char*> fromEmpty = {"PageCount",    "GAMPageCount",   "PFSPageCount",
                                              "DIRPageCount", "FirstDIRPageNo", "DIRItemCount"};
  const std::vector<TCase> cases = {
      {"plain, counts stale", "", true, 3, stale},
      {"plain, counts current", "", false, 3, {}},
      {"plain, counts of the empty container", "", true, 0, fromEmpty},
      {"encrypted, counts stale", "secret", true, 3, stale},
      {"encrypted, counts current", "secret", false, 3, {}},
      {"encrypted, counts of the empty container", "secret", true, 0, fromEmpty},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Contents.clear();
    FilePasswords.clear();
    std::filesystem::remove(Name);
    std::vector<uint8_t> older, newer;
    MakeVersions(c.Password, older, newer, c.OlderFiles);
    ASSERT_GT(newer.size(), older.size());
    // The pages are the newer save's; the header is torn at offset 512.
    std::vector<uint8_t> torn = newer;
    const std::vector<uint8_t>& head = c.NewFirstHalf ? newer : older;
    const std::vector<uint8_t>& tail = c.NewFirstHalf ? older : newer;
    std::copy(head.begin() + kPartHeaderSize, head.begin() + kSector,
              torn.begin() + kPartHeaderSize);
    std::copy(tail.begin() + kSector, tail.begin() + kHeaderEnd, torn.begin() + kSector);
    WriteFileBytes(Name, torn);
    EXPECT_THROW(TSingleFileSystem::Create(Name, ModeReadOnly, c.Password), Exception);

    AnsiString report;
    ASSERT_TRUE(TSingleFileSystem::RepairFile(Name, c.Password, report, false)) << report;
    EXPECT_NE(report.find("Header field CheckValue rebuilt"), AnsiString::npos) << report;
    for (const char* field : c.Rebuilt) {
      EXPECT_NE(report.find(AnsiString("Header field ") + field + " rebuilt"), AnsiString::npos)
          << field << " in " << report;
    }
    ExpectEveryFile(c.Password);
  }
}

// Damage the salvage cannot undo: the file stays as it was and the repair
// fails with the error of the open.
TEST_F(HeaderSalvageTest, HeaderBeyondSalvageFailsWithTheOldErrorAndChangesNothing) {
  struct TCase {
    const char* Name;
    size_t Offset;  // logical header offset of the damage
    std::vector<uint8_t> Bytes;
    AnsiString Password;
  };
  const std::vector<TCase> cases = {
      {"page size garbage", 230, {0x37, 0x13, 0x00, 0x00}, ""},
      {"page size not dividing the store", 230, {0xA0, 0x0F, 0x00, 0x00}, ""},
      {"extent size garbage", 234, {0xFF, 0xFF, 0xFF, 0x7F}, ""},
      {"magic", 0, {'X'}, ""},
      {"password block", 254 + 4, {0x5A, 0xA5, 0x5A, 0xA5}, "secret"},
      {"wrong password", 8, {0x00}, "other"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Contents.clear();
    FilePasswords.clear();
    std::filesystem::remove(Name);
    std::vector<uint8_t> older, newer;
    MakeVersions(c.Name == std::string("wrong password") ? "secret" : c.Password, older, newer);
    std::vector<uint8_t> bad = newer;
    std::copy(older.begin() + kPartHeaderSize, older.begin() + kSector,
              bad.begin() + kPartHeaderSize);
    std::copy(c.Bytes.begin(), c.Bytes.end(), bad.begin() + kPartHeaderSize + c.Offset);
    WriteFileBytes(Name, bad);

    AnsiString report;
    try {
      TSingleFileSystem::RepairFile(Name, c.Password, report, false);
      ADD_FAILURE() << "no error, report " << report;
    } catch (const Exception& e) {
      if (c.Name != std::string("wrong password")) {
        EXPECT_EQ(e.Message, kCorrupted);
      }
    }
    EXPECT_EQ(FileBytes(Name), bad);
    EXPECT_EQ(Dir.Files(), std::vector<std::string>{"doc.sfs"});
  }
}

}  // namespace
}  // namespace zk
