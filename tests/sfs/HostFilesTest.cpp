// The tool's host path handling on every system: the last name of a path
// and a name joined to a folder with the host's separator.
#include <gtest/gtest.h>

#include "platform/os/HostPaths.h"
#include "tools/sfs/HostFiles.h"

namespace zk::sfs {
namespace {

TEST(HostFiles, BaseNamesAndJoinsUseTheHostsSeparator) {
  struct Case {
    const char* path;
    const char* base;
  } cases[] = {{"a/b", "b"}, {"a/b//", "b"}, {"/", ""}, {"", ""}, {"文件夹/工程.zbj", "工程.zbj"},
               {"x", "x"}};
  for (const Case& c : cases) EXPECT_EQ(HostBaseName(c.path), c.base) << c.path;

  const std::string separator(1, os::HostSeparator());
  EXPECT_EQ(JoinHostPath("", "工程.zbj"), "工程.zbj");
  EXPECT_EQ(JoinHostPath("dir/", "a"), "dir/a");
  EXPECT_EQ(JoinHostPath("dir", "a"), "dir" + separator + "a");
  EXPECT_EQ(JoinHostPath("文件夹", "计价"), "文件夹" + separator + "计价");
}

}  // namespace
}  // namespace zk::sfs
