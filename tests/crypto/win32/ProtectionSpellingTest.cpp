// Windows only: spellings of the source file that Windows takes for the same
// file, a backslash as the separator and other letter case (a POSIX file
// system tells such names apart; tests/crypto/posix/ has a symbolic link
// instead).
#include <gtest/gtest.h>

#include <string>

#include "tests/crypto/ProtectionTestSupport.h"

namespace zk {
namespace {

using testing::Pattern;
using testing::ProtectionFile;
using testing::TXorProtection;
using testing::Xored;

TEST_F(ProtectionFile, WindowsSpellingsOfTheSourceWorkInPlace) {
  TXorProtection a('a', 0x22, nullptr, nullptr);
  const std::string data = Pattern(6000);
  Put(PathOf("f"), data);
  const std::string backslash = FTemp.Path() + "\\f";
  a.ProcessFile(PathOf("f"), backslash, paEncode);
  EXPECT_EQ(Get(PathOf("f")), Xored(data, 0x22));
  const std::string upper = FTemp.Path() + "/F";
  a.ProcessFile(upper, PathOf("f"), paDecode);
  EXPECT_EQ(Get(PathOf("f")), data);
}

}  // namespace
}  // namespace zk
