// Host names on Windows: '\' and '/' separate; a drive or stream colon, a
// character the system refuses, a trailing dot or blank (which the system
// drops) and a device name make no plain name, so a stored name can never
// lead a written file out of its folder or onto a device.
#include <gtest/gtest.h>

#include "platform/os/HostPaths.h"

namespace zk::os {
namespace {

TEST(Win32HostPaths, NamesFollowTheWindowsRules) {
  EXPECT_EQ(HostSeparator(), '\\');
  EXPECT_TRUE(IsHostSeparator('\\'));
  for (const char* name :
       {"a\\b",    "..\\x", "C:",       "C:x",      "a:b", "a.",  "..  ", "a ",  "CON",  "con",
        "nul.txt", "Com1",  "LPT9.log", "CON .txt", "a*b", "a?b", "a<b",  "a|b", "a\"b", "a\tb"})
    EXPECT_FALSE(IsPlainHostName(name)) << name;
  for (const char* name : {"CONSOLE", "COM10", "COM0", "lpt", "文件.zbj", ".a", "a.b"})
    EXPECT_TRUE(IsPlainHostName(name)) << name;
}

TEST(Win32HostPaths, DrivePathsKeepTheirRoot) {
  EXPECT_EQ(HostPathText(HostPath("C:\\工程") / HostPath("文件.zbj")), "C:\\工程\\文件.zbj");
  EXPECT_EQ(HostPathText(HostPath("C:\\") / HostPath("a")), "C:\\a");
  EXPECT_EQ(HostPathText(HostPath("C:") / HostPath("a")), "C:a");
  EXPECT_EQ(HostPathText(HostPath("C:\\工程\\").parent_path()), "C:\\工程");
}

}  // namespace
}  // namespace zk::os
