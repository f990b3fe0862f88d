// The locale on Windows: the user's default locale, and comparison and
// upper-casing of GBK texts as the system does them in that locale
// (CompareStringW, LCMapStringW) after conversion with code page 936.
//
// A byte that is no character of GBK on its own (a lone lead byte 0x81-0xFE,
// 0xFF) cannot be converted. Such bytes collate alike, after every character,
// and upper-case to themselves: the one-character table is then no
// permutation and the engine compares names with CompareTextIgnoreCase, the
// decision the POSIX build takes for the same bytes.
#include "platform/os/Locale.h"
#include "platform/os/win32/Win32Text.h"
#include "platform/rtl/AnsiString.h"

#include <windows.h>

namespace zk::os {

namespace {

int Sign(int value) {
  return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

int CompareWide(LCID locale, DWORD flags, const std::wstring& a, const std::wstring& b) {
  const int r = ::CompareStringW(locale, flags, a.data(), static_cast<int>(a.size()), b.data(),
                                 static_cast<int>(b.size()));
  if (r == 0) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);  // the call failed: code order
  return r - CSTR_EQUAL;
}

class TWin32Locale final : public ILocale {
 public:
  uint32_t UserDefaultLocale() override { return ::GetUserDefaultLCID(); }

  int CompareOneChar(unsigned char a, unsigned char b) override {
    std::wstring wa, wb;
    const bool okA = TryGbkToWide(std::string_view(reinterpret_cast<char*>(&a), 1), wa);
    const bool okB = TryGbkToWide(std::string_view(reinterpret_cast<char*>(&b), 1), wb);
    if (!okA || !okB) return okA == okB ? 0 : (okA ? -1 : 1);
    return CompareWide(::GetUserDefaultLCID(), 0, wa, wb);
  }

  // The locale's case-insensitive order, with the exact GBK comparison of
  // AnsiCompareText breaking its ties. Two names are then equal exactly when
  // they are equal on every build (same bytes but for ASCII letter case), so
  // the names a container holds stay distinct and findable wherever it was
  // written, while the order is the locale's. A text that is not valid GBK
  // is compared in its display form (U+FFFD for bytes that do not convert).
  int CompareTextIgnoreCase(std::string_view a, std::string_view b) override {
    const std::wstring wa = GbkToWideForDisplay(a), wb = GbkToWideForDisplay(b);
    const int r = CompareWide(::GetUserDefaultLCID(), NORM_IGNORECASE, wa, wb);
    if (r != 0) return r;
    return Sign(AnsiCompareText(a, b));
  }

  unsigned char UpperChar(unsigned char c) override {
    std::wstring wide;
    if (!TryGbkToWide(std::string_view(reinterpret_cast<char*>(&c), 1), wide) || wide.size() != 1)
      return c;
    wchar_t upper[4] = {};
    if (::LCMapStringW(::GetUserDefaultLCID(), LCMAP_UPPERCASE, wide.data(), 1, upper, 4) != 1)
      return c;
    AnsiString back;
    if (!TryWideToGbk(std::wstring_view(upper, 1), back) || back.size() != 1) return c;
    return static_cast<unsigned char>(back[0]);
  }
};

}  // namespace

ILocale& ILocale::Default() {
  static TWin32Locale locale;
  return locale;
}

}  // namespace zk::os
