// Host paths on POSIX: a path is its bytes (UTF-8 as the user gives them), '/'
// is the only separator, and error texts come from the C library.
#include <cstring>

#include "platform/os/HostPaths.h"

namespace zk::os {

std::filesystem::path HostPath(std::string_view Utf8) {
  return std::filesystem::path(std::string(Utf8));
}

std::string HostPathText(const std::filesystem::path& Path) {
  return Path.native();
}

std::FILE* OpenHostFile(const std::string& Utf8Path, const char* Mode) {
  return std::fopen(Utf8Path.c_str(), Mode);
}

std::string ErrorText(int ErrnoValue) {
  return std::generic_category().message(ErrnoValue);
}

std::string ErrorText(const std::error_code& Code) {
  return Code.message();
}

char HostSeparator() {
  return '/';
}

bool IsHostSeparator(char C) {
  return C == '/';
}

bool IsPlainHostName(std::string_view Name) {
  return !Name.empty() && Name != "." && Name != ".." &&
         Name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace zk::os
