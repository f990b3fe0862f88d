// POSIX only: the POSIX rules themselves; tests/platform/win32/ has the Windows ones.
// Host names on POSIX: only '/' separates, so a backslash, a colon or a
// trailing dot is part of a plain name; arguments are argv as given.
#include <gtest/gtest.h>

#include "platform/os/Console.h"
#include "platform/os/HostPaths.h"

namespace zk::os {
namespace {

TEST(PosixHostPaths, OnlyTheSlashSeparates) {
  EXPECT_EQ(HostSeparator(), '/');
  EXPECT_FALSE(IsHostSeparator('\\'));
  for (const char* name : {"a\\b", "C:", "a:b", "a.", "a ", "CON", "nul.txt", "a*?<>|\""})
    EXPECT_TRUE(IsPlainHostName(name)) << name;
  EXPECT_FALSE(IsPlainHostName(std::string_view("a\0b", 3)));
}

TEST(PosixHostPaths, ArgumentsAreArgvAfterTheProgramName) {
  char program[] = "sfs", first[] = "ls", second[] = "工程.zbj";
  char* argv[] = {program, first, second, nullptr};
  EXPECT_EQ(ProgramArguments(3, argv), (std::vector<std::string>{"ls", "工程.zbj"}));
}

}  // namespace
}  // namespace zk::os
