// Text and path conversion at the Win32 boundary, shared by the Win32
// implementations of the OS interfaces. Texts of the system are GBK (code page
// 936, always named explicitly, never the process's ANSI code page); the wide
// (W) system calls take UTF-16. The strict forms refuse invalid input and any
// character the target cannot hold (nothing is substituted); the throwing forms
// raise zk::Exception with the same texts as the POSIX conversions.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/AnsiString.h"

namespace zk::os {

constexpr unsigned CodePageGbk = 936;

// GBK <-> UTF-16.
bool TryGbkToWide(std::string_view gbk, std::wstring& out);
std::wstring GbkToWide(std::string_view gbk);
bool TryWideToGbk(std::wstring_view wide, AnsiString& out);
AnsiString WideToGbk(std::wstring_view wide);
// For display only: a byte sequence that does not convert becomes U+FFFD, so
// a damaged text is still shown rather than not at all.
std::wstring GbkToWideForDisplay(std::string_view gbk);

// UTF-8 <-> UTF-16.
bool TryUtf8ToWide(std::string_view utf8, std::wstring& out);
std::wstring Utf8ToWide(std::string_view utf8);
bool TryWideToUtf8(std::wstring_view wide, std::string& out);
std::string WideToUtf8(std::wstring_view wide);

// A GBK file path in the form the wide file calls take: converted, every '/'
// made a '\', and a path whose full form is too long for the classic limit
// given as its full form with the "\\?\" (or "\\?\UNC\") prefix. False, with
// the thread's last error set, when the path is empty (ERROR_FILE_NOT_FOUND),
// holds a NUL (ERROR_INVALID_NAME) or is not valid GBK
// (ERROR_NO_UNICODE_TRANSLATION).
bool TryWidePath(std::string_view gbk, std::wstring& out);
// The long-path form of a wide path (see TryWidePath); the path unchanged when
// it is short or its full form cannot be had.
std::wstring LongPathForm(const std::wstring& path);

}  // namespace zk::os
