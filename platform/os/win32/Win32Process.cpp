// The process on Windows: the command line the system keeps (GetCommandLineW,
// converted to GBK), the folder of the module file, and programs started with
// CreateProcessW and not waited for.
#include "platform/os/Process.h"
#include "platform/os/win32/Win32Handle.h"
#include "platform/os/win32/Win32Text.h"
#include "platform/rtl/Exception.h"

// After the interface: SW_SHOW is the system's macro too.
#include <windows.h>

namespace zk::os {

namespace {

class TWin32Process final : public IProcess {
 public:
  AnsiString CommandLine() override {
    const wchar_t* line = ::GetCommandLineW();
    AnsiString ansi;
    if (!TryWideToGbk(line ? line : L"", ansi))
      throw Exception(
          "The command line holds a character that the ANSI code page (GBK) cannot represent.");
    return ansi;
  }

  AnsiString ExecutableFolder() override {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
      const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (n == 0) return AnsiString("\\");
      if (n < path.size()) {  // a cut-off name fills the whole buffer
        path.resize(n);
        break;
      }
      if (path.size() >= 32768) return AnsiString("\\");
      path.assign(path.size() * 2, L'\0');
    }
    const size_t slash = path.find_last_of(L"\\/");
    path.resize(slash == std::wstring::npos ? 0 : slash);
    return WideToGbk(path) + "\\";
  }

  bool StartProgram(const AnsiString& ProgramPath, const AnsiString& Line,
                    int ShowCommand) override {
    std::wstring program, line;
    if (!TryGbkToWide(ProgramPath, program) || !TryGbkToWide(Line, line) || program.empty() ||
        program.find(L'\0') != std::wstring::npos || line.find(L'\0') != std::wstring::npos)
      return false;
    // The program is named explicitly, so the system never tries prefixes of
    // an unquoted path; the line it passes on must be writable.
    std::wstring writable = line;
    writable.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(ShowCommand);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &info))
      return false;
    TWin32Handle process(info.hProcess), thread(info.hThread);
    return true;
  }
};

}  // namespace

// The system keeps the command line; nothing to record.
void SetProcessArguments(int, const char* const*) {}

IProcess& IProcess::Default() {
  static TWin32Process process;
  return process;
}

}  // namespace zk::os
