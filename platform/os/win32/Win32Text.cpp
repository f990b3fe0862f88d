// GBK and UTF-8 <-> UTF-16 through MultiByteToWideChar/WideCharToMultiByte,
// strict in both directions, and the wide form of file paths.
#include "platform/os/win32/Win32Text.h"

#include <windows.h>

#include <climits>

#include "platform/rtl/Exception.h"

namespace zk::os {

namespace {

const char kNotGbk[] = "A text is not valid in the ANSI code page (GBK).";

bool ToWide(unsigned codePage, std::string_view in, std::wstring& out) {
  out.clear();
  if (in.empty()) return true;
  if (in.size() > INT_MAX) return false;
  const int inLength = static_cast<int>(in.size());
  const int n =
      ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), inLength, nullptr, 0);
  if (n <= 0) return false;
  std::wstring buffer(static_cast<size_t>(n), L'\0');
  if (::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), inLength, buffer.data(),
                            n) != n)
    return false;
  out = std::move(buffer);
  return true;
}

// Wide to a multi-byte code page. For GBK no best-fit mapping is allowed and
// the default character counts as failure; UTF-8 refuses lone surrogates.
bool FromWide(unsigned codePage, std::wstring_view in, std::string& out) {
  out.clear();
  if (in.empty()) return true;
  if (in.size() > INT_MAX) return false;
  const int inLength = static_cast<int>(in.size());
  const bool utf8 = codePage == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultOut = utf8 ? nullptr : &usedDefault;
  const int n = ::WideCharToMultiByte(codePage, flags, in.data(), inLength, nullptr, 0, nullptr,
                                      usedDefaultOut);
  if (n <= 0 || usedDefault) return false;
  std::string buffer(static_cast<size_t>(n), '\0');
  if (::WideCharToMultiByte(codePage, flags, in.data(), inLength, buffer.data(), n, nullptr,
                            usedDefaultOut) != n ||
      usedDefault)
    return false;
  out = std::move(buffer);
  return true;
}

// A wide text in GBK for an error message: what cannot be held shows as '?'.
AnsiString GbkForMessage(std::wstring_view wide) {
  if (wide.empty() || wide.size() > INT_MAX) return AnsiString();
  const int inLength = static_cast<int>(wide.size());
  const int n =
      ::WideCharToMultiByte(CodePageGbk, 0, wide.data(), inLength, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return AnsiString();
  AnsiString buffer(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CodePageGbk, 0, wide.data(), inLength, buffer.data(), n, nullptr, nullptr);
  return buffer;
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

bool TryGbkToWide(std::string_view gbk, std::wstring& out) {
  return ToWide(CodePageGbk, gbk, out);
}

std::wstring GbkToWide(std::string_view gbk) {
  std::wstring out;
  if (!TryGbkToWide(gbk, out)) throw Exception(kNotGbk);
  return out;
}

bool TryWideToGbk(std::wstring_view wide, AnsiString& out) {
  return FromWide(CodePageGbk, wide, out);
}

AnsiString WideToGbk(std::wstring_view wide) {
  AnsiString out;
  if (!TryWideToGbk(wide, out))
    throw Exception("The text " + QuoteText(GbkForMessage(wide)) +
                    " cannot be represented in the ANSI code page (GBK).");
  return out;
}

std::wstring GbkToWideForDisplay(std::string_view gbk) {
  std::wstring out;
  if (TryGbkToWide(gbk, out)) return out;
  // Character by character: a lead byte with its trail byte, or one byte.
  out.clear();
  size_t i = 0;
  while (i < gbk.size()) {
    size_t next = i + 1;
    if (IsLeadByte(static_cast<unsigned char>(gbk[i])) && i + 1 < gbk.size()) next = i + 2;
    std::wstring piece;
    if (!TryGbkToWide(gbk.substr(i, next - i), piece)) {
      // Maybe the pair was no character but its first byte is one.
      if (next == i + 2 && TryGbkToWide(gbk.substr(i, 1), piece)) {
        next = i + 1;
      } else {
        piece = L"\uFFFD";
        next = i + 1;
      }
    }
    out += piece;
    i = next;
  }
  return out;
}

bool TryUtf8ToWide(std::string_view utf8, std::wstring& out) {
  return ToWide(CP_UTF8, utf8, out);
}

std::wstring Utf8ToWide(std::string_view utf8) {
  std::wstring out;
  if (!TryUtf8ToWide(utf8, out)) throw Exception("A text is not valid UTF-8.");
  return out;
}

bool TryWideToUtf8(std::wstring_view wide, std::string& out) {
  return FromWide(CP_UTF8, wide, out);
}

std::string WideToUtf8(std::wstring_view wide) {
  std::string out;
  if (!TryWideToUtf8(wide, out)) throw Exception("A text is not valid UTF-16.");
  return out;
}

bool TryWidePath(std::string_view gbk, std::wstring& out) {
  out.clear();
  if (gbk.empty()) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  if (gbk.find('\0') != std::string_view::npos) {
    ::SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  std::wstring wide;
  if (!TryGbkToWide(gbk, wide)) {
    ::SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return false;
  }
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  out = LongPathForm(wide);
  return true;
}

std::wstring LongPathForm(const std::wstring& path) {
  // Room for an 8.3 name after the folder, as the classic limit counts it.
  constexpr size_t Limit = MAX_PATH - 12;
  if (StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\")) return path;
  const bool absolute =
      StartsWith(path, L"\\\\") || (path.size() >= 3 && path[1] == L':' && path[2] == L'\\');
  if (absolute && path.size() <= Limit && path.find(L"..") == std::wstring::npos) {
    // A short full path stays as it is; a relative one is measured by its full
    // form, since the folder it is taken from may be long.
    return path;
  }
  const DWORD saved = ::GetLastError();
  std::wstring full(path.size() + MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD n =
        ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) {
      ::SetLastError(saved);
      return path;
    }
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.assign(n + 1, L'\0');
  }
  ::SetLastError(saved);
  if (full.size() <= Limit) return path;
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace zk::os
