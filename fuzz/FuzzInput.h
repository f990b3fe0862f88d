// How the fuzz targets lay out part files: one input holds the bytes of the
// part files of one chain, in order, separated by PartSeparator. The first
// part is FirstPartPath; the engine names the later ones by appending their
// number, and so does the layout here, so a chain made by the engine comes
// back under the names its headers carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fuzz/MemoryFileSystem.h"
#include "platform/rtl/AnsiString.h"

namespace zk::fuzz {

inline constexpr std::string_view PartSeparator = "\n--ZK-PART--\n";
inline constexpr std::string_view PartFolder = "/fuzz/";
inline constexpr std::string_view PartFileName = "doc.zbj";
// No more part files than this are laid out (the rest is ignored).
inline constexpr size_t MaxParts = 64;

inline AnsiString PartPath(size_t Index) {
  AnsiString path = AnsiString(PartFolder) + AnsiString(PartFileName);
  if (Index > 0) path += IntToStr(static_cast<int64_t>(Index));
  return path;
}

inline AnsiString FirstPartPath() {
  return PartPath(0);
}

// The part files of Data, each cut at the next separator.
inline std::vector<std::span<const uint8_t>> SplitParts(std::span<const uint8_t> Data) {
  std::vector<std::span<const uint8_t>> parts;
  const std::string_view text(reinterpret_cast<const char*>(Data.data()), Data.size());
  size_t start = 0;
  while (parts.size() < MaxParts) {
    const size_t at = text.find(PartSeparator, start);
    if (at == std::string_view::npos) {
      parts.push_back(Data.subspan(start));
      break;
    }
    parts.push_back(Data.subspan(start, at - start));
    start = at + PartSeparator.size();
  }
  return parts;
}

// Puts the part files of Data into Files under their names.
inline void LayOutParts(TMemoryFileSystem& Files, std::span<const uint8_t> Data) {
  Files.Files.clear();
  const auto parts = SplitParts(Data);
  for (size_t i = 0; i < parts.size(); ++i)
    Files.Files[PartPath(i)].assign(parts[i].begin(), parts[i].end());
}

}  // namespace zk::fuzz
