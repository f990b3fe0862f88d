// The run-time library's process-wide pseudo-random generator. One generator
// for the whole process, seeded once (on first use) from the operating
// system's entropy source mixed with the clock, so its numbers cannot be
// foretold from the moment they were drawn. Safe to call from any thread.
// When the entropy source fails, seeding raises zk::Exception (master keys
// must never come from the clock alone) and the next call tries again.
#pragma once

#include <cstdint>

namespace zk {

// A uniformly distributed integer with 0 <= result < Range; 0 when Range <= 0.
// Raises when the generator is not seeded yet and cannot be.
int32_t Random(int32_t range);

// Seeds the generator afresh from the entropy source and the clock (the first
// call of Random does this by itself); raises when the entropy source fails.
void Randomize();

}  // namespace zk
