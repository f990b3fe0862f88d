// The entropy source on Windows: the system-preferred random generator of
// BCryptGenRandom.
#include "platform/os/Entropy.h"

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <cstdint>

namespace zk::os {

namespace {
class TWin32Entropy final : public IEntropy {
 public:
  bool FillEntropy(void* buffer, size_t size) override {
    auto* out = static_cast<uint8_t*>(buffer);
    while (size > 0) {
      const ULONG chunk = size > 0x10000000u ? 0x10000000u : static_cast<ULONG>(size);
      const NTSTATUS status =
          ::BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
      if (status < 0) return false;
      out += chunk;
      size -= chunk;
    }
    return true;
  }
};
}  // namespace

IEntropy& IEntropy::Default() {
  static TWin32Entropy entropy;
  return entropy;
}

}  // namespace zk::os
