#include "tools/sfs/Container.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "container/api/BuiltInKeys.h"
#include "container/api/ContainerCheck.h"
#include "platform/os/Console.h"
#include "platform/os/HostPaths.h"
#include "platform/os/PasswordPrompt.h"
#include "platform/rtl/Exception.h"
#include "tools/sfs/Commands.h"

namespace zk::sfs {

namespace {

struct TCloseFile {
  void operator()(std::FILE* File) const { std::fclose(File); }
};

}  // namespace

std::vector<TOptionDef> OpenOptionSpecs() {
  return {
      {'p', "password", true, "P", "the container's password"},
      {0, "password-file", true, "F", "read the container's password from the first line of F"},
      {0, "wait", true, "SECONDS",
       "wait up to SECONDS for a document another program holds open (default 5)"},
  };
}

const char* KeyKindName(TKeyKind Kind) {
  switch (Kind) {
    case TKeyKind::None:
      return "none";
    case TKeyKind::Password:
      return "own password";
    case TKeyKind::CurrentBuiltIn:
      return "built-in (current)";
    case TKeyKind::LegacyBuiltIn:
      return "built-in (legacy)";
  }
  return "none";
}

TPasswordArgument ReadPasswordArgument(const TParsedLine& Line) {
  TPasswordArgument result;
  if (Line.Has("password") && Line.Has("password-file"))
    throw EUsageError("give either --password or --password-file, not both");
  if (Line.Has("password")) {
    result.Given = true;
    result.Password = ToAnsi(Line.Value("password"), "the password");
  } else if (Line.Has("password-file")) {
    const std::string file = Line.Value("password-file");
    const std::unique_ptr<std::FILE, TCloseFile> in(os::OpenHostFile(file, "rb"));
    if (!in)
      throw ESfsError("cannot read the password file " + Quoted(file) + ": " +
                      os::ErrorText(errno));
    // The first line, without its line end.
    std::string text;
    for (int c = std::fgetc(in.get()); c != EOF && c != '\n'; c = std::fgetc(in.get()))
      text += static_cast<char>(c);
    if (std::ferror(in.get()))
      throw ESfsError("cannot read the password file " + Quoted(file) + ": " +
                      os::ErrorText(errno));
    if (!text.empty() && text.back() == '\r') text.pop_back();
    result.Given = true;
    result.Password = ToAnsi(text, "the password");
  }
  if (Line.Has("wait")) result.WaitSeconds = ParseSize(Line.Value("wait"), "wait", 0, 3600);
  return result;
}

AnsiString HostPathToAnsi(const std::string& HostPath) {
  return ToAnsi(HostPath, "the host path");
}

bool CanPrompt() {
  return os::IsTerminal(stdin) && os::IsTerminal(stderr);
}

bool PromptPassword(const std::string& Caption, AnsiString& Password) {
  AnsiString caption = ToAnsi(Caption, "the prompt");
  AnsiString entered;
  if (!os::PasswordPrompt().Query(caption, "Enter password: ", entered)) return false;
  Password = entered;
  return true;
}

void InstallPasswordQuery(TSingleFileSystem& FileSystem) {
  FileSystem.OnPassword = [](TSingleFileSystem&, const AnsiString& FileName, AnsiString& Password,
                             bool& Cancel) {
    Cancel = true;
    if (!CanPrompt()) return;
    const std::string caption = "Password for " + Quoted(DisplayEnginePath(FileName));
    Cancel = !PromptPassword(caption, Password);
  };
}

namespace {

// Access() again every 50 ms while the document is in use by another program,
// for at most WaitSeconds; then the in-use error of the tool.
template <class F>
auto WhileInUse(const std::string& DocPath, int64_t WaitSeconds, F Access) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(WaitSeconds);
  for (;;) {
    try {
      return Access();
    } catch (const EFileInUse&) {
      if (Clock::now() >= deadline)
        throw ESfsError(DocPath + ": the document is in use by another program (waited " +
                        std::to_string(WaitSeconds) + " s; see --wait)");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

}  // namespace

TOpenedContainer OpenContainerFile(const std::string& DocPath, bool Write,
                                   const TPasswordArgument& Password) {
  TOpenedContainer result;
  result.FileName = HostPathToAnsi(DocPath);
  const uint16_t mode = Write ? uint16_t(ModeReadWrite | ModeExclusive) : ModeReadOnly;
  // Every look at the file waits while another program holds it; a prompt
  // between them is asked once.
  auto wait = [&](auto Access) { return WhileInUse(DocPath, Password.WaitSeconds, Access); };
  auto open = [&](const AnsiString& Key, TKeyKind Kind) {
    // CreateEx tests the password before it opens and adds no mode bits.
    result.FileSystem = wait([&] {
      return TSingleFileSystem::CreateEx(result.FileName, mode, false, Key, {}, {}, 0, 4096, 8, -1);
    });
    result.Key = result.FileSystem->IsEncrypted() ? Kind : TKeyKind::None;
    InstallPasswordQuery(*result.FileSystem);
    return std::move(result);
  };
  auto opens = [&](const AnsiString& Key) {
    return wait([&] { return CheckPassword(result.FileName, Key); });
  };

  if (Password.Given && !Password.Password.empty())
    return open(Password.Password, TKeyKind::Password);
  if (!wait([&] { return IsFileEncrypted(result.FileName); })) return open({}, TKeyKind::None);

  // Encrypted and no password given: the built-in passwords of project
  // documents, each tested first; never CreateBuiltIn, which re-keys.
  const AnsiString current = GetCurrentBuiltInPassword();
  if (opens(current)) return open(current, TKeyKind::CurrentBuiltIn);
  const AnsiString legacy = GetLegacyBuiltInPassword();
  if (opens(legacy)) return open(legacy, TKeyKind::LegacyBuiltIn);

  if (CanPrompt()) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      AnsiString entered;
      if (!PromptPassword("Password for " + Quoted(DocPath), entered)) break;
      if (opens(entered)) return open(entered, TKeyKind::Password);
      ReportError("wrong password");
    }
  }
  throw ESfsError(DocPath +
                  ": the container is encrypted with a password of its own; give it with "
                  "--password or --password-file");
}

// --- Items ---

bool IsFolder(const TSingleFileSystem& FileSystem, int32_t ItemNo) {
  return ItemNo == -1 || ItemFacts(FileSystem, ItemNo).IsFolder;
}

int32_t FindItem(const TSingleFileSystem& FileSystem, const TContainerPath& Path) {
  int32_t current = -1;
  for (const AnsiString& name : Path.Names) {
    if (!IsFolder(FileSystem, current)) return NoItem;
    current = FindChildItem(FileSystem, current, name);
    if (current < 0) return NoItem;
  }
  return current;
}

std::string DisplayItemPath(const TSingleFileSystem& FileSystem, int32_t ItemNo) {
  return DisplayEnginePath(ItemPath(FileSystem, ItemNo));
}

int32_t MakeFolders(TSingleFileSystem& FileSystem, const TContainerPath& Path) {
  int32_t current = -1;
  TContainerPath done;
  for (const AnsiString& name : Path.Names) {
    done = done.Child(name);
    const int32_t child = FindChildItem(FileSystem, current, name);
    if (child >= 0) {
      if (!IsFolder(FileSystem, child))
        throw ESfsError(done.Display() + ": exists and is not a folder");
      current = child;
      continue;
    }
    CheckItemName(name, true, done.Display());
    FileSystem.LastError = 0;
    const bool made = FileSystem.ForceDirectories(done.Engine());
    current = FindChildItem(FileSystem, current, name);
    if (!made || current < 0) {
      throw ESfsError(done.Display() + ": the folder cannot be made" +
                      (FileSystem.LastError != 0 ? " (" + ErrorCodeText(FileSystem.LastError) + ")"
                                                 : std::string()));
    }
  }
  return current;
}

AnsiString UniqueName(const TSingleFileSystem& FileSystem, int32_t Parent,
                      const AnsiString& Prefix) {
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    AnsiString name = Prefix + suffix;
    if (FindChildItem(FileSystem, Parent, name) < 0) return name;
  }
  throw ESfsError("no free temporary name in the folder");
}

std::string ErrorCodeText(int32_t Code) {
  return ContainerErrorText(Code);
}

}  // namespace zk::sfs
