// The sfs program: everything is in the tool's library (RunTool). The
// platform makes the standard streams byte-exact and gives the arguments as
// UTF-8 (on Windows from the UTF-16 command line).
#include <string>
#include <vector>

#include "platform/os/Console.h"
#include "platform/rtl/Exception.h"
#include "tools/sfs/Commands.h"
#include "tools/sfs/ToolText.h"

int main(int argc, char** argv) {
  zk::os::PrepareStandardStreams();
  std::vector<std::string> args;
  try {
    args = zk::os::ProgramArguments(argc, argv);
  } catch (const zk::Exception& e) {
    zk::sfs::ReportError("the command line: " + zk::sfs::ToDisplay(e.Message));
    return zk::sfs::ExitUsage;
  }
  return zk::sfs::RunTool(args);
}
