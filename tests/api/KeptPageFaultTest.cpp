// A range of the page file whose first page number is not a page (0) fails
// on the run path as it does page by page: the page cannot be read, so the
// run ends there with the read's error and the caller's page buffer as the
// failed read left it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "container/engine/PageFileManager.h"
#include "tests/api/ContainerTestSupport.h"

namespace zk {
namespace {

using namespace zk::testing;

struct TOutcome {
  int64_t Moved;
  int32_t Error;
  TPageHeader Record;
};

// A range that ends in page 5 (kept on the run path), a write of page 5 on
// its own, then a range inside "page 0".
TOutcome RangeAtPageZero(bool plain) {
  TPlainTransfers path(plain);
  TContainerDir dir;
  TPageFileManager pf(dir / "pages.sfs", fmCreateNew, "", "", "", false, 4096, 8, -1);
  EXPECT_TRUE(pf.AddPages(8));
  TPageBuffer scratch;
  pf.AllocPageBuffer(scratch);
  const std::vector<uint8_t> bytes = Pattern(100, 1);
  const int32_t five[] = {5};
  EXPECT_EQ(pf.WriteRange(scratch, five, 1, 0, 0, bytes.data(), 100, "", ptFileData, etNone), 100);
  TPageBuffer other;
  pf.AllocPageBuffer(other);
  EXPECT_TRUE(pf.WritePage(other, 5));
  const int32_t zero[] = {0};
  const int64_t moved =
      pf.WriteRange(scratch, zero, 1, 1, 10, bytes.data(), 20, "", ptFileData, etNone);
  return {moved, pf.LastError, scratch.Header()};
}

TEST(KeptPage, PageZeroFailsAsThePlainPathDoes) {
  const TOutcome plain = RangeAtPageZero(true);
  const TOutcome runs = RangeAtPageZero(false);
  EXPECT_EQ(plain.Moved, 0);
  EXPECT_EQ(plain.Error, peShortHeaderRead);
  EXPECT_EQ(runs.Moved, plain.Moved);
  EXPECT_EQ(runs.Error, plain.Error);
  EXPECT_EQ(std::memcmp(&runs.Record, &plain.Record, sizeof(TPageHeader)), 0);
}

}  // namespace
}  // namespace zk
