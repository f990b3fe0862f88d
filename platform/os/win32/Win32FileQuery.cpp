// The launcher's file tests on Windows: GetFileAttributesW, on the converted
// ANSI path or on the caller's UTF-16 path as it is.
#include "platform/os/FileQuery.h"
#include "platform/os/win32/Win32Text.h"

// After the interface: its constants share their names with the system's macros.
#include <windows.h>

namespace zk::os {

namespace {

class TWin32FileQuery final : public IFileQuery {
 public:
  bool FileExists(const AnsiString& Path) override {
    std::wstring wide;
    if (!TryWidePath(Path, wide)) return false;
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

  std::optional<uint32_t> GetFileAttributesWide(const std::u16string& Path) override {
    // A NUL inside would make the system see a shorter, other path.
    if (Path.empty() || Path.find(u'\0') != std::u16string::npos) return std::nullopt;
    const std::wstring wide(Path.begin(), Path.end());
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return static_cast<uint32_t>(attributes);
  }
};

}  // namespace

IFileQuery& IFileQuery::Default() {
  static TWin32FileQuery query;
  return query;
}

}  // namespace zk::os
