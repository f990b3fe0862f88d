// Runs the real ZKselector binary on project documents made with the engine,
// with a stand-in pricing program (a script named zk2016.exe that records its
// path and arguments) and a registry file under a temporary XDG_CONFIG_HOME.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "container/api/BuiltInKeys.h"
#include "container/api/FileStream.h"
#include "container/api/SingleFileSystem.h"
#include "container/compress/SFSCompress.h"
#include "platform/os/AnsiCodePage.h"

// The test process's own environment, which Run copies for the selector after dropping a few
// names.
extern char** environ;

namespace zk {
namespace {

namespace fs = std::filesystem;
using os::Utf8ToAnsi;

// Reads the whole file as bytes. A file that is missing or cannot be opened gives an empty string,
// and Received relies on that when the program never ran.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Parent folders are made first, so callers can name nested paths. The file is truncated, so a
// rewrite replaces all of its old content.
void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// With replace, the mode becomes exactly rwx for the owner and r-x for the group, with nothing for
// others. The copied selector and the shell scripts both need the execute bits to be started by
// posix_spawn.
void MakeExecutable(const std::string& path) {
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                  fs::perm_options::replace);
}

// One file inside a document: its container path ("GC\PROFILE.INI") and its
// content, both GBK.
struct TDocFile {
  AnsiString Path;
  AnsiString Content;
};

// A project document at a UTF-8 host path, made with the engine.
void MakeDocument(const std::string& path, const std::vector<TDocFile>& files,
                  const AnsiString& password = {}, uint8_t method = 0) {
  // The host folder is made first. The engine then creates the container at the GBK spelling of
  // the UTF-8 path, and an empty password leaves it unencrypted.
  fs::create_directories(fs::path(path).parent_path());
  auto container = Tv9FileSystem::Create(Utf8ToAnsi(path), ModeCreate, password);
  for (const TDocFile& file : files) {
    // Each file starts again from the root, so the folder entered for one file does not carry over
    // to the next.
    container->ChangeDir("\\");
    AnsiString name = file.Path;
    // The container path is split at its last backslash. "GC\PROFILE.INI" gives slash 2, so folder
    // "GC" is forced, entered, and the file is named "PROFILE.INI". "PROFILE.INI" has no backslash
    // and is written at the root.
    const size_t slash = name.rfind('\\');
    if (slash != AnsiString::npos) {
      // An ASSERT inside this void helper returns only from MakeDocument. The calling test goes on
      // and fails later at its own checks.
      ASSERT_TRUE(container->ForceDirectories(name.substr(0, slash)));
      ASSERT_TRUE(container->ChangeDir(name.substr(0, slash)));
      name = name.substr(slash + 1);
    }
    // The stream is created with the case's compression method; 0 in the cases below is the
    // uncompressed one.
    Tv9Stream out(container.get(), name, ModeCreate, method);
    out.WriteBuffer(file.Content.data(), static_cast<int32_t>(file.Content.size()));
  }
}

// Builds the INI text the selector reads the product from: a [FILEINFO] section with ProductName
// in GBK and CRLF line ends.
AnsiString Profile(const std::string& productUtf8) {
  return "[FILEINFO]\r\nProductName=" + Utf8ToAnsi(productUtf8) + "\r\n";
}

struct TResult {
  // Stays -1 when posix_spawn fails, so a test that checks for 0 or 1 still fails.
  int Status = -1;
  std::string Err;
};

class SelectorTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX in place, so each test gets its own Root. config/ZKselector is
  // where Register writes, and home serves as HOME.
  void SetUp() override {
    fs::create_directories(ZK_TEST_TMPDIR);
    std::string pattern = std::string(ZK_TEST_TMPDIR) + "/e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    Root = pattern;
    fs::create_directories(Root + "/config/ZKselector");
    fs::create_directories(Root + "/home");
  }
  void TearDown() override {
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(Root, ec);
  }

  // A copy of ZKselector in Folder: the default install paths start there.
  std::string CopySelector(const std::string& Folder) {
    fs::create_directories(Folder);
    std::string copy = Folder + "/ZKselector";
    // Overwrites any earlier copy, so the same Folder can be reused.
    fs::copy_file(ZK_SELECTOR_PATH, copy, fs::copy_options::overwrite_existing);
    MakeExecutable(copy);
    return copy;
  }

  // A stand-in program that writes its own path and its arguments, each
  // ended by a NUL, to "received" beside itself (renamed into place whole).
  static std::string MakeProgram(const std::string& Path) {
    // The script records with printf '%s\0': $0 is the path it was started by, and each argument
    // follows it, each ended by a NUL. It writes to received.tmp and only then renames it, so
    // Received, which waits only for "received" to exist, never reads a record still being
    // written.
    WriteFile(Path,
              "#!/bin/sh\n"
              "dir=$(dirname \"$0\")\n"
              "printf '%s\\0' \"$0\" \"$@\" > \"$dir/received.tmp\" && "
              "mv \"$dir/received.tmp\" \"$dir/received\"\n");
    MakeExecutable(Path);
    return Path;
  }

  // What the stand-in program in Folder received; empty when it did not run.
  // A started program runs on its own, so its record is waited for.
  static std::vector<std::string> Received(const std::string& Folder, bool Wait = true) {
    const std::string record = Folder + "/received";
    // The program runs apart from the selector, which may have exited already, so its record is
    // waited for up to 30 seconds. With Wait false the file is read at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Wait && !fs::exists(record) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> words;
    std::string bytes = ReadFile(record);
    // The record is split at each NUL. "a\0b\0" gives {"a", "b"}: the last NUL ends the last word,
    // and the loop stops when start reaches the size, so no empty word follows. A missing record
    // gives no words.
    for (size_t start = 0; start < bytes.size();) {
      size_t end = bytes.find('\0', start);
      if (end == std::string::npos) end = bytes.size();
      words.push_back(bytes.substr(start, end - start));
      start = end + 1;
    }
    return words;
  }

  // The user's registry file (UTF-8) with these keys.
  void Register(const std::string& Keys) {
    // The .reg header line and a blank line come first; Keys supplies the sections that follow.
    WriteFile(Root + "/config/ZKselector/registry.reg",
              "Windows Registry Editor Version 5.00\r\n\r\n" + Keys);
  }
  void RegisterProgram(const std::string& Product, const std::string& ProgramPath) {
    // A .reg string doubles each backslash and escapes each quote, so a Windows-style "C:\x" is
    // written as "C:\\x". The POSIX paths used here pass unchanged unless they hold a quote.
    std::string escaped;
    for (char c : ProgramPath) {
      if (c == '\\' || c == '"') escaped += '\\';
      escaped += c;
    }
    // Sets the default value (@) of the key selector_ZK.Document\<Product> to the program path.
    Register("[HKEY_CLASSES_ROOT\\selector_ZK.Document\\" + Product + "]\r\n@=\"" + escaped +
             "\"\r\n");
  }

  // Runs Exe with Args in an environment without a display (so no dialog
  // ever opens), with the temporary configuration and home folders, and
  // without a controlling terminal.
  TResult Run(const std::vector<std::string>& Args, std::string Exe = ZK_SELECTOR_PATH) {
    // The selector's standard error is captured in Root/stderr.txt for the message checks;
    // standard output goes to /dev/null.
    const std::string errPath = Root + "/stderr.txt";
    std::vector<std::string> env;
    // The name is the text before the first '='. Display variables are dropped so no dialog can
    // open, and XDG_CONFIG_HOME and HOME are dropped so that they are replaced below.
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      std::string name = entry.substr(0, entry.find('='));
      if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "XDG_CONFIG_HOME" ||
          name == "HOME")
        continue;
      env.push_back(entry);
    }
    // Points the selector at Root/config, where Register writes ZKselector/registry.reg.
    env.push_back("XDG_CONFIG_HOME=" + Root + "/config");
    env.push_back("HOME=" + Root + "/home");
    // argv[0] is the executable's own path, followed by the test's arguments unchanged, each as
    // one word.
    std::vector<std::string> argv8 = {Exe};
    argv8.insert(argv8.end(), Args.begin(), Args.end());
    std::vector<char*> argv, envp;
    // The char pointers point into argv8 and env, so neither vector may change until posix_spawn
    // has returned.
    for (std::string& a : argv8) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // POSIX_SPAWN_SETSID starts the selector in a new session, which leaves it without a
    // controlling terminal.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    TResult result;
    int rc = posix_spawn(&pid, Exe.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // On a spawn failure the result keeps Status -1 and an empty Err.
    if (rc != 0) {
      ADD_FAILURE() << "cannot start " << Exe;
      return result;
    }
    int status = 0;
    // Only the selector is waited for; the program it starts may still be running, which is why
    // Received waits.
    waitpid(pid, &status, 0);
    // A death by signal is reported as 128 plus the signal number, as shells do, so it can never
    // look like exit status 0, 1 or 2.
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.Err = ReadFile(errPath);
    return result;
  }

  std::string Root;
};

TEST_F(SelectorTest, OpensEveryKindOfDocumentInTheRegisteredProgram) {
  struct Case {
    const char* what;
    AnsiString password;
    uint8_t method;
    const char* profilePath;
  } cases[] = {
      {"unencrypted", "", 0, "GC\\PROFILE.INI"},
      {"current built-in password", GetCurrentBuiltInPassword(), 0, "GC\\PROFILE.INI"},
      {"legacy built-in password", GetLegacyBuiltInPassword(), 0, "GC\\PROFILE.INI"},
      {"zlib", "", 2, "GC\\PROFILE.INI"},
      {"bzip2", "", 8, "GC\\PROFILE.INI"},
      {"PPM", GetCurrentBuiltInPassword(), 6, "GC\\PROFILE.INI"},
      {"profile at the root, no folder GC", "", 0, "PROFILE.INI"},
  };
  // One recording program, registered as ZK2016, serves every case.
  const std::string program = MakeProgram(Root + "/prog/zk2016.exe");
  RegisterProgram("ZK2016", program);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The counter gives each case its own document, doc0.zbj to doc6.zbj.
    const std::string doc = Root + "/docs/doc" + std::to_string(n++) + ".zbj";
    // The other file lies beside the profile (so the root case has no GC).
    const AnsiString profilePath = c.profilePath;
    // "GC\PROFILE.INI" has its last backslash at 2, so other is "GC\DATA.BIN". For "PROFILE.INI",
    // rfind gives npos, npos + 1 wraps to 0, and other is "DATA.BIN" at the root.
    const AnsiString other = profilePath.substr(0, profilePath.rfind('\\') + 1) + "DATA.BIN";
    MakeDocument(doc, {{profilePath, Profile("ZK2016")}, {other, "data"}}, c.password, c.method);
    // Kept so the test can prove that the selector writes nothing to the document.
    const std::string before = ReadFile(doc);
    // The previous case's record is removed, so Received waits for this run's record.
    fs::remove(Root + "/prog/received");

    TResult r = Run({doc});
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Err, "");
    // The program gets its own path and the document path as a single argument.
    EXPECT_EQ(Received(Root + "/prog"), (std::vector<std::string>{program, doc}));
    EXPECT_EQ(ReadFile(doc), before);  // never written, not even re-keyed
    // Opening must not change the encryption: only the cases with a password are encrypted.
    EXPECT_EQ(IsFileEncrypted(Utf8ToAnsi(doc)), !c.password.empty());
  }
}

TEST_F(SelectorTest, AChineseProductFallsBackFromAMissingRegisteredFileToTheDefaultPath) {
  // The selector runs from Root/bin, so its default path for a product is
  // Root/bin/<product>/计价程序/zk2016.exe, where the script is made.
  const std::string selector = CopySelector(Root + "/bin");
  const std::string program = MakeProgram(Root + "/bin/计价软件/计价程序/zk2016.exe");
  // The registered program does not exist, so the selector has to fall back to the default path.
  Register("[HKEY_CLASSES_ROOT\\selector_ZK.Document\\计价软件]\r\n@=\"" + Root +
           "/gone/zk2016.exe\"\r\n");
  const std::string doc = Root + "/工程 文件.zbj";
  MakeDocument(doc, {{"GC\\PROFILE.INI", Profile("计价软件")}}, GetCurrentBuiltInPassword());

  // The copy is run, not the built binary, so the default path starts in Root/bin.
  TResult r = Run({doc}, selector);
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(Received(Root + "/bin/计价软件/计价程序"), (std::vector<std::string>{program, doc}));
}

TEST_F(SelectorTest, AnUnquotedPathWithBlanksIsOneDocumentAndTheProgramIsStartedByItsPath) {
  const std::string program = MakeProgram(Root + "/Pricing Programs/ZK 2016/zk2016.exe");
  // What a search over prefixes of the unquoted program path would start.
  MakeProgram(Root + "/Pricing");
  RegisterProgram("ZK2016", program);
  const std::string doc = Root + "/My Docs/a b.zbj";
  MakeDocument(doc, {{"GC\\PROFILE.INI", Profile("ZK2016")}});

  // The path as one argument, and in words as an unquoted command line gives it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{doc}, std::vector<std::string>{Root + "/My", "Docs/a", "b.zbj"}}) {
    fs::remove(Root + "/Pricing Programs/ZK 2016/received");
    TResult r = Run(args);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(Received(Root + "/Pricing Programs/ZK 2016"),
              (std::vector<std::string>{program, doc}));
  }
  // Reads Root/received without waiting; it exists only if the Root/Pricing script ran.
  EXPECT_TRUE(Received(Root, false).empty());
}

TEST_F(SelectorTest, ADocumentPathWithQuotesArrivesWholeAsOneArgument) {
  const std::string program = MakeProgram(Root + "/prog/zk2016.exe");
  RegisterProgram("ZK2016", program);
  // Quotes inside, at the end, doubled, and beside blanks: by the Windows
  // rules each of these lines would split or lose its quotes.
  for (const char* name : {"a \"b\" c.zbj", "say \"hi\"", "\"\"x\"\".zbj", "x\"  \"y.zbj"}) {
    SCOPED_TRACE(name);
    // Each quoted name becomes one document path, with no shell quoting in between.
    const std::string doc = Root + "/docs/" + name;
    MakeDocument(doc, {{"GC\\PROFILE.INI", Profile("ZK2016")}});
    fs::remove(Root + "/prog/received");
    TResult r = Run({doc});
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(Received(Root + "/prog"), (std::vector<std::string>{program, doc}));
  }
}

TEST_F(SelectorTest, ADocumentWithoutProfileNamesNoProduct) {
  const std::string selector = CopySelector(Root + "/bin");
  const std::string doc = Root + "/doc.zbj";
  // The document holds no profile, so the message names an empty product.
  MakeDocument(doc, {{"GC\\DATA.BIN", "data"}});
  TResult r = Run({doc}, selector);
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, "提示\n未找到安装的软件 - , 无法打开该文件.\n");
}

TEST_F(SelectorTest, NoInstalledProgramEndsInTheMessage) {
  const std::string selector = CopySelector(Root + "/bin");
  const std::string doc = Root + "/doc.zbj";
  MakeDocument(doc, {{"GC\\PROFILE.INI", Profile("ZK2016")}});
  // Nothing is registered and nothing is installed under Root/bin, so the run ends with status 1
  // and the message naming ZK2016.
  TResult r = Run({doc}, selector);
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, "提示\n未找到安装的软件 - ZK2016, 无法打开该文件.\n");
}

TEST_F(SelectorTest, ARegistryDefaultValueOfAnotherTypeIsAnUnhandledError) {
  // A dword default value in place of a string.
  Register("[HKEY_CLASSES_ROOT\\selector_ZK.Document\\ZK2016]\r\n@=dword:00000001\r\n");
  const std::string doc = Root + "/doc.zbj";
  MakeDocument(doc, {{"GC\\PROFILE.INI", Profile("ZK2016")}});
  TResult r = Run({doc});
  // Status 2 and the "ZKselector: " prefix mark an error that no message box handles, unlike the
  // status 1 messages.
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(r.Err, "ZKselector: Invalid data type for ''\n");
}

TEST_F(SelectorTest, AProductNameThatLeavesTheInstallFolderIsLookedUpNowhere) {
  const std::string selector = CopySelector(Root + "/bin/sel");
  // Where the name would lead, by the registry and by the default path.
  MakeProgram(Root + "/evil/zk2016.exe");
  // Root/bin/sel/../../evil resolves to Root/evil, so this script sits where the default path for
  // the product name would lead.
  MakeProgram(Root + "/bin/sel/../../evil/计价程序/zk2016.exe");
  // The registry entry for the dotted product also points into Root/evil.
  RegisterProgram("..\\..\\evil", Root + "/evil/zk2016.exe");
  const std::string doc = Root + "/doc.zbj";
  MakeDocument(doc, {{"GC\\PROFILE.INI", Profile("..\\..\\evil")}});

  TResult r = Run({doc}, selector);
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, "提示\n未找到安装的软件 - ..\\..\\evil, 无法打开该文件.\n");
  // Neither script in Root/evil may have run, either by the registry or by the default path.
  EXPECT_TRUE(Received(Root + "/evil", false).empty());
  EXPECT_TRUE(Received(Root + "/evil/计价程序", false).empty());
}

TEST_F(SelectorTest, ADocumentPathOf255GbkBytesOpensAndOneOf256IsTooLong) {
  const std::string program = MakeProgram(Root + "/prog/zk2016.exe");
  RegisterProgram("ZK2016", program);
  // A folder of 30 Chinese characters: 60 bytes in GBK, 90 in UTF-8.
  std::string folder;
  for (int i = 0; i < 30; ++i) folder += "档";
  // The bytes of the path other than the file name: Root, '/', 60 GBK bytes of the folder, '/'. If
  // Root is 40 bytes, fixed is 102, and a total of 255 takes 149 'd's plus ".zbj".
  const size_t fixed = Root.size() + 1 + 60 + 1;
  // Leaves room for at least a few 'd's in the file name.
  ASSERT_LT(fixed + 10, 255u) << "temporary folder too long for this test";
  for (size_t length : {255u, 256u}) {
    SCOPED_TRACE(length);
    const std::string doc =
        Root + "/" + folder + "/" + std::string(length - fixed - 4, 'd') + ".zbj";
    // 'd', '/' and ".zbj" are one byte each in GBK, so only the 30 folder characters differ from
    // their UTF-8 form.
    ASSERT_EQ(Utf8ToAnsi(doc).size(), length);
    MakeDocument(doc, {{"GC\\PROFILE.INI", Profile("ZK2016")}});
    fs::remove(Root + "/prog/received");
    TResult r = Run({doc});
    if (length == 255) {
      EXPECT_EQ(r.Status, 0);
      EXPECT_EQ(r.Err, "");
      EXPECT_EQ(Received(Root + "/prog"), (std::vector<std::string>{program, doc}));
    } else {
      EXPECT_EQ(r.Status, 1);
      // The message shows the UTF-8 path and its GBK length, 256.
      EXPECT_EQ(r.Err, "提示\n文件名为:" + doc +
                           "\n长度为256\n文件或文件夹名称过长！\n请检查修改后重试。\n");
      EXPECT_TRUE(Received(Root + "/prog", false).empty());
    }
  }
}

TEST_F(SelectorTest, AMissingDocumentIsReportedAndNotCreated) {
  const std::string program = MakeProgram(Root + "/prog/zk2016.exe");
  RegisterProgram("ZK2016", program);
  const std::string doc = Root + "/missing.zbj";
  TResult r = Run({doc});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, "提示\n\n" + doc + "\n无法找到该文件！\n请检查修改后重试。\n");
  // The selector must not create the document it was asked to open.
  EXPECT_FALSE(fs::exists(doc));

  // Nothing at all after the program path.
  r = Run({});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, "提示\n\n\n无法找到该文件！\n请检查修改后重试。\n");
}

TEST_F(SelectorTest, ADamagedDocumentEndsInItsErrorAndStaysAsItWas) {
  const std::string program = MakeProgram(Root + "/prog/zk2016.exe");
  RegisterProgram("ZK2016", program);
  // The 2000 semicolons lengthen the profile, and so its packed form, whose middle byte is flipped
  // below.
  const AnsiString profile = Profile("ZK2016") + AnsiString(2000, ';') + "\r\n";

  // A byte of the container header.
  const std::string header = Root + "/header.zbj";
  MakeDocument(header, {{"GC\\PROFILE.INI", profile}});
  std::string bytes = ReadFile(header);
  // Flips the lowest bit of file byte 320, inside the container header.
  bytes[280 + 40] = static_cast<char>(bytes[280 + 40] ^ 0x01);
  WriteFile(header, bytes);
  TResult r = Run({header});
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(r.Err,
            "ZKselector: TSingleFileSystem.LoadHeader - Invalid SFS file, header is corrupted.\n");
  // The failed open leaves the damaged file exactly as it was written.
  EXPECT_EQ(ReadFile(header), bytes);

  // A byte inside the compressed profile.
  const std::string data = Root + "/data.zbj";
  MakeDocument(data, {{"GC\\PROFILE.INI", profile}}, {}, 2);
  std::vector<uint8_t> packed;
  int32_t packedSize = 0;
  // The profile is packed in memory with method 2 (zlib), and the same bytes are then searched for
  // in the document; ASSERT_NE checks that they are found.
  ASSERT_TRUE(
      CompressBuffer(profile.data(), static_cast<int32_t>(profile.size()), packed, 2, packedSize));
  bytes = ReadFile(data);
  const size_t at = bytes.find(std::string(packed.begin(), packed.begin() + packedSize));
  ASSERT_NE(at, std::string::npos);
  // Flips bit 0x10 of the byte halfway through the packed profile.
  bytes[at + static_cast<size_t>(packedSize) / 2] ^= 0x10;
  WriteFile(data, bytes);
  r = Run({data});
  EXPECT_EQ(r.Status, 2);
  // Only the "ZKselector: " prefix is checked; the rest of the text comes from the decoder's own
  // error.
  EXPECT_EQ(r.Err.rfind("ZKselector: ", 0), 0u) << r.Err;
  EXPECT_EQ(ReadFile(data), bytes);
  // The program ran for neither damaged document.
  EXPECT_TRUE(Received(Root + "/prog", false).empty());
}

}  // namespace
}  // namespace zk
