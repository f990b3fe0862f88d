#include "selector/ProductName.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "container/api/BuiltInKeys.h"
#include "container/api/FileStream.h"
#include "container/api/SingleFileSystem.h"
#include "platform/os/AnsiCodePage.h"
#include "tests/support/TempDir.h"

namespace zk {
namespace {

class ProductNameTest : public ::testing::Test {
 protected:
  void SetUp() override { Dir = testing::MakeUniqueFolder(testing::TestFolderBase(), "selector"); }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }
  // A document keyed with the current built-in password; Profile goes into
  // Folder\PROFILE.INI unless it is empty.
  std::string Make(const AnsiString& Folder, const AnsiString& Profile) {
    std::string path = Dir + "/doc" + std::to_string(++Count);
    auto fs = Tv9FileSystem::Create(path, ModeCreate, GetCurrentBuiltInPassword());
    EXPECT_TRUE(fs->ForceDirectories(Folder));
    EXPECT_TRUE(fs->ChangeDir(Folder));
    if (!Profile.empty()) {
      Tv9Stream out(fs.get(), "PROFILE.INI", ModeCreate, 2);
      out.WriteBuffer(Profile.data(), static_cast<int32_t>(Profile.size()));
    }
    return path;
  }

  std::string Dir;
  int Count = 0;
};

TEST_F(ProductNameTest, ReadsProductNameOfFileInfoInFolderGC) {
  const AnsiString name = os::Utf8ToAnsi("计价软件 2016");
  EXPECT_EQ(ReadProductName(Make("GC", "[FILEINFO]\r\nProductName = " + name + " \r\n")), name);
  EXPECT_EQ(ReadProductName(Make("GC", "[Other]\r\nProductName=x\r\n")), "");
  EXPECT_EQ(ReadProductName(Make("GC", "")), "");
  // Another folder than GC: the root's profile would be read, and there is none.
  EXPECT_EQ(ReadProductName(Make("DATA", "[FILEINFO]\r\nProductName=x\r\n")), "");
}

TEST_F(ProductNameTest, AMissingDocumentRaises) {
  EXPECT_THROW(ReadProductName(Dir + "/none"), Exception);
  EXPECT_FALSE(std::filesystem::exists(Dir + "/none"));
}

// A document that the pricing program holds exclusively is in use: the
// launcher's message says so instead of calling it damaged.
TEST_F(ProductNameTest, ADocumentHeldExclusivelyIsReportedInUse) {
  const std::string path = Make("GC", "[FILEINFO]\r\nProductName=x\r\n");
  auto holder =
      Tv9FileSystem::Create(path, ModeReadWrite | ModeExclusive, GetCurrentBuiltInPassword());
  try {
    ReadProductName(path);
    ADD_FAILURE() << "read beside an exclusive holder";
  } catch (const EFileInUse& e) {
    EXPECT_NE(e.Message.find("is in use by another program"), std::string::npos) << e.Message;
  }
  holder.reset();
  EXPECT_EQ(ReadProductName(path), "x");
}

}  // namespace
}  // namespace zk
