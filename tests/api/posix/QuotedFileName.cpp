// The quoted file name of the container object tests on POSIX: a double
// quote, which a POSIX file name may hold.
#include "tests/api/ContainerTestSupport.h"

namespace zk::testing {

TQuotedFileName QuotedFileName() {
  return {"we\"ird.sfs", "we\"\"ird.sfs"};
}

}  // namespace zk::testing
