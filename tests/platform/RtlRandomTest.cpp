/*
 * Tests Random's range and the seeding that Randomize takes from the entropy and clock services.
 * Scoped fakes replace both services, so a seeding can be repeated exactly. Changing one input at
 * a time shows that each one changes the seed. A failing entropy source raises an error and does
 * not fall back to the clock.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/os/Entropy.h"
#include "platform/os/testing/FakeClock.h"
#include "platform/os/testing/FakeEntropy.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlRandom.h"

namespace zk {
namespace {

// An entropy source that hands out a fixed pattern, or fails.
using TFixedEntropy = os::testing::TFakeEntropy;

// Successive calls advance the generator, so two seedings are compared as whole sequences rather
// than single values.
std::vector<int32_t> Draw(int count, int32_t range) {
  std::vector<int32_t> values;
  for (int i = 0; i < count; ++i) values.push_back(Random(range));
  return values;
}

TEST(RtlRandom, StaysWithinItsRange) {
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-7), 0);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(Random(1), 0);
  std::set<int32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    int32_t r = Random(10);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 10);
    seen.insert(r);
  }
  // Over 2000 draws from a range of 10, each of the ten values should turn up at least once.
  EXPECT_EQ(seen.size(), 10u);
  for (int i = 0; i < 1000; ++i) {
    int32_t r = Random(0x7FFFFFFF);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 0x7FFFFFFF);
  }
}

TEST(RtlRandom, SeedDependsOnEntropyAndClock) {
  TFixedEntropy entropy;
  os::testing::TFakeClock clock;
  os::TScopedService<os::IEntropy> useEntropy(entropy);
  os::TScopedService<os::IClock> useClock(clock);

  Randomize();
  const auto first = Draw(16, 0x7FFFFFFF);
  Randomize();
  EXPECT_EQ(Draw(16, 0x7FFFFFFF), first);  // same entropy, same moment

  entropy.Pattern = 0x12;
  Randomize();
  const auto otherEntropy = Draw(16, 0x7FFFFFFF);
  EXPECT_NE(otherEntropy, first);

  clock.Counter += 1;
  Randomize();
  EXPECT_NE(Draw(16, 0x7FFFFFFF), otherEntropy);
}

TEST(RtlRandom, FailingEntropySourceIsAnErrorNotAClockSeed) {
  TFixedEntropy entropy;
  os::testing::TFakeClock clock;
  os::TScopedService<os::IEntropy> useEntropy(entropy);
  os::TScopedService<os::IClock> useClock(clock);

  Randomize();
  const auto seeded = Draw(16, 0x7FFFFFFF);
  entropy.Fails = true;
  try {
    Randomize();
    FAIL() << "seeded without entropy";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message.find("entropy"), AnsiString::npos) << e.Message;
  }
  // The entropy comes back: seeding works again, as before the failure.
  entropy.Fails = false;
  Randomize();
  // The fakes hold the same pattern and moment as the first seeding, so the failed Randomize must
  // have left nothing that changes a later seed.
  EXPECT_EQ(Draw(16, 0x7FFFFFFF), seeded);
}

// No fakes are installed here, so these are the real entropy and clock services.
TEST(RtlRandom, RealSourcesGiveDifferentSequences) {
  Randomize();
  const auto first = Draw(8, 0x7FFFFFFF);
  Randomize();
  EXPECT_NE(Draw(8, 0x7FFFFFFF), first);
}

}  // namespace
}  // namespace zk
