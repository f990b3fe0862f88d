// Test double of the entropy source: byte i of every request is
// Pattern ^ (i * Step) (Step 0 gives Pattern throughout), or the source
// fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os/Entropy.h"

namespace zk::os::testing {

class TFakeEntropy : public IEntropy {
 public:
  TFakeEntropy() = default;
  TFakeEntropy(uint8_t PatternByte, uint8_t StepByte) : Pattern(PatternByte), Step(StepByte) {}

  uint8_t Pattern = 0x11;
  uint8_t Step = 0;
  bool Fails = false;

  bool FillEntropy(void* buffer, size_t size) override {
    if (Fails) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(Pattern ^ (i * Step));
    return true;
  }
};

}  // namespace zk::os::testing
