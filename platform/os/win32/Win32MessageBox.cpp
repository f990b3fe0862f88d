// The message box on Windows: MessageBoxW without an owner window, its texts
// converted from GBK with code page 936 (a byte that does not convert shows
// as a replacement character). A GUI program has no error stream, so an
// unhandled error is shown in a box as well.
#include "platform/os/MessageBox.h"
#include "platform/os/win32/Win32Text.h"

// After the interface: MB_OK, MB_ICONERROR and MessageBox are the system's
// macros too.
#include <windows.h>

namespace zk::os {

namespace {

class TWin32MessageBox final : public IMessageBox {
 public:
  void Show(const AnsiString& Text, const AnsiString& Caption, unsigned Flags) override {
    const std::wstring text = GbkToWideForDisplay(Text);
    const std::wstring caption = GbkToWideForDisplay(Caption);
    ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), Flags);
  }
  void ShowUnhandledError(const AnsiString& Message) override {
    const std::wstring text = GbkToWideForDisplay(Message);
    ::MessageBoxW(nullptr, text.c_str(), L"ZKselector", MB_OK | MB_ICONERROR);
  }
};

}  // namespace

IMessageBox& IMessageBox::Default() {
  static TWin32MessageBox box;
  return box;
}

}  // namespace zk::os
