// POSIX only: the POSIX program start itself; tests/platform/win32/ and the Windows
// end-to-end tests (tests/e2e/win32/selector.sh) start programs with CreateProcessW.
// The POSIX program start: a started program gets its arguments from the
// command line by the Windows rules, except that the launcher's line (the
// program path, a blank and the document path in one pair of quotes) gives
// the document path whole, quotes and all, as a Linux file name may hold them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/AnsiCodePage.h"
#include "platform/os/Process.h"
#include "tests/support/TempDir.h"

namespace zk::os {
namespace {

namespace fs = std::filesystem;

// Starts a program that writes its arguments (each ended by a NUL) beside
// itself, with its path and Tail (UTF-8) as the line; returns what it got.
std::vector<std::string> ArgumentsOf(const std::string& Folder, const std::string& Tail) {
  const std::string program = Folder + "/prog";
  const std::string record = Folder + "/received";
  {
    std::ofstream out(program, std::ios::binary | std::ios::trunc);
    out << "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" << record << ".tmp\" && mv \"" << record
        << ".tmp\" \"" << record << "\"\n";
  }
  ::chmod(program.c_str(), 0700);
  std::error_code ec;
  fs::remove(record, ec);
  if (!IProcess::Default().StartProgram(Utf8ToAnsi(program), Utf8ToAnsi(program + Tail), SW_SHOW))
    return {"(not started)"};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(record, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> words;
  for (size_t start = 0, end; start < bytes.size(); start = end + 1) {
    end = bytes.find('\0', start);
    words.push_back(bytes.substr(start, end - start));
  }
  return words;
}

TEST(PosixProcess, TheLaunchersDocumentArrivesWholeOtherLinesSplitByTheWindowsRules) {
  zk::testing::TTempDir dir("zk-process");
  struct Case {
    std::string tail;
    std::vector<std::string> args;
  } cases[] = {
      // The launcher's shape: everything between the outer quotes.
      {" \"/d/a \"b\" c.zbj\"", {"/d/a \"b\" c.zbj"}},
      {" \"/d/say \"hi\"\"", {"/d/say \"hi\""}},
      {" \"/d/\"\"x\"\".zbj\"", {"/d/\"\"x\"\".zbj"}},
      {" \"/d/工程 文件.zbj\"", {"/d/工程 文件.zbj"}},
      // Other lines keep the Windows rules.
      {" a \"b c\"", {"a", "b c"}},
      {" \"a\" b", {"a", "b"}},
      {" plain", {"plain"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ArgumentsOf(dir.Path(), c.tail), c.args) << c.tail;
}

}  // namespace
}  // namespace zk::os
