// Host paths and the standard streams as the command-line tool uses them: a
// Chinese UTF-8 name reaches the disk and comes back unchanged, files open
// by it, exclusive creation refuses an existing file, and error texts are
// there. These hold on every system.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/Console.h"
#include "platform/os/HostPaths.h"
#include "tests/support/TempDir.h"

namespace zk::os {
namespace {

namespace fs = std::filesystem;

struct TCloseFile {
  void operator()(std::FILE* File) const { std::fclose(File); }
};
using TFile = std::unique_ptr<std::FILE, TCloseFile>;

const std::string kChineseName = "工程 文件（二）.zbj";

TEST(HostPaths, AChineseNameRoundTripsThroughThePathLibrary) {
  for (const std::string& text : {kChineseName, std::string("计价程序/zk2016.exe"), std::string()})
    EXPECT_EQ(HostPathText(HostPath(text)), text);
  // Joined by the library, the last name is still the Chinese one.
  const fs::path joined = HostPath("文件夹") / HostPath(kChineseName);
  EXPECT_EQ(HostPathText(joined.filename()), kChineseName);
  EXPECT_EQ(HostPathText(joined.parent_path()), "文件夹");
}

TEST(HostPaths, AFileOpenedByAChineseNameIsWrittenReadBackAndListedByThatName) {
  zk::testing::TTempDir dir("zk-hostpaths");
  const std::string path = dir / kChineseName;
  const std::string bytes("\x00\x01\r\n\x1A\xFF end", 10);
  {
    TFile out(OpenHostFile(path, "wbx"));
    ASSERT_TRUE(out) << ErrorText(errno);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out.get()), bytes.size());
  }
  {
    TFile in(OpenHostFile(path, "rb"));
    ASSERT_TRUE(in) << ErrorText(errno);
    std::string back(64, '\0');
    back.resize(std::fread(back.data(), 1, back.size(), in.get()));
    EXPECT_EQ(back, bytes);  // byte-exact, no line-end translation
  }
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(HostPath(dir.Path())))
    names.push_back(HostPathText(entry.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{kChineseName});

  // An exclusive creation leaves the existing file as it is.
  errno = 0;
  EXPECT_FALSE(TFile(OpenHostFile(path, "wbx")));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(fs::file_size(HostPath(path)), bytes.size());
}

TEST(HostPaths, FailuresHaveTheSystemsTexts) {
  zk::testing::TTempDir dir("zk-hostpaths");
  errno = 0;
  EXPECT_FALSE(TFile(OpenHostFile(dir / "缺少的文件", "rb")));
  EXPECT_EQ(errno, ENOENT);
  const std::string missing = ErrorText(ENOENT);
  EXPECT_FALSE(missing.empty());
  EXPECT_NE(missing.find_first_not_of(" \r\n"), std::string::npos);

  std::error_code code;
  fs::directory_iterator(HostPath(dir / "缺少的文件夹"), code);
  ASSERT_TRUE(code);
  const std::string text = ErrorText(code);
  EXPECT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
}

TEST(HostPaths, NamesThatLeaveTheirFolderAreNoPlainNames) {
  for (const char* name : {"", ".", "..", "a/b", "/", "../x"})
    EXPECT_FALSE(IsPlainHostName(name)) << name;
  for (const char* name : {"a", "文件.zbj", "..a", "a..b", ".hidden", "a b"})
    EXPECT_TRUE(IsPlainHostName(name)) << name;
  EXPECT_TRUE(IsHostSeparator('/'));
  EXPECT_TRUE(IsHostSeparator(HostSeparator()));
  EXPECT_FALSE(IsHostSeparator(':'));
}

TEST(Console, AFileIsNoTerminalAndTakesTheTextsBytes) {
  zk::testing::TTempDir dir("zk-console");
  const std::string path = dir / "text.txt";
  {
    TFile out(OpenHostFile(path, "wb"));
    ASSERT_TRUE(out);
    EXPECT_FALSE(IsTerminal(out.get()));
    EXPECT_TRUE(WriteText(out.get(), "提示: a\n"));
    EXPECT_TRUE(WriteText(out.get(), ""));
  }
  TFile in(OpenHostFile(path, "rb"));
  ASSERT_TRUE(in);
  std::string back(64, '\0');
  back.resize(std::fread(back.data(), 1, back.size(), in.get()));
  EXPECT_EQ(back, "提示: a\n");
  EXPECT_FALSE(IsTerminal(nullptr));
}

}  // namespace
}  // namespace zk::os
