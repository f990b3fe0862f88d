// The password query on Windows. A process with a console for input (the
// command-line tool) asks there: caption and prompt on the console, the line
// read with echo off. Otherwise (the GUI program) a small modal dialog built
// in memory asks: the caption as its title, the prompt above a masked edit,
// OK and Cancel. Either way the answer is converted to GBK (a text GBK cannot
// hold cancels), and every copy of it is wiped.
#include "platform/os/PasswordPrompt.h"
#include "platform/os/win32/Win32Handle.h"
#include "platform/os/win32/Win32PasswordDialog.h"
#include "platform/os/win32/Win32Text.h"
#include "platform/rtl/SecureMemory.h"

#include <windows.h>

#include <vector>

namespace zk::os {

namespace {

// A password is short; input beyond this is dropped.
constexpr size_t MaxInput = 4096;

void Wipe(std::wstring& text) {
  SecureFill(text.data(), text.size() * sizeof(wchar_t));
}

// The answer in GBK into Password; false (Password untouched) when GBK cannot
// hold it. The wide text is wiped either way.
bool Deliver(std::wstring& answer, AnsiString& Password) {
  AnsiString ansi;
  const bool ok = TryWideToGbk(answer, ansi);
  Wipe(answer);
  if (!ok) return false;
  Password = ansi;
  SecureErase(ansi);
  return true;
}

// ---------------------------------------------------------------------------
// Console

// Echo off while it lives; the console's mode comes back on every way out.
class TConsoleEchoOff {
 public:
  explicit TConsoleEchoOff(HANDLE input) : FInput(input) {
    if (::GetConsoleMode(input, &FOld)) {
      const DWORD quiet = (FOld & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                          ENABLE_PROCESSED_INPUT;
      FActive = ::SetConsoleMode(input, quiet) != 0;
    }
  }
  ~TConsoleEchoOff() {
    if (FActive) ::SetConsoleMode(FInput, FOld);
  }
  TConsoleEchoOff(const TConsoleEchoOff&) = delete;
  TConsoleEchoOff& operator=(const TConsoleEchoOff&) = delete;

 private:
  HANDLE FInput;
  DWORD FOld = 0;
  bool FActive = false;
};

void PutConsole(HANDLE output, const std::wstring& text) {
  if (output == INVALID_HANDLE_VALUE || text.empty()) return;
  DWORD written = 0;
  ::WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The line typed on the console; false when the input ended (or failed)
// before a line end.
bool ReadConsoleLine(HANDLE input, std::wstring& line) {
  wchar_t buffer[256];
  bool confirmed = false;
  line.reserve(MaxInput);  // no reallocation leaves a copy of the secret behind
  for (;;) {
    DWORD got = 0;
    if (!::ReadConsoleW(input, buffer, 256, &got, nullptr) || got == 0) break;
    bool ended = false;
    for (DWORD i = 0; i < got && !ended; ++i) {
      const wchar_t c = buffer[i];
      if (c == L'\r' || c == L'\n') {
        confirmed = ended = true;
      } else if (c == L'\x1A') {  // Ctrl+Z: the end of input
        ended = true;
      } else if (line.size() < MaxInput) {
        line.push_back(c);
      }
    }
    if (ended) break;
  }
  SecureFill(buffer, sizeof buffer);
  return confirmed;
}

// ---------------------------------------------------------------------------
// Dialog

constexpr WORD IdPrompt = 100;
constexpr WORD IdEdit = 101;

struct TDialogState {
  std::wstring Answer;
};

// A dialog template in memory: DLGTEMPLATE, its items, each DWORD-aligned.
class TTemplateWriter {
 public:
  void Word(WORD w) { FWords.push_back(w); }
  void Dword(DWORD d) {
    Word(static_cast<WORD>(d & 0xFFFF));
    Word(static_cast<WORD>(d >> 16));
  }
  void Text(const std::wstring& text) {
    for (wchar_t c : text) Word(static_cast<WORD>(c));
    Word(0);
  }
  void Align() {
    if (FWords.size() % 2) Word(0);
  }
  void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom,
            const std::wstring& text) {
    Align();
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);  // extended style
    Word(static_cast<WORD>(x));
    Word(static_cast<WORD>(y));
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Word(id);
    Word(0xFFFF);
    Word(classAtom);
    Text(text);
    Word(0);  // no creation data
  }
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(FWords.data()); }
  std::vector<WORD>& Words() { return FWords; }

 private:
  std::vector<WORD> FWords;
};

constexpr WORD AtomButton = 0x0080, AtomEdit = 0x0081, AtomStatic = 0x0082;

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      ::SendDlgItemMessageW(dialog, IdEdit, EM_LIMITTEXT, MaxInput, 0);
      ::SetForegroundWindow(dialog);
      ::SetFocus(::GetDlgItem(dialog, IdEdit));
      return FALSE;  // the focus is set
    case WM_COMMAND: {
      const WORD id = LOWORD(wParam);
      if (id == IDOK) {
        auto* state = reinterpret_cast<TDialogState*>(::GetWindowLongPtrW(dialog, DWLP_USER));
        HWND edit = ::GetDlgItem(dialog, IdEdit);
        const int length = ::GetWindowTextLengthW(edit);
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        const int got = ::GetWindowTextW(edit, text.data(), length + 1);
        text.resize(got > 0 ? static_cast<size_t>(got) : 0);
        if (state) state->Answer = text;
        Wipe(text);
        ::SetWindowTextW(edit, L"");  // the control's copy goes too
        ::EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL) {
        ::SetDlgItemTextW(dialog, IdEdit, L"");
        ::EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

bool QueryDialogWide(const AnsiString& Caption, const AnsiString& Prompt, std::wstring& answer) {
  TTemplateWriter t;
  // DLGTEMPLATE: a modal frame with title and close box, centred, own font.
  t.Dword(DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
  t.Dword(0);  // extended style
  t.Word(4);   // items
  t.Word(0);
  t.Word(0);
  t.Word(200);  // width and height in dialog units
  t.Word(74);
  t.Word(0);  // no menu
  t.Word(0);  // the standard dialog class
  t.Text(GbkToWideForDisplay(Caption));
  t.Word(9);
  t.Text(L"MS Shell Dlg");
  t.Item(SS_LEFT, 8, 8, 184, 20, IdPrompt, AtomStatic, GbkToWideForDisplay(Prompt));
  t.Item(WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, 8, 30, 184, 13, IdEdit, AtomEdit,
         L"");
  t.Item(WS_TABSTOP | BS_DEFPUSHBUTTON, 88, 52, 50, 14, IDOK, AtomButton, L"OK");
  t.Item(WS_TABSTOP | BS_PUSHBUTTON, 142, 52, 50, 14, IDCANCEL, AtomButton, L"Cancel");
  TDialogState state;
  const INT_PTR result = ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), t.Get(), nullptr,
                                                   DialogProc, reinterpret_cast<LPARAM>(&state));
  if (result != IDOK) {
    Wipe(state.Answer);
    return false;
  }
  answer = state.Answer;
  Wipe(state.Answer);
  return true;
}

class TWin32PasswordPrompt final : public IPasswordPrompt {
 public:
  bool Query(const AnsiString& Caption, const AnsiString& Prompt, AnsiString& Password) override {
    TWin32Handle input(::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                     nullptr));
    DWORD mode = 0;
    if (!input.Valid() || !::GetConsoleMode(input.Get(), &mode))
      return QueryPasswordDialog(Caption, Prompt, Password);
    TWin32Handle output(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                      nullptr));
    PutConsole(output.Get(), GbkToWideForDisplay(Caption) + L"\r\n" + GbkToWideForDisplay(Prompt));
    std::wstring answer;
    bool confirmed;
    {
      TConsoleEchoOff quiet(input.Get());
      confirmed = ReadConsoleLine(input.Get(), answer);
    }
    PutConsole(output.Get(), L"\r\n");
    if (!confirmed) {
      Wipe(answer);
      return false;
    }
    return Deliver(answer, Password);
  }
};

}  // namespace

bool QueryPasswordDialog(const AnsiString& Caption, const AnsiString& Prompt,
                         AnsiString& Password) {
  std::wstring answer;
  if (!QueryDialogWide(Caption, Prompt, answer)) return false;
  return Deliver(answer, Password);
}

IPasswordPrompt& IPasswordPrompt::Default() {
  static TWin32PasswordPrompt prompt;
  return prompt;
}

}  // namespace zk::os
