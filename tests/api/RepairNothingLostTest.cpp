// RepairFile never costs a complete item: no space in the new container ends
// the run with the old one in use, the header's application value goes along
// with every rebuild, and a switch whose final open fails puts the old
// container back; a crash between the switch's renames is finished by a
// repair.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "container/api/SingleFileSystem.h"
#include "platform/os/Service.h"
#include "platform/os/testing/FakeFileSystem.h"
#include "tests/api/ContainerTestSupport.h"

namespace zk {
namespace {

using os::testing::TFakeFileSystem;
using testing::Exists;
using testing::FileBytes;
using testing::GetFile;
using testing::Pattern;
using testing::PutFile;
using testing::TContainerDir;

constexpr int kItems = 60;  // about nine directory pages

class RepairNothingLostTest : public ::testing::Test {
 protected:
  TContainerDir Dir;
  std::string Name = Dir / "doc.sfs";

  static AnsiString ItemPath(int i) { return "\\d\\item" + IntToStr(i); }
};

// Many empty folders or files: only directory records, so the new container
// runs out of pages while it makes an item, not while it copies data.
TEST_F(RepairNothingLostTest, NoSpaceWhileMakingAnItemEndsTheRunAndKeepsTheOldContainer) {
  struct TCase {
    bool Folders;
    bool SkipDamaged;
  };
  for (const TCase c :
       {TCase{true, true}, TCase{false, true}, TCase{true, false}, TCase{false, false}}) {
    SCOPED_TRACE(::testing::Message()
                 << "folders " << c.Folders << ", repair mode " << c.SkipDamaged);
    {
      auto fs = TSingleFileSystem::Create(Name, ModeCreate);
      ASSERT_TRUE(fs->ForceDirectories("\\d"));
      for (int i = 0; i < kItems; ++i) {
        ASSERT_TRUE(c.Folders ? fs->ForceDirectories(ItemPath(i)) : PutFile(*fs, ItemPath(i), {}));
      }
    }
    const auto before = FileBytes(Name);
    {
      TFakeFileSystem full;
      full.SizeLimit = 280 + 12 * 4096;  // the old file is larger; the new one stops at 12 pages
      ASSERT_GT(static_cast<int64_t>(before.size()), full.SizeLimit);
      os::TScopedService<os::IFileSystem> scope(full);
      auto fs = TSingleFileSystem::Create(Name, ModeReadWrite);
      int fired = 0;
      fs->OnDiskFull = [&](TSingleFileSystem&) { ++fired; };
      AnsiString report;
      EXPECT_FALSE(fs->RepairFile(report, c.SkipDamaged, false, {}, {}, {}));
      EXPECT_EQ(report, "Critical error occured. Original file restored.\r\nNot enough space");
      EXPECT_EQ(fired, 1);
      EXPECT_FALSE(Exists(Name + "_new"));
      for (int i = 0; i < kItems; ++i) {
        EXPECT_TRUE(c.Folders ? fs->DirectoryExists(ItemPath(i)) : fs->FileExists(ItemPath(i)))
            << i;
      }
    }
    EXPECT_EQ(FileBytes(Name), before);
  }
}

TEST_F(RepairNothingLostTest, EveryRebuildKeepsTheApplicationValue) {
  struct TCase {
    const char* What;
    bool SkipDamaged;
    bool NewPassword;
  };
  for (const TCase c : {TCase{"compaction", false, false}, TCase{"repair mode", true, false},
                        TCase{"new password", false, true}}) {
    SCOPED_TRACE(c.What);
    {
      auto fs = TSingleFileSystem::Create(Name, ModeCreate, "pw");
      ASSERT_TRUE(PutFile(*fs, "\\a", Pattern(5000, 1)));
      fs->SetAppValue(0xA1B2C3D4u);
    }
    {
      auto fs = TSingleFileSystem::Create(Name, ModeReadWrite, "pw");
      AnsiString report;
      ASSERT_TRUE(fs->RepairFile(report, c.SkipDamaged, c.NewPassword, "pw", {}, {})) << report;
      EXPECT_EQ(fs->GetAppValue(), 0xA1B2C3D4u);
    }
    auto fs = TSingleFileSystem::Create(Name, ModeReadOnly, "pw");
    EXPECT_EQ(fs->GetAppValue(), 0xA1B2C3D4u);
    EXPECT_EQ(GetFile(*fs, "\\a"), Pattern(5000, 1));
  }
}

TEST_F(RepairNothingLostTest, FailedOpenAfterTheSwitchPutsTheOldContainerBack) {
  {
    auto fs = TSingleFileSystem::Create(Name, ModeCreate, "a");
    ASSERT_TRUE(fs->ForceDirectories("\\GC"));
    ASSERT_TRUE(PutFile(*fs, "\\GC\\PROFILE.INI", Pattern(700, 1)));
    ASSERT_TRUE(PutFile(*fs, "\\big", Pattern(9000, 2)));
  }
  const auto before = FileBytes(Name);
  {
    auto fs = TSingleFileSystem::Create(Name, ModeReadWrite, "a");
    // The new file has taken the name (the rename itself opens it once to
    // walk its parts); the open of the container under it then fails once.
    bool switched = false;
    bool failed = false;
    int opens = 0;
    TFakeFileSystem failing;
    failing.Fault = [&](TFakeFileSystem::TOp op, const AnsiString& path) {
      if (op == TFakeFileSystem::TOp::Rename && path == Name + "_new") switched = true;
      if (switched && op == TFakeFileSystem::TOp::Open && path == Name && ++opens == 2) {
        failed = true;
        return EACCES;
      }
      return 0;
    };
    os::TScopedService<os::IFileSystem> scope(failing);
    EXPECT_FALSE(fs->ChangePassword("b"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(fs->LastError, sfsSwitchFailed);
    // The object goes on with the old container, under its name.
    EXPECT_TRUE(fs->FileExists("\\GC\\PROFILE.INI"));
    EXPECT_TRUE(fs->FileExists("\\big"));
    EXPECT_TRUE(fs->IsEncrypted());
    EXPECT_TRUE(Exists(Name + "_new"));
    EXPECT_FALSE(Exists(Name + "0"));
  }
  EXPECT_EQ(FileBytes(Name), before);
  auto fs = TSingleFileSystem::Create(Name, ModeReadWrite, "a");
  EXPECT_EQ(GetFile(*fs, "\\GC\\PROFILE.INI"), Pattern(700, 1));
  EXPECT_EQ(GetFile(*fs, "\\big"), Pattern(9000, 2));
  // The object is whole: it writes and reads again.
  ASSERT_TRUE(PutFile(*fs, "\\more", Pattern(5000, 3)));
  EXPECT_EQ(GetFile(*fs, "\\more"), Pattern(5000, 3));
}

// A crash between the switch's two renames leaves the old file aside and the
// complete new one under "_new": the repair of the container's name finishes
// the switch. Without the aside file nothing is renamed.
TEST_F(RepairNothingLostTest, RepairFinishesASwitchInterruptedBetweenItsRenames) {
  {
    auto fs = TSingleFileSystem::Create(Name, ModeCreate, "a");
    ASSERT_TRUE(PutFile(*fs, "\\big", Pattern(9000, 2)));
  }
  const auto old = FileBytes(Name);
  {
    auto fs = TSingleFileSystem::Create(Name, ModeReadWrite, "a");
    ASSERT_TRUE(fs->ChangePassword("b"));
  }
  std::filesystem::rename(Name, Name + "_new");
  AnsiString report;
  EXPECT_ANY_THROW(TSingleFileSystem::RepairFile(Name, "b", report, false));
  EXPECT_FALSE(Exists(Name));  // no aside file: not a switch of ours

  testing::WriteFileBytes(Name + "0", old);
  report.clear();
  ASSERT_TRUE(TSingleFileSystem::RepairFile(Name, "b", report, false));
  EXPECT_NE(report.find("_new"), std::string::npos) << report;
  EXPECT_FALSE(Exists(Name + "_new"));
  EXPECT_EQ(FileBytes(Name + "0"), old);
  auto fs = TSingleFileSystem::Create(Name, ModeReadOnly, "b");
  EXPECT_EQ(GetFile(*fs, "\\big"), Pattern(9000, 2));
}

}  // namespace
}  // namespace zk
