// The raising forms of the code-page conversions, on top of each system's
// non-raising ones.
#include "platform/os/AnsiCodePage.h"

#include "platform/rtl/Exception.h"

namespace zk::os {

AnsiString Utf8ToAnsi(std::string_view utf8) {
  AnsiString out;
  if (!TryUtf8ToAnsi(utf8, out))
    throw Exception("The text " + QuoteText(utf8) +
                    " cannot be represented in the ANSI code page (GBK).");
  return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  if (!TryAnsiToUtf8(ansi, out))
    throw Exception("A text is not valid in the ANSI code page (GBK).");
  return out;
}

}  // namespace zk::os
