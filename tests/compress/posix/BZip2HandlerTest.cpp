// POSIX only: Debian's libbz2 is a shared library that reaches its error
// handler through the dynamic linker, which must find this program's handler
// (raising EBZip2Error) and not the library's own one that ends the process.
// The Windows build links bzip2 statically without stdio, where the library
// has no handler of its own and calls bz_internal_error (win32/ tests that).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "container/compress/SFSBZip2.h"

extern "C" void BZ2_bz__AssertH__fail(int errcode);

namespace zk {
namespace {

TEST(CompressGlue, TheDynamicLinkerFindsThisProgramsBZip2Handler) {
  EXPECT_THROW(BZ2_bz__AssertH__fail(4001), EBZip2Error);
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "BZ2_bz__AssertH__fail"),
            reinterpret_cast<void*>(&BZ2_bz__AssertH__fail));
}

}  // namespace
}  // namespace zk
