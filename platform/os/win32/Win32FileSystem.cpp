// The file system on Windows: HANDLE values of CreateFileW as file handles,
// the system's share modes for sharing, SetFilePointerEx for 64-bit
// positions, MoveFileExW without replacing for renaming, and the volume
// questions through GetVolumePathNameW. Scattered reads and gathered writes
// are the interface's own: a seek, then one ReadFile or WriteFile through one
// buffer.
// Paths arrive in GBK and are converted with code page 936; LastError() is
// the system error code of the last failed call on the thread.
#include "platform/os/FileSystem.h"
#include "platform/os/win32/Win32Handle.h"
#include "platform/os/win32/Win32Text.h"

#include <windows.h>

#include <climits>
#include <string>

namespace zk::os {

namespace {

thread_local int tLastError = 0;

template <class T>
T Fail(DWORD code, T result) {
  tLastError = static_cast<int>(code);
  return result;
}

template <class T>
T FailLast(T result) {
  return Fail(::GetLastError(), result);
}

HANDLE HandleOf(TFileHandle handle) {
  return handle < 0 ? INVALID_HANDLE_VALUE
                    : reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle));
}

bool NativePath(const AnsiString& path, std::wstring& out) {
  if (TryWidePath(path, out)) return true;
  tLastError = static_cast<int>(::GetLastError());
  return false;
}

// The root folder of the volume that holds a path (which need not exist yet);
// an empty path stands for the current folder.
bool VolumeRoot(const AnsiString& path, std::wstring& root) {
  std::wstring wide;
  if (path.empty()) {
    wide = L".";
  } else if (!NativePath(path, wide)) {
    return false;
  }
  std::wstring full(wide.size() + MAX_PATH, L'\0');
  DWORD n = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.assign(n + 1, L'\0');
    n = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (n == 0 || n >= full.size()) return FailLast(false);
  full.resize(n);
  root.assign(full.size() + 2, L'\0');
  if (!::GetVolumePathNameW(full.c_str(), root.data(), static_cast<DWORD>(root.size())))
    return FailLast(false);
  root.resize(root.find(L'\0'));
  if (root.empty() || root.back() != L'\\') root += L'\\';
  return true;
}

// The system's file-system name in the terms the container code expects.
AnsiString FileSystemNameOf(const std::wstring& reported) {
  if (reported == L"UDF") return "FS_UDF";
  // Both hold files past 4 GiB, as NTFS does.
  if (reported == L"exFAT" || reported == L"ReFS") return "NTFS";
  AnsiString name;
  if (!TryWideToGbk(reported, name)) name = "UNKNOWN";
  return name;
}

class TWin32FileSystem final : public IFileSystem {
 public:
  TFileHandle Open(const AnsiString& path, TFileAccess access, TFileShare share,
                   TFileCreation creation, uint32_t hints) override {
    std::wstring native;
    if (!NativePath(path, native)) return InvalidFileHandle;
    const DWORD desired =
        access == TFileAccess::ReadWrite ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_READ;
    const DWORD shareMode =
        share == TFileShare::Exclusive ? 0 : (FILE_SHARE_READ | FILE_SHARE_WRITE);
    DWORD disposition = OPEN_EXISTING;
    switch (creation) {
      case TFileCreation::OpenExisting:
        disposition = OPEN_EXISTING;
        break;
      case TFileCreation::CreateAlways:
        disposition = CREATE_ALWAYS;
        break;
      case TFileCreation::CreateNew:
        disposition = CREATE_NEW;
        break;
      case TFileCreation::OpenAlways:
        disposition = OPEN_ALWAYS;
        break;
    }
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    if (hints & fhRandomAccess) flags |= FILE_FLAG_RANDOM_ACCESS;
    if (hints & fhSequentialScan) flags |= FILE_FLAG_SEQUENTIAL_SCAN;
    TWin32Handle file(
        ::CreateFileW(native.c_str(), desired, shareMode, nullptr, disposition, flags, nullptr));
    if (!file.Valid()) return FailLast(InvalidFileHandle);
    // Only files on a disk: a device, pipe or console is refused, and so is a
    // folder (which the call refuses by itself without backup semantics).
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK)
      return Fail(ERROR_BAD_FILE_TYPE, InvalidFileHandle);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.Get(), &info)) return FailLast(InvalidFileHandle);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      return Fail(ERROR_ACCESS_DENIED, InvalidFileHandle);
    return static_cast<TFileHandle>(reinterpret_cast<intptr_t>(file.Release()));
  }

  int32_t Read(TFileHandle handle, void* buffer, int32_t count) override {
    HANDLE h = HandleOf(handle);
    if (h == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE, -1);
    if (count <= 0) return 0;
    auto* p = static_cast<char*>(buffer);
    int32_t done = 0;
    while (done < count) {
      DWORD got = 0;
      if (!::ReadFile(h, p + done, static_cast<DWORD>(count - done), &got, nullptr)) {
        if (done > 0) break;
        return FailLast(-1);
      }
      if (got == 0) break;  // end of the file
      done += static_cast<int32_t>(got);
    }
    return done;
  }

  int32_t Write(TFileHandle handle, const void* buffer, int32_t count) override {
    HANDLE h = HandleOf(handle);
    if (h == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE, -1);
    if (count <= 0) return 0;
    const auto* p = static_cast<const char*>(buffer);
    int32_t done = 0;
    while (done < count) {
      DWORD put = 0;
      if (!::WriteFile(h, p + done, static_cast<DWORD>(count - done), &put, nullptr)) {
        if (done > 0) {
          tLastError = static_cast<int>(::GetLastError());
          break;
        }
        return FailLast(-1);
      }
      if (put == 0) break;
      done += static_cast<int32_t>(put);
    }
    return done;
  }

  int64_t Seek(TFileHandle handle, int64_t offset, uint16_t origin) override {
    HANDLE h = HandleOf(handle);
    if (h == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE, int64_t{-1});
    DWORD method;
    switch (origin) {
      case 0:
        method = FILE_BEGIN;
        break;
      case 1:
        method = FILE_CURRENT;
        break;
      case 2:
        method = FILE_END;
        break;
      default:
        return Fail(ERROR_INVALID_PARAMETER, int64_t{-1});
    }
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER result{};
    // The system refuses a negative result itself (ERROR_NEGATIVE_SEEK).
    if (!::SetFilePointerEx(h, distance, &result, method)) return FailLast(int64_t{-1});
    if (result.QuadPart < 0) return Fail(ERROR_NEGATIVE_SEEK, int64_t{-1});
    return result.QuadPart;
  }

  bool SetEndOfFile(TFileHandle handle) override {
    HANDLE h = HandleOf(handle);
    if (h == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE, false);
    if (!::SetEndOfFile(h)) return FailLast(false);
    return true;
  }

  bool Flush(TFileHandle handle) override {
    HANDLE h = HandleOf(handle);
    if (h == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE, false);
    if (!::FlushFileBuffers(h)) {
      // A handle without write access has nothing of its own to write out;
      // the system refuses to flush it, which is no failure here.
      if (::GetLastError() == ERROR_ACCESS_DENIED) return true;
      return FailLast(false);
    }
    return true;
  }

  bool Close(TFileHandle handle) override {
    HANDLE h = HandleOf(handle);
    if (h == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE, false);
    if (!::CloseHandle(h)) return FailLast(false);
    return true;
  }

  bool Rename(const AnsiString& oldPath, const AnsiString& newPath) override {
    std::wstring from, to;
    if (!NativePath(oldPath, from) || !NativePath(newPath, to)) return false;
    // No MOVEFILE_REPLACE_EXISTING: an existing target fails the call
    // (ERROR_ALREADY_EXISTS); no MOVEFILE_COPY_ALLOWED: never across volumes.
    if (!::MoveFileExW(from.c_str(), to.c_str(), 0)) return FailLast(false);
    return true;
  }

  bool Delete(const AnsiString& path) override {
    std::wstring native;
    if (!NativePath(path, native)) return false;
    // DeleteFileW refuses a folder (ERROR_ACCESS_DENIED) and a file that is
    // open without delete sharing (ERROR_SHARING_VIOLATION).
    if (!::DeleteFileW(native.c_str())) return FailLast(false);
    return true;
  }

  bool FileExists(const AnsiString& path) override {
    std::wstring native;
    if (!NativePath(path, native)) return false;
    const DWORD attributes = ::GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FailLast(false);
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

  bool VolumeFileSystemName(const AnsiString& path, AnsiString& name) override {
    std::wstring root;
    if (!VolumeRoot(path, root)) return false;
    wchar_t fileSystem[MAX_PATH + 1] = {};
    if (!::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                                 MAX_PATH + 1))
      return FailLast(false);
    name = FileSystemNameOf(fileSystem);
    return true;
  }

  int64_t VolumeFreeSpace(const AnsiString& path) override {
    std::wstring root;
    if (!VolumeRoot(path, root)) return -1;
    ULARGE_INTEGER available{}, total{}, free{};
    if (!::GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free))
      return FailLast(int64_t{-1});
    if (available.QuadPart > static_cast<ULONGLONG>(INT64_MAX)) return INT64_MAX;
    return static_cast<int64_t>(available.QuadPart);
  }

  int LastError() override { return tLastError; }
};

// The system's text of an error code in the given language, trimmed of the
// line end and the final full stop; empty when there is none or it does not
// fit GBK.
AnsiString SystemText(int code, DWORD language) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n == 0 || text == nullptr) return AnsiString();
  std::wstring wide(text, n);
  ::LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' '))
    wide.pop_back();
  if (!wide.empty() && (wide.back() == L'.' || wide.back() == L'\x3002')) wide.pop_back();
  AnsiString message;
  if (!TryWideToGbk(wide, message)) return AnsiString();
  return message;
}

}  // namespace

IFileSystem& IFileSystem::Default() {
  static TWin32FileSystem fileSystem;
  return fileSystem;
}

int DiskFullErrorCode() {
  return ERROR_DISK_FULL;
}

bool IsFileInUseError(int code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

EOSError MakeOSError(int code) {
  // The user's language first; a text that GBK cannot hold gives the English one.
  AnsiString message = SystemText(code, 0);
  if (message.empty()) message = SystemText(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (message.empty()) message = "System error " + IntToStr(code);
  return EOSError(code, message);
}

[[noreturn]] void RaiseLastOSError() {
  throw MakeOSError(FileSystem().LastError());
}

}  // namespace zk::os
