// TFileStream on Windows: CreateFileW/ReadFile/WriteFile/SetFilePointerEx/
// SetEndOfFile on the wide form of the file name (code page 936).
#include <windows.h>

#include "platform/os/FileSystem.h"
#include "platform/os/win32/Win32Handle.h"
#include "platform/os/win32/Win32Text.h"
#include "platform/rtl/FileStream.h"

namespace zk {

namespace {

AnsiString Reason(DWORD code) {
  return os::MakeOSError(static_cast<int>(code)).Message;
}

HANDLE HandleOf(intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// The share bits of an open mode as the class library defines them (0x10
// exclusive, 0x20 deny write, 0x30 deny read, 0x40 deny none); no bits let
// others read and write.
DWORD ShareModeOf(uint16_t mode) {
  switch (mode & 0xF0) {
    case 0x10:
      return 0;
    case 0x20:
      return FILE_SHARE_READ;
    case 0x30:
      return FILE_SHARE_WRITE;
    default:
      return FILE_SHARE_READ | FILE_SHARE_WRITE;
  }
}

}  // namespace

TFileStream::TFileStream(const AnsiString& FileName, uint16_t Mode) : FFileName(FileName) {
  const bool create = Mode == fmCreate;
  std::wstring path;
  if (!os::TryWidePath(FileName, path)) {
    RaiseFileStreamError(create, FileName, "The name can not be converted");
  }
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  DWORD disposition = CREATE_ALWAYS;
  if (!create) {
    disposition = OPEN_EXISTING;
    share = ShareModeOf(Mode);
    switch (Mode & 3) {
      case fmOpenRead:
        access = GENERIC_READ;
        break;
      case fmOpenWrite:
        access = GENERIC_WRITE;
        break;
      default:
        access = GENERIC_READ | GENERIC_WRITE;
        break;
    }
  }
  HANDLE h = ::CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    RaiseFileStreamError(create, FileName, Reason(code));
  }
  FHandle = reinterpret_cast<intptr_t>(h);
}

TFileStream::~TFileStream() {
  if (FHandle != -1) ::CloseHandle(HandleOf(FHandle));
}

int32_t TFileStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0 || Buffer == nullptr) return 0;
  auto* p = static_cast<char*>(Buffer);
  int32_t done = 0;
  while (done < Count) {
    DWORD got = 0;
    if (!::ReadFile(HandleOf(FHandle), p + done, static_cast<DWORD>(Count - done), &got, nullptr) ||
        got == 0)
      break;
    done += static_cast<int32_t>(got);
  }
  return done;
}

int32_t TFileStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0 || Buffer == nullptr) return 0;
  const auto* p = static_cast<const char*>(Buffer);
  int32_t done = 0;
  while (done < Count) {
    DWORD put = 0;
    if (!::WriteFile(HandleOf(FHandle), p + done, static_cast<DWORD>(Count - done), &put,
                     nullptr) ||
        put == 0)
      break;
    done += static_cast<int32_t>(put);
  }
  return done;
}

int64_t TFileStream::Seek(int64_t Offset, uint16_t Origin) {
  DWORD method = FILE_BEGIN;
  if (Origin == soCurrent) method = FILE_CURRENT;
  if (Origin == soEnd) method = FILE_END;
  LARGE_INTEGER distance{}, result{};
  distance.QuadPart = Offset;
  if (!::SetFilePointerEx(HandleOf(FHandle), distance, &result, method)) return -1;
  return result.QuadPart;
}

void TFileStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) NewSize = 0;
  // The end of the file is set at the file position: go there, cut or extend,
  // and come back (or stay at the new end when the old position was beyond).
  const int64_t position = GetPosition();
  if (position < 0 || Seek(NewSize, soBeginning) != NewSize || !::SetEndOfFile(HandleOf(FHandle)))
    throw EWriteError("Stream write error");
  if (position < NewSize) Seek(position, soBeginning);
}

bool TFileStream::SameFile(const AnsiString& OtherName) const {
  std::wstring path;
  if (!os::TryWidePath(OtherName, path)) return false;
  // Opened for its identity only: no data access, anyone may hold it open.
  os::TWin32Handle other(
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!other.Valid()) return false;
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  if (!::GetFileInformationByHandle(HandleOf(FHandle), &a) ||
      !::GetFileInformationByHandle(other.Get(), &b))
    return false;
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace zk
