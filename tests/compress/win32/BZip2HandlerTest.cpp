// Windows: bzip2 is compiled into the program without stdio, so its internal
// checks call bz_internal_error, and the only definition the linker has is
// this program's handler, which raises EBZip2Error instead of ending the
// process.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <string>

#include "container/compress/SFSBZip2.h"

extern "C" void bz_internal_error(int errcode);

namespace zk {
namespace {

TEST(CompressGlue, TheStaticBZip2UsesThisProgramsHandler) {
  EXPECT_THROW(bz_internal_error(1234), EBZip2Error);
  EXPECT_EQ(std::string(BZ2_bzlibVersion()).substr(0, 5), "1.0.8");
}

}  // namespace
}  // namespace zk
