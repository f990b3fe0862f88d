// The file system of the fuzz targets: files held in memory by name, so that
// a target can lay out hostile container and part files without touching the
// disk. Handles carry their own position; writes, renames and deletes work on
// the memory copies. Volume questions are answered "cannot be asked". A file
// never grows past MaxFileSize, so a hostile size cannot ask for unbounded
// memory here.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/os/FileSystem.h"
#include "platform/rtl/AnsiString.h"

namespace zk::fuzz {

// Each open handle is an entry in FHandles under a number that only counts up, and it names its
// file by path: a Rename carries open handles along to the new name, while after a Delete the
// handle's reads, writes and seeks fail with EBADF until a file of that path exists again. A
// failure stores an errno code in FLastError and returns the failure value.
class TMemoryFileSystem : public os::IFileSystem {
 public:
  // 64 << 20 is 67108864 bytes.
  static constexpr int64_t MaxFileSize = int64_t{64} << 20;

  std::map<AnsiString, std::vector<uint8_t>> Files;

  // Sharing mode and attributes are not checked, so any number of handles may hold one file.
  // CreateAlways empties an existing file; OpenAlways keeps its bytes.
  os::TFileHandle Open(const AnsiString& path, os::TFileAccess access, os::TFileShare,
                       os::TFileCreation creation, uint32_t) override {
    auto it = Files.find(path);
    switch (creation) {
      case os::TFileCreation::OpenExisting:
        if (it == Files.end()) return Fail(ENOENT, os::InvalidFileHandle);
        break;
      case os::TFileCreation::CreateNew:
        if (it != Files.end()) return Fail(EEXIST, os::InvalidFileHandle);
        it = Files.emplace(path, std::vector<uint8_t>()).first;
        break;
      case os::TFileCreation::CreateAlways:
        it = Files.insert_or_assign(path, std::vector<uint8_t>()).first;
        break;
      case os::TFileCreation::OpenAlways:
        it = Files.try_emplace(path).first;
        break;
    }
    const os::TFileHandle handle = FNextHandle++;
    // The position starts at 0, and only ReadWrite access makes the handle writable.
    FHandles[handle] = THandle{path, 0, access == os::TFileAccess::ReadWrite};
    return handle;
  }

  int32_t Read(os::TFileHandle handle, void* buffer, int32_t count) override {
    THandle* h = Find(handle);
    std::vector<uint8_t>* data = h ? Data(*h) : nullptr;
    if (data == nullptr) return Fail(EBADF, -1);
    // At or past the end the result is 0, not an error; e.g. size 10, position 8, count 5 copies n
    // = 2 bytes.
    if (count <= 0 || h->Position >= static_cast<int64_t>(data->size())) return 0;
    const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(data->size()) - h->Position);
    std::memcpy(buffer, data->data() + h->Position, static_cast<size_t>(n));
    h->Position += n;
    return static_cast<int32_t>(n);
  }

  int32_t Write(os::TFileHandle handle, const void* buffer, int32_t count) override {
    THandle* h = Find(handle);
    std::vector<uint8_t>* data = h ? Data(*h) : nullptr;
    if (data == nullptr || !h->Writable) return Fail(EBADF, -1);
    if (count <= 0) return 0;
    // The whole write fails with nothing written when it would end past MaxFileSize; e.g. position
    // 67108860 and count 8 give ENOSPC.
    if (h->Position + count > MaxFileSize) return Fail(ENOSPC, -1);
    const size_t end = static_cast<size_t>(h->Position + count);
    // A write after a seek beyond the end grows the vector, whose value-initialized gap reads as
    // zeros.
    if (data->size() < end) data->resize(end);
    std::memcpy(data->data() + h->Position, buffer, static_cast<size_t>(count));
    h->Position += count;
    return count;
  }

  int64_t Seek(os::TFileHandle handle, int64_t offset, uint16_t origin) override {
    THandle* h = Find(handle);
    std::vector<uint8_t>* data = h ? Data(*h) : nullptr;
    if (data == nullptr) return Fail(EBADF, -1);
    int64_t base = 0;
    if (origin == 1)
      base = h->Position;
    else if (origin == 2)
      base = static_cast<int64_t>(data->size());
    else if (origin != 0)
      return Fail(EINVAL, -1);
    int64_t target = 0;
    // There is no upper bound, so a seek past the end succeeds; only a negative or overflowing
    // target fails.
    if (__builtin_add_overflow(base, offset, &target) || target < 0) return Fail(EINVAL, -1);
    h->Position = target;
    return target;
  }

  // Cuts or extends the file to the handle's position, new bytes zero, within the same size limit
  // as Write.
  bool SetEndOfFile(os::TFileHandle handle) override {
    THandle* h = Find(handle);
    std::vector<uint8_t>* data = h ? Data(*h) : nullptr;
    if (data == nullptr || !h->Writable) return Fail(EBADF, false);
    if (h->Position > MaxFileSize) return Fail(ENOSPC, false);
    data->resize(static_cast<size_t>(h->Position));
    return true;
  }

  bool Flush(os::TFileHandle handle) override {
    // Fail returns false here, so the result is whether the handle exists.
    return Find(handle) != nullptr || Fail(EBADF, false);
  }

  bool Close(os::TFileHandle handle) override {
    return FHandles.erase(handle) == 1 || Fail(EBADF, false);
  }

  bool Rename(const AnsiString& oldPath, const AnsiString& newPath) override {
    auto it = Files.find(oldPath);
    if (it == Files.end()) return Fail(ENOENT, false);
    // An existing target is never replaced.
    if (Files.count(newPath) != 0) return Fail(EEXIST, false);
    Files.emplace(newPath, std::move(it->second));
    Files.erase(it);
    // Every handle open on the old name follows the file.
    for (auto& [handle, h] : FHandles)
      if (h.Path == oldPath) h.Path = newPath;
    return true;
  }

  bool Delete(const AnsiString& path) override {
    return Files.erase(path) == 1 || Fail(ENOENT, false);
  }

  bool FileExists(const AnsiString& path) override { return Files.count(path) != 0; }

  // Volume questions always fail with ENOSYS, which the callers see as a volume that cannot be
  // asked.
  bool VolumeFileSystemName(const AnsiString&, AnsiString&) override { return Fail(ENOSYS, false); }
  int64_t VolumeFreeSpace(const AnsiString&) override { return Fail(ENOSYS, -1); }
  // A success does not clear this, so it holds the code of the latest failure.
  int LastError() override { return FLastError; }

 private:
  struct THandle {
    AnsiString Path;
    int64_t Position = 0;
    bool Writable = false;
  };

  THandle* Find(os::TFileHandle handle) {
    auto it = FHandles.find(handle);
    return it == FHandles.end() ? nullptr : &it->second;
  }
  std::vector<uint8_t>* Data(const THandle& h) {
    auto it = Files.find(h.Path);
    return it == Files.end() ? nullptr : &it->second;
  }
  // Lets each failure path set the error and return its own failure value in one expression.
  template <class T>
  T Fail(int code, T result) {
    FLastError = code;
    return result;
  }

  std::map<os::TFileHandle, THandle> FHandles;
  os::TFileHandle FNextHandle = 3;
  int FLastError = 0;
};

}  // namespace zk::fuzz
