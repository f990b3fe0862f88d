// The tool's host path handling on Windows: backslashes and drive letters in
// the last name of a path and in joining a folder with a name.
#include <gtest/gtest.h>

#include "tools/sfs/HostFiles.h"

namespace zk::sfs {
namespace {

TEST(Win32HostFiles, BackslashesAndDrivesSeparateNames) {
  struct Case {
    const char* path;
    const char* base;
  } cases[] = {{"C:\\工程\\a.zbj", "a.zbj"},
               {"C:\\工程\\子目录\\", "子目录"},
               {"dir\\x/y", "y"},
               {"C:\\", ""},
               {"C:", ""},
               {"C:x.zbj", "x.zbj"},
               {"\\\\server\\share\\f", "f"}};
  for (const Case& c : cases) EXPECT_EQ(HostBaseName(c.path), c.base) << c.path;

  EXPECT_EQ(JoinHostPath("C:\\工程", "a.zbj"), "C:\\工程\\a.zbj");
  EXPECT_EQ(JoinHostPath("C:\\", "a"), "C:\\a");
  EXPECT_EQ(JoinHostPath("C:\\d\\", "a"), "C:\\d\\a");
  EXPECT_EQ(JoinHostPath("C:", "a"), "C:a");  // the drive's current folder
  EXPECT_EQ(JoinHostPath("d/e", "a"), "d/e\\a");
}

}  // namespace
}  // namespace zk::sfs
