// The commands that look after a whole container: repair, passwd and verify.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "container/api/ContainerCheck.h"
#include "container/api/SingleFileSystem.h"
#include "tools/sfs/Commands.h"
#include "tools/sfs/Container.h"
#include "tools/sfs/Progress.h"

namespace zk::sfs {

namespace {

void ShowProgressOf(TSingleFileSystem& FileSystem, TProgressBar& Bar) {
  FileSystem.OnProgress = [&Bar](TSingleFileSystem&, bool&, double Percent) {
    Bar.Update(Percent);
  };
}

// --- repair ---

int RunRepair(const TParsedLine& Line) {
  const TPasswordArgument password = ReadPasswordArgument(Line);
  // A header torn by a cut-off write fails its check, and no open takes it:
  // it is rebuilt from the store first when the store agrees with it.
  AnsiString salvaged;
  TSingleFileSystem::SalvageHeader(HostPathToAnsi(Line.Arguments[0]),
                                   password.Given ? password.Password : AnsiString(), salvaged);
  TOpenedContainer opened = OpenContainerFile(Line.Arguments[0], true, password);
  TSingleFileSystem& fs = *opened.FileSystem;
  TProgressBar bar("repair");
  ShowProgressOf(fs, bar);
  AnsiString report;
  fs.LastError = 0;
  const bool ok = fs.RepairFile(report, Line.Has("skip-damaged"), false, AnsiString(), AnsiString(),
                                AnsiString());
  bar.Finish();
  const std::string shown = ToDisplay(salvaged + report);
  PrintText(shown);
  std::fflush(stdout);
  if (!ok) {
    ReportError("the repair did not succeed" +
                (fs.LastError != 0 ? " (" + ErrorCodeText(fs.LastError) + ")" : std::string()));
    return ExitFailure;
  }
  return ExitOk;
}

// --- passwd ---

int RunPasswd(const TParsedLine& Line) {
  if (Line.Has("question") != Line.Has("answer"))
    throw EUsageError("--question and --answer go together");
  const AnsiString newPassword =
      Line.Has("new") ? ToAnsi(Line.Value("new"), "the new password") : AnsiString();
  if (Line.Has("question") && newPassword.empty())
    throw EUsageError("--question and --answer need --new");
  const AnsiString question = ToAnsi(Line.Value("question"), "the question");
  const AnsiString answer = ToAnsi(Line.Value("answer"), "the answer");

  TOpenedContainer opened = OpenContainerFile(Line.Arguments[0], true, ReadPasswordArgument(Line));
  TSingleFileSystem& fs = *opened.FileSystem;
  if (!fs.IsEncrypted() && newPassword.empty()) {
    ReportError(Line.Arguments[0] + " has no password; nothing changed");
    return ExitOk;
  }
  TProgressBar bar("passwd");
  ShowProgressOf(fs, bar);
  fs.LastError = 0;
  const bool ok = fs.ChangePassword(newPassword, question, answer);
  bar.Finish();
  if (!ok) {
    throw ESfsError("the password could not be changed" +
                    (fs.LastError != 0 ? " (" + ErrorCodeText(fs.LastError) + ")" : std::string()));
  }
  return ExitOk;
}

// --- verify ---

void PrintDamage(const std::string& What, const std::vector<std::string>& Problems) {
  std::string text = What + ": damaged\n";
  for (const std::string& problem : Problems) text += "  " + problem + "\n";
  PrintText(text);
}

// How a damaged subject of the check is named: the structure, an item in
// no folder by its number and name, a file by its path.
std::string SubjectName(const TCheckProblem& Problem) {
  switch (Problem.Subject) {
    case TCheckSubject::Structure:
      return "container structure";
    case TCheckSubject::Unreachable:
      return "item #" + std::to_string(Problem.ItemNo) + " " + Quoted(ToDisplay(Problem.Path));
    case TCheckSubject::File:
      break;
  }
  return DisplayEnginePath(Problem.Path);
}

bool SameSubject(const TCheckProblem& A, const TCheckProblem& B) {
  return A.Subject == B.Subject && A.ItemNo == B.ItemNo;
}

int RunVerify(const TParsedLine& Line) {
  TCheckOptions options;
  if (Line.Has("file-password"))
    options.FilePassword = ToAnsi(Line.Value("file-password"), "the file password");
  TOpenedContainer opened = OpenContainerFile(Line.Arguments[0], false, ReadPasswordArgument(Line));
  TSingleFileSystem& fs = *opened.FileSystem;
  // Nothing asks for passwords here: a file whose password is missing is
  // only not read.
  fs.OnPassword = [](TSingleFileSystem&, const AnsiString&, AnsiString&, bool& Cancel) {
    Cancel = true;
  };
  const TContainerCheckReport report = CheckContainer(fs, options);

  // One paragraph per damaged subject; its problems stand together.
  int damaged = 0;
  const std::vector<TCheckProblem>& problems = report.Problems;
  for (size_t first = 0; first < problems.size();) {
    size_t end = first;
    std::vector<std::string> lines;
    for (; end < problems.size() && SameSubject(problems[first], problems[end]); ++end)
      lines.push_back(ToDisplay(problems[end].Message));
    PrintDamage(SubjectName(problems[first]), lines);
    ++damaged;
    first = end;
  }
  for (const TUnreadFile& file : report.Unread) {
    const bool isDamaged =
        std::any_of(problems.begin(), problems.end(), [&](const TCheckProblem& p) {
          return p.Subject == TCheckSubject::File && p.ItemNo == file.ItemNo;
        });
    if (isDamaged) continue;
    ReportError(DisplayEnginePath(file.Path) +
                ": has a password of its own; only its pages were checked (give --file-password)");
  }
  PrintText(std::to_string(report.Files) + " files checked, " + std::to_string(damaged) +
            " damaged\n");
  return damaged == 0 ? ExitOk : ExitFailure;
}

}  // namespace

void AddMaintenanceCommands(std::vector<TCommand>& Commands) {
  TCommand repair;
  repair.Name = "repair";
  repair.Synopsis = "[--skip-damaged] DOC";
  repair.Summary = "rebuild and compact a container";
  repair.Description =
      "Copies every folder and file into a new container file and puts it in the\n"
      "place of the old one (which compacts it). With --skip-damaged a file whose\n"
      "pages cannot be read is left out and everything else is saved. Prints the\n"
      "repair's report; exit status 1 when it did not succeed.";
  repair.Options = {{0, "skip-damaged", false, "", "leave out files that cannot be read"}};
  repair.Run = RunRepair;
  Commands.push_back(repair);

  TCommand passwd;
  passwd.Name = "passwd";
  passwd.Synopsis = "[--new P] [--question Q --answer A] DOC";
  passwd.Summary = "change or remove the container's password";
  passwd.Description =
      "Re-keys the container with the new password P; without --new the password\n"
      "is removed. The current password is given with -p or --password-file\n"
      "(none is needed for a project document with a built-in password).";
  passwd.Options = {
      {0, "new", true, "P", "the new password"},
      {0, "question", true, "Q", "a question that reminds of the new password"},
      {0, "answer", true, "A", "the answer to the question"},
  };
  passwd.Run = RunPasswd;
  Commands.push_back(passwd);

  TCommand verify;
  verify.Name = "verify";
  verify.Synopsis = "[--file-password P] DOC";
  verify.Summary = "check every file and page";
  verify.Description =
      "Reads every file through its streams (checking each block's check value),\n"
      "compares the check values of the directory, map and data pages, and lists\n"
      "each damaged file by its path. Exit status 1 when anything is damaged.";
  verify.Options = {{0, "file-password", true, "P", "the password of files with their own"}};
  verify.Run = RunVerify;
  Commands.push_back(verify);
}

}  // namespace zk::sfs
