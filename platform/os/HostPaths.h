// Host paths as a command-line program takes them from its user: UTF-8 texts.
// They become the standard library's paths and go back to UTF-8 without
// passing through the system's narrow code page; a C stream opens by such a
// path; errors of the C library and of the system get their texts in UTF-8;
// and the host's own separators and rules for a plain file name are told
// here, so that code above the platform never asks which system it runs on.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace zk::os {

// A UTF-8 path text as a path of the host. Raises zk::Exception for a text
// that is no valid UTF-8 where the host needs it converted (Windows).
std::filesystem::path HostPath(std::string_view Utf8);
// A host path as UTF-8 text (POSIX: its bytes as they are). Raises
// zk::Exception for a Windows name that is no valid UTF-16.
std::string HostPathText(const std::filesystem::path& Path);

// std::fopen by a UTF-8 path; Mode as for std::fopen ("rb", "wb", "wbx", ...;
// "x": fail when the file exists). nullptr and errno set on failure.
std::FILE* OpenHostFile(const std::string& Utf8Path, const char* Mode);

// The system's text of an errno value, in UTF-8.
std::string ErrorText(int ErrnoValue);
// The text of an error code of the standard library (std::filesystem), in
// UTF-8.
std::string ErrorText(const std::error_code& Code);

// The separator the host writes between names ('/' or '\').
char HostSeparator();
// Whether the byte separates names in a host path ('/'; on Windows also '\').
bool IsHostSeparator(char C);
// Whether Name, written after a folder and a separator, names an entry of that
// very folder: not empty, not "." or "..", no separator; on Windows also no
// drive or stream colon, no character the system refuses in names, no
// trailing dot or blank (which the system drops) and no device name (CON,
// NUL, COM1, ...).
bool IsPlainHostName(std::string_view Name);

}  // namespace zk::os
