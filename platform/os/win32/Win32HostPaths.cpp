// Host paths on Windows: UTF-8 texts become UTF-16 paths (never through the
// process's ANSI code page), C streams open through the wide calls, error
// texts come from the wide C-library and system calls, and names follow the
// Windows rules ('\' and '/' separate; drive and stream colons, device names
// and trailing dots or blanks do not make plain names).
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cwchar>

#include "platform/os/HostPaths.h"
#include "platform/os/win32/Win32Text.h"

namespace zk::os {

namespace {

// The C-library flags of an "x" mode ("wx", "wbx", "w+bx"): create only.
int ExclusiveFlags(std::string_view Mode) {
  int flags = _O_CREAT | _O_EXCL | (Mode.find('+') != std::string_view::npos ? _O_RDWR : _O_WRONLY);
  flags |= Mode.find('t') != std::string_view::npos ? _O_TEXT : _O_BINARY;
  return flags;
}

std::string Trimmed(std::wstring_view Text) {
  while (!Text.empty() && (Text.back() == L'\r' || Text.back() == L'\n' || Text.back() == L' '))
    Text.remove_suffix(1);
  std::string utf8;
  return TryWideToUtf8(Text, utf8) ? utf8 : std::string("unknown error");
}

}  // namespace

std::filesystem::path HostPath(std::string_view Utf8) {
  return std::filesystem::path(Utf8ToWide(Utf8));
}

std::string HostPathText(const std::filesystem::path& Path) {
  return WideToUtf8(Path.native());
}

std::FILE* OpenHostFile(const std::string& Utf8Path, const char* Mode) {
  std::wstring path;
  if (!TryUtf8ToWide(Utf8Path, path) || path.find(L'\0') != std::wstring::npos) {
    errno = EINVAL;
    return nullptr;
  }
  const std::string_view mode(Mode);
  if (mode.find('x') == std::string_view::npos) {
    const std::wstring wideMode(mode.begin(), mode.end());
    return ::_wfopen(path.c_str(), wideMode.c_str());
  }
  // The C library of the system may not know "x": the exclusive creation
  // goes through the descriptor call, the stream is made on top of it.
  const int descriptor = ::_wopen(path.c_str(), ExclusiveFlags(mode), _S_IREAD | _S_IWRITE);
  if (descriptor < 0) return nullptr;
  std::string rest;
  for (char c : mode)
    if (c != 'x') rest += c;
  std::FILE* file = ::_fdopen(descriptor, rest.c_str());
  if (file == nullptr) {
    const int error = errno;
    ::_close(descriptor);
    ::_wremove(path.c_str());
    errno = error;
  }
  return file;
}

std::string ErrorText(int ErrnoValue) {
  std::array<wchar_t, 256> buffer{};
  if (::_wcserror_s(buffer.data(), buffer.size(), ErrnoValue) != 0)
    return "error " + std::to_string(ErrnoValue);
  return Trimmed(buffer.data());
}

std::string ErrorText(const std::error_code& Code) {
  if (Code.category() == std::generic_category()) return ErrorText(Code.value());
  if (Code.category() != std::system_category()) return Code.message();
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(Code.value()), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return "system error " + std::to_string(Code.value());
  const std::string result = Trimmed(std::wstring_view(text, length));
  ::LocalFree(text);
  return result;
}

char HostSeparator() {
  return '\\';
}

bool IsHostSeparator(char C) {
  return C == '\\' || C == '/';
}

bool IsPlainHostName(std::string_view Name) {
  if (Name.empty() || Name == "." || Name == "..") return false;
  if (Name.back() == '.' || Name.back() == ' ') return false;
  for (char c : Name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) return false;
  }
  // A device name, alone or before an extension, names the device anywhere.
  std::string stem(Name.substr(0, Name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  std::transform(stem.begin(), stem.end(), stem.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
      stem == "CONOUT$")
    return false;
  if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
      stem[3] >= '1' && stem[3] <= '9')
    return false;
  return true;
}

}  // namespace zk::os
