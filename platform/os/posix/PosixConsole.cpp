// The standard streams on POSIX: a terminal is what isatty says, text is
// written as the UTF-8 it is, the streams are byte-exact already, and argv
// holds the arguments as the user's UTF-8.
#include <unistd.h>

#include "platform/os/Console.h"

namespace zk::os {

bool IsTerminal(std::FILE* Stream) {
  return Stream != nullptr && isatty(fileno(Stream)) != 0;
}

bool WriteText(std::FILE* Stream, std::string_view Utf8) {
  return Utf8.empty() || std::fwrite(Utf8.data(), 1, Utf8.size(), Stream) == Utf8.size();
}

void PrepareStandardStreams() {}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return args;
}

}  // namespace zk::os
