// TSharedFileSystem: while it lives, every file the code under test opens is
// opened with TFileShare::ShareReadWrite, so that a test can read or patch
// the bytes of a file on disk with its own streams while the engine still
// holds the file open. The engine opens its containers exclusively; on
// Windows an exclusive open keeps every other opener out (POSIX locks are
// advisory and keep only other lockers out), so without this wrapper such a
// peek would read nothing there. Everything else is passed on unchanged to
// the file system that was current when the wrapper was made (the real one
// or a test double), which it replaces until it goes. Tests that check
// exclusivity itself must not use it.
#pragma once

#include "platform/os/FileSystem.h"
#include "platform/os/Service.h"

namespace zk::testing {

class TSharedFileSystem final : public os::IFileSystem {
 public:
  TSharedFileSystem() : FInner(os::FileSystem()), FScope(*this) {}
  TSharedFileSystem(const TSharedFileSystem&) = delete;
  TSharedFileSystem& operator=(const TSharedFileSystem&) = delete;

  os::TFileHandle Open(const AnsiString& path, os::TFileAccess access, os::TFileShare,
                       os::TFileCreation creation, uint32_t hints = os::fhNone) override {
    return FInner.Open(path, access, os::TFileShare::ShareReadWrite, creation, hints);
  }
  int32_t Read(os::TFileHandle handle, void* buffer, int32_t count) override {
    return FInner.Read(handle, buffer, count);
  }
  int32_t Write(os::TFileHandle handle, const void* buffer, int32_t count) override {
    return FInner.Write(handle, buffer, count);
  }
  int64_t Seek(os::TFileHandle handle, int64_t offset, uint16_t origin) override {
    return FInner.Seek(handle, offset, origin);
  }
  bool SetEndOfFile(os::TFileHandle handle) override { return FInner.SetEndOfFile(handle); }
  bool Flush(os::TFileHandle handle) override { return FInner.Flush(handle); }
  bool Close(os::TFileHandle handle) override { return FInner.Close(handle); }
  bool Rename(const AnsiString& oldPath, const AnsiString& newPath) override {
    return FInner.Rename(oldPath, newPath);
  }
  bool Delete(const AnsiString& path) override { return FInner.Delete(path); }
  bool FileExists(const AnsiString& path) override { return FInner.FileExists(path); }
  bool VolumeFileSystemName(const AnsiString& path, AnsiString& name) override {
    return FInner.VolumeFileSystemName(path, name);
  }
  int64_t VolumeFreeSpace(const AnsiString& path) override { return FInner.VolumeFreeSpace(path); }
  int LastError() override { return FInner.LastError(); }

 private:
  os::IFileSystem& FInner;
  os::TScopedService<os::IFileSystem> FScope;
};

}  // namespace zk::testing
