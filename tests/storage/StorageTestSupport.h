// Helpers of the storage tests: the temporary folder of
// tests/support/TempDir.h, and direct access to the bytes of files (checked
// apart from the code under test). A file that cannot be opened for a look
// fails the test rather than reading as empty; a test that looks while the
// code under test holds the file open needs the TSharedFileSystem of
// tests/support/SharedFileSystem.h. Paths are the test's own: ASCII, or UTF-8
// made into a path with Utf8Path.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "container/storage/PartHeader.h"
#include "tests/support/TempDir.h"

namespace zk::testing {

// Makes at Path an object of the file system that is not a regular file and
// that no open may wait on: a FIFO on POSIX, a folder on Windows (which has
// no special files in its folders). Defined in posix/ and win32/.
void MakeNonRegularFile(const std::string& Path);

// A path from UTF-8 text, the same file name on every system.
inline std::filesystem::path Utf8Path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot open " << path << " to read it";
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) ADD_FAILURE() << "cannot create " << path;
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Overwrites bytes at an offset, leaving the rest of the file as it is.
inline void PatchBytes(const std::filesystem::path& path, int64_t offset, const void* data,
                       size_t size) {
  std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
  if (!io) ADD_FAILURE() << "cannot open " << path << " to patch it";
  io.seekp(offset);
  io.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline int64_t FileSizeOf(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

inline bool Exists(const std::filesystem::path& path) {
  return std::filesystem::exists(path);
}

// The part header stored at an offset of a file.
inline TPartHeader HeaderOf(const std::filesystem::path& path, int64_t offset = 0) {
  TPartHeader header{};
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot open " << path << " to read its part header";
  in.seekg(offset);
  in.read(reinterpret_cast<char*>(&header), sizeof header);
  return header;
}

inline std::string NextNameOf(const std::filesystem::path& path, int64_t offset = 0) {
  TPartHeader header = HeaderOf(path, offset);
  return std::string(header.NextPartName, strnlen(header.NextPartName, sizeof header.NextPartName));
}

// Bytes whose value tells their position: byte i of the pattern that starts
// at logical offset Start.
inline std::vector<uint8_t> Pattern(size_t size, uint64_t start = 0) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    uint64_t x = start + i;
    bytes[i] = static_cast<uint8_t>((x * 2654435761u) >> 13 ^ x);
  }
  return bytes;
}

}  // namespace zk::testing
