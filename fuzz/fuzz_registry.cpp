// Fuzz target: a regedit export file read as the POSIX registry reads it,
// layered over itself and looked up by every key it holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/os/Registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace zk;
  const std::string bytes(reinterpret_cast<const char*>(Data), Size);
  const os::TRegistryFile file = os::ParseRegistryFile(bytes);
  os::TLayeredRegistry registry;
  registry.AddFile(file);
  registry.AddFile(file);
  for (const auto& [name, values] : file.Keys) {
    const auto key = registry.OpenClassesRootKey(name);
    if (!key) continue;
    for (const auto& [valueName, value] : *key) {
      try {
        os::ReadRegistryString(*key, valueName);
      } catch (const os::ERegistryException&) {
      }
    }
  }
  registry.OpenClassesRootKey("selector_ZK.Document\\ZK2016");
  return 0;
}
