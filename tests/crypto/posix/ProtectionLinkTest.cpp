// POSIX only: a symbolic link as another spelling of the source file. Making
// a symbolic link on Windows needs a privilege that a test cannot count on
// (and Wine does not make them at all); tests/crypto/win32/ has the spellings
// that Windows itself treats as the same file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/crypto/ProtectionTestSupport.h"

namespace zk {
namespace {

using testing::Pattern;
using testing::ProtectionFile;
using testing::TXorProtection;
using testing::Xored;

TEST_F(ProtectionFile, ALinkToTheSourceWorksInPlace) {
  TXorProtection a('a', 0x22, nullptr, nullptr);
  const std::string data = Pattern(6000);
  Put(PathOf("f"), data);
  std::filesystem::create_symlink(PathOf("f"), PathOf("link"));
  a.ProcessFile(PathOf("link"), PathOf("f"), paEncode);
  EXPECT_EQ(Get(PathOf("f")), Xored(data, 0x22));
  a.ProcessFile(PathOf("f"), PathOf("link"), paDecode);
  EXPECT_EQ(Get(PathOf("f")), data);
}

}  // namespace
}  // namespace zk
