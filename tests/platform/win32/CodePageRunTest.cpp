// The code-page tests run twice under Wine: with the Chinese ANSI code page
// (936) and once more under an English locale (1252), where every GBK text
// must still convert the same, since the platform names code page 936 itself.
// ZK_EXPECT_ACP, set by the test run, says which system code page the run is
// meant to have, so that a run that silently got the other one fails.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/os/AnsiCodePage.h"

namespace zk {
namespace {

TEST(CodePageRun, TheSystemCodePageIsTheOneOfTheRun) {
  const char* expected = std::getenv("ZK_EXPECT_ACP");
  if (!expected) GTEST_SKIP() << "ZK_EXPECT_ACP not set";
  EXPECT_EQ(std::to_string(GetACP()), expected);
}

TEST(CodePageRun, GbkConvertsTheSameWhateverTheSystemCodePage) {
  // "计价程序" in GBK and UTF-8.
  const AnsiString gbk = "\xBC\xC6\xBC\xDB\xB3\xCC\xD0\xF2";
  const std::string utf8 = "\xE8\xAE\xA1\xE4\xBB\xB7\xE7\xA8\x8B\xE5\xBA\x8F";
  EXPECT_EQ(os::AnsiToUtf8(gbk), utf8);
  EXPECT_EQ(os::Utf8ToAnsi(utf8), gbk);
  EXPECT_EQ(os::AnsiToUtf16(gbk), u"\u8BA1\u4EF7\u7A0B\u5E8F");
}

}  // namespace
}  // namespace zk
