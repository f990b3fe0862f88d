// zk_pricing_standin: stands in for a pricing program in the end-to-end tests
// under Wine. It writes what it was started with as UTF-8 lines to the file
// "received" beside itself: the system's ANSI code page (as "acp 936"), its
// own path, its whole command line, then each argument as the system splits
// the line (the program's name first). The
// record is written under a temporary name and renamed into place, so a test
// that polls for it never reads half of it.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cwchar>
#include <memory>
#include <string>

namespace {

std::string ToUtf8(const wchar_t* Text) {
  const int units = static_cast<int>(std::wcslen(Text));
  if (units == 0) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, Text, units, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) ::WideCharToMultiByte(CP_UTF8, 0, Text, units, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.assign(path.size() * 2, L'\0');
  }
}

struct TLocalFree {
  void operator()(wchar_t** p) const { ::LocalFree(p); }
};

struct THandleClose {
  void operator()(HANDLE h) const { ::CloseHandle(h); }
};

}  // namespace

int wmain() {
  const std::wstring self = ModulePath();
  if (self.empty()) return 3;
  const wchar_t* line = ::GetCommandLineW();
  std::string record = "acp " + std::to_string(::GetACP()) + "\n" + ToUtf8(self.c_str()) + "\n" +
                       ToUtf8(line) + "\n";
  int count = 0;
  std::unique_ptr<wchar_t*, TLocalFree> args(::CommandLineToArgvW(line, &count));
  for (int i = 0; args && i < count; ++i) record += ToUtf8(args.get()[i]) + "\n";

  const std::wstring folder = self.substr(0, self.find_last_of(L"\\/") + 1);
  const std::wstring temporary = folder + L"received.tmp", final = folder + L"received";
  {
    HANDLE raw = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (raw == INVALID_HANDLE_VALUE) return 4;
    std::unique_ptr<void, THandleClose> file(raw);
    DWORD written = 0;
    if (!::WriteFile(raw, record.data(), static_cast<DWORD>(record.size()), &written, nullptr) ||
        written != record.size())
      return 5;
  }
  return ::MoveFileExW(temporary.c_str(), final.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 6;
}
