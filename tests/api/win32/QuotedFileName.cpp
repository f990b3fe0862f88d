// The quoted file name of the container object tests on Windows, which
// refuses a double quote in a file name: an apostrophe and a space instead,
// which quoting a name must leave alone.
#include "tests/api/ContainerTestSupport.h"

namespace zk::testing {

TQuotedFileName QuotedFileName() {
  return {"we'i rd.sfs", "we'i rd.sfs"};
}

}  // namespace zk::testing
