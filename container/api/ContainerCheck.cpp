/*
 * Checks an open container without writing to it and turns each damage it meets into a problem of
 * the report. One page checker serves the whole run. It counts each page it compares, reads the
 * page as stored and tests its check value, and remembers the first claimant of every page, so a
 * second claim is reported as shared. CheckContainer checks the directory and free-space map pages
 * first, then lists the live items no folder reaches, then walks the tree from the root and checks
 * each file. Because the claimant map lives for the whole run, structure pages are always claimed
 * before any file's.
 */
#include "container/api/ContainerCheck.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "container/api/AdvancedFileStream.h"
#include "container/api/ContainerTree.h"
#include "container/api/FileStream.h"
#include "container/api/SingleFileSystem.h"
#include "container/api/StreamCopy.h"
#include "container/crypto/CheckValue.h"
#include "container/engine/DIRManager.h"
#include "container/engine/FreeSpaceManager.h"
#include "container/engine/PageFileManager.h"
#include "container/engine/UserFilePageMapManager.h"
#include "platform/rtl/Exception.h"

namespace zk {

namespace {

// Reads pages as they are stored and compares their check values.
class TPageChecker {
 public:
  // The page buffer is allocated once here and freed in the destructor, which is why copying is
  // deleted.
  TPageChecker(TSingleFileSystem& FileSystem, TContainerCheckReport& Report)
      : FPageFile(FileSystem.PageFile()), FFree(FileSystem.FreeSpace()), FReport(Report) {
    FPageFile.AllocPageBuffer(FPage);
  }
  ~TPageChecker() { FPageFile.FreePageBuffer(FPage); }
  TPageChecker(const TPageChecker&) = delete;
  TPageChecker& operator=(const TPageChecker&) = delete;

  // Checks page PageNo over Size data bytes; a problem goes to the report
  // with Proto's subject, item and path, and its message starts with Prefix.
  void Check(const char* Prefix, TCheckArea Area, int32_t PageNo, int32_t Size,
             const TCheckProblem& Proto) {
    ++FReport.Pages;
    const std::string page = std::string(Prefix) + " page " + std::to_string(PageNo);
    TCheckProblem problem = Proto;
    problem.Area = Area;
    problem.PageNo = PageNo;
    // Page 0 and numbers at or past PageCount are reported without a read, and are not recorded as
    // claimed; with PageCount 100, page 100 is outside.
    if (PageNo < 1 || PageNo >= FPageFile.Header.PageCount) {
      problem.Kind = TCheckProblemKind::PageOutside;
      problem.Message = page + " lies outside the container";
    } else {
      // The claim is recorded before the read, so a page that then fails still counts as claimed.
      // One call may thus add two problems, a free or shared one, then an unreadable or
      // check-value one.
      CheckOwnership(page, PageNo, problem);
      try {
        // A false return leaves its reason in LastError, which is copied into the problem and
        // spelled out by ContainerErrorText.
        if (!FPageFile.ReadPage(FPage, PageNo, Size, AnsiString(), true)) {
          problem.Kind = TCheckProblemKind::PageUnreadable;
          problem.ErrorCode = FPageFile.LastError;
          problem.Message =
              page + " cannot be read (" + ContainerErrorText(FPageFile.LastError) + ")";
        } else if (ComputeCheckValue(FPage.Data, static_cast<uint32_t>(Size), FPage.CheckKind) !=
                   FPage.CheckValue) {
          problem.Kind = TCheckProblemKind::PageCheckValue;
          problem.Message = page + ": the check value does not match";
        } else {
          // A page that reads and matches adds no problem, though it was already counted in Pages.
          return;
        }
      } catch (const Exception& e) {
        problem.Kind = TCheckProblemKind::PageUnreadable;
        problem.Message = page + " cannot be read: " + e.Message;
      }
    }
    FReport.Problems.push_back(std::move(problem));
  }

 private:
  // A page in use must be marked used, and only one file or structure may
  // claim it: a page claimed twice is overwritten through either.
  void CheckOwnership(const std::string& Page, int32_t PageNo, const TCheckProblem& Proto) {
    // Structure problems have an empty path, so the owner text is the bare page text, such as
    // "directory page 3"; a file's page reads "data page 12 of" followed by its quoted path.
    const std::string owner =
        Proto.Path.empty() ? Page : Page + " of " + static_cast<std::string>(QuoteText(Proto.Path));
    if (FFree.PageIsFree(PageNo)) {
      TCheckProblem problem = Proto;
      problem.Kind = TCheckProblemKind::PageFree;
      problem.Message = Page + " is in use, but the free-space map marks it free";
      FReport.Problems.push_back(std::move(problem));
    }
    // emplace keeps the first claimant, so a later claim leaves the map unchanged and its message
    // names that first owner.
    const auto [known, fresh] = FOwners.emplace(PageNo, owner);
    if (!fresh) {
      TCheckProblem problem = Proto;
      problem.Kind = TCheckProblemKind::PageShared;
      problem.Message = Page + " is also the " + known->second;
      FReport.Problems.push_back(std::move(problem));
    }
  }

  TPageFileManager& FPageFile;
  const TFreeSpaceManager& FFree;
  TContainerCheckReport& FReport;
  TPageBuffer FPage;
  std::unordered_map<int32_t, std::string> FOwners;  // page -> its first claimant
};

// The check values of the directory and free-space map pages.
void CheckStructure(TSingleFileSystem& FileSystem, TPageChecker& Checker) {
  // Default fields: subject Structure, item -1, empty path.
  const TCheckProblem proto;  // the structure's
  const TDIRManager& dir = FileSystem.DIRManager();
  for (int32_t i = 0; i < dir.DIRPages().ItemCount(); ++i)
    Checker.Check("directory", TCheckArea::Directory, dir.DIRPages()[i],
                  dir.ItemsPerPage() * DIRItemSize, proto);
  const TFreeSpaceManager& free = FileSystem.FreeSpace();
  for (int32_t i = 0; i < free.PFSPageMap().ItemCount(); ++i)
    Checker.Check("free-space map (PFS)", TCheckArea::PFS, free.PFSPageMap()[i], free.PFSBytes(),
                  proto);
  // Each GAM page is checked together with the page one number above it, taken as its SGAM page;
  // both are checked over GAMBytes bytes.
  for (int32_t i = 0; i < free.GAMPageMap().ItemCount(); ++i) {
    Checker.Check("free-space map (GAM)", TCheckArea::GAM, free.GAMPageMap()[i], free.GAMBytes(),
                  proto);
    Checker.Check("free-space map (SGAM)", TCheckArea::SGAM, free.GAMPageMap()[i] + 1,
                  free.GAMBytes(), proto);
  }
}

// Reads the whole file through its streams; "" when every byte came, else
// what went wrong (the container's LastError in Code when it set one).
std::string ReadContents(TSingleFileSystem& FileSystem, TSFSFileStream& Stream, int32_t& Code) {
  // The copy routine runs with both pointer arguments null; its text and Code are passed on
  // unchanged.
  return CopyStreamOut(FileSystem, Stream, nullptr, nullptr, Code);
}

// Everything wrong with one file: its map, the check values of its pages,
// and its bytes read through its streams (block check values included).
void CheckFile(TSingleFileSystem& FileSystem, TPageChecker& Checker, int32_t ItemNo,
               const TCheckOptions& Options, TContainerCheckReport& Report) {
  TDIRManager& dir = FileSystem.DIRManager();
  const TDIRItem item = dir.Items().Record(ItemNo);
  TCheckProblem proto;
  proto.Subject = TCheckSubject::File;
  proto.ItemNo = ItemNo;
  proto.Path = dir.GetItemPath(ItemNo);
  const int32_t dataSize = FileSystem.PageFile().PageDataSize();
  // A file whose FirstMapPageNo is -1 has no pages to check here, but its bytes are still read
  // below.
  if (item.FirstMapPageNo != -1) {
    std::vector<int32_t> mapPages, dataPages;
    // If GetMaps raises, both lists stay empty, so only the map problem is reported and the
    // content read still runs.
    try {
      TIntegerArray* maps = nullptr;
      TIntegerArray* data = nullptr;
      FileSystem.PageMaps().GetMaps(item, maps, data);
      mapPages.assign(maps->Items().begin(), maps->Items().end());
      dataPages.assign(data->Items().begin(), data->Items().end());
    } catch (const Exception& e) {
      TCheckProblem problem = proto;
      problem.Kind = TCheckProblemKind::PageMap;
      problem.Area = TCheckArea::Map;
      problem.Message = "page map: " + e.Message;
      Report.Problems.push_back(std::move(problem));
    }
    for (int32_t p : mapPages) Checker.Check("map", TCheckArea::Map, p, dataSize, proto);
    for (int32_t p : dataPages) Checker.Check("data", TCheckArea::Data, p, dataSize, proto);
  }

  // A file with a password of its own that the options do not open goes to Unread and is not read.
  // Its pages were already checked above.
  if (item.EncryptionType != 0 && !dir.CheckFilePassword(proto.Path, Options.FilePassword)) {
    Report.Unread.push_back({ItemNo, proto.Path});
    return;
  }
  TCheckProblem problem = proto;
  problem.Kind = TCheckProblemKind::Content;
  try {
    // Errors raised while opening the stream land in the catch below, the same as read errors.
    TSFSFileStream stream(&FileSystem, proto.Path, ModeReadOnly, Options.FilePassword);
    const std::string failure = ReadContents(FileSystem, stream, problem.ErrorCode);
    if (failure.empty()) {
      // Blocks grows only for a compressed stream whose every byte was read; method 0 passes
      // straight through and has no blocks.
      if (stream.Stream().Method() != 0) Report.Blocks += stream.Stream().BlockCount();
      return;
    }
    problem.Message = "contents: " + failure;
  } catch (const Exception& e) {
    problem.Message = "contents: " + e.Message;
  }
  Report.Problems.push_back(std::move(problem));
}

}  // namespace

TContainerCheckReport CheckContainer(TSingleFileSystem& FileSystem, const TCheckOptions& Options) {
  TContainerCheckReport report;
  TPageChecker checker(FileSystem, report);
  CheckStructure(FileSystem, checker);

  const TDIRArray& items = FileSystem.DIRManager().Items();
  // Items counts folders and files alike; deleted records are skipped.
  for (int32_t i = 0; i < items.ItemCount(); ++i)
    if (items.Record(i).Deleted == 0) ++report.Items;
  const TContainerTree tree(items);
  // An unreachable item gets its own name as its path, since no path leads to it, and its pages
  // are never checked.
  for (int32_t itemNo : tree.Unreachable()) {
    TCheckProblem problem;
    problem.Subject = TCheckSubject::Unreachable;
    problem.Kind = TCheckProblemKind::NoFolder;
    problem.ItemNo = itemNo;
    problem.Path = ItemName(items.Record(itemNo));
    problem.Message = "it lies in no folder of the container";
    report.Problems.push_back(std::move(problem));
  }
  // The walk from -1 visits folders as well; only files are counted and checked, in walk order.
  tree.Walk(-1, [&](int32_t ItemNo, int) {
    if (items.Record(ItemNo).IsDirectory != 0) return;
    ++report.Files;
    CheckFile(FileSystem, checker, ItemNo, Options, report);
  });
  return report;
}

// Only -16 and -17 come from named constants; any code not listed falls back to "error" and its
// number.
std::string ContainerErrorText(int32_t Code) {
  switch (Code) {
    case sfsNoSpace:
      return "no space left for the container (error -17)";
    case sfsFileInUse:
      return "the file is open (error -16)";
    case -7:
    case -9:
      return "a page could not be read (error " + std::to_string(Code) + ")";
    case -8:
    case -10:
      return "a page could not be written (error " + std::to_string(Code) + ")";
    case -12:
      return "a page could not be deciphered (error -12)";
    case -13:
      return "a page could not be enciphered (error -13)";
    default:
      return "error " + std::to_string(Code);
  }
}

}  // namespace zk
