// The standard streams on Windows: a stream is a terminal when its handle is a
// console; text for a console goes through WriteConsoleW as UTF-16 (so any
// console code page shows it right), text for a file or pipe stays UTF-8;
// standard input and output are put into binary mode; the arguments come from
// the UTF-16 command line of the process.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <memory>

#include "platform/os/Console.h"
#include "platform/os/win32/Win32Text.h"

namespace zk::os {

namespace {

// The system handle under a C stream (not owned); nullptr when it has none.
HANDLE StreamHandle(std::FILE* Stream) {
  if (Stream == nullptr) return nullptr;
  const int descriptor = _fileno(Stream);
  if (descriptor < 0) return nullptr;
  const intptr_t handle = _get_osfhandle(descriptor);
  if (handle == -1) return nullptr;
  return reinterpret_cast<HANDLE>(handle);
}

bool IsConsole(HANDLE Handle) {
  DWORD mode = 0;
  return Handle != nullptr && Handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(Handle, &mode);
}

// Converts for display: a byte sequence that is no UTF-8 shows as U+FFFD.
std::wstring DisplayWide(std::string_view Utf8) {
  if (Utf8.empty()) return {};
  const int size = static_cast<int>(Utf8.size());
  const int count = ::MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), size, nullptr, 0);
  if (count <= 0) return {};
  std::wstring wide(static_cast<size_t>(count), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), size, wide.data(), count);
  return wide;
}

struct TLocalFree {
  void operator()(LPWSTR* Memory) const { ::LocalFree(Memory); }
};

}  // namespace

bool IsTerminal(std::FILE* Stream) {
  return IsConsole(StreamHandle(Stream));
}

bool WriteText(std::FILE* Stream, std::string_view Utf8) {
  if (Utf8.empty()) return true;
  const HANDLE handle = StreamHandle(Stream);
  if (!IsConsole(handle)) return std::fwrite(Utf8.data(), 1, Utf8.size(), Stream) == Utf8.size();
  // What the C stream holds goes first, so the order stays as written.
  if (std::fflush(Stream) != 0) return false;
  const std::wstring wide = DisplayWide(Utf8);
  // In pieces, since a console takes only so much in one call; a piece never
  // ends between the two halves of a surrogate pair.
  constexpr size_t Piece = 8192;
  for (size_t at = 0; at < wide.size();) {
    size_t count = std::min(Piece, wide.size() - at);
    if (at + count < wide.size() && count > 1 && IS_HIGH_SURROGATE(wide[at + count - 1])) --count;
    DWORD written = 0;
    if (!::WriteConsoleW(handle, wide.data() + at, static_cast<DWORD>(count), &written, nullptr) ||
        written == 0)
      return false;
    at += written;
  }
  return true;
}

void PrepareStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  const std::unique_ptr<LPWSTR, TLocalFree> words(
      ::CommandLineToArgvW(::GetCommandLineW(), &count));
  std::vector<std::string> args;
  if (!words) {
    // Without the system's line the narrow arguments are all there is.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return args;
  }
  for (int i = 1; i < count; ++i) args.push_back(WideToUtf8(words.get()[i]));
  return args;
}

}  // namespace zk::os
