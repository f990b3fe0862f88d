// GBK <-> UTF-8 on Windows: through UTF-16 with code pages 936 and CP_UTF8,
// strict in both directions (see Win32Text).
#include "platform/os/AnsiCodePage.h"
#include "platform/os/win32/Win32Text.h"
#include "platform/rtl/Exception.h"

namespace zk::os {

bool TryUtf8ToAnsi(std::string_view utf8, AnsiString& out) {
  std::wstring wide;
  return TryUtf8ToWide(utf8, wide) && TryWideToGbk(wide, out);
}

bool TryAnsiToUtf8(std::string_view ansi, std::string& out) {
  std::wstring wide;
  return TryGbkToWide(ansi, wide) && TryWideToUtf8(wide, out);
}

std::u16string AnsiToUtf16(std::string_view ansi) {
  const std::wstring wide = GbkToWide(ansi);
  return std::u16string(wide.begin(), wide.end());
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  return WideToUtf8(std::wstring(utf16.begin(), utf16.end()));
}

}  // namespace zk::os
