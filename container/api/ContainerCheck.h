// The integrity check of a whole container: the check values of the
// directory and free-space map pages, that no page in use is marked free and
// none is claimed twice, the items that no folder leads to, and
// for every file reached from the root its page map, the check values of its
// map and data pages and its bytes read through its streams (so each
// compressed block's check value is tested too). Nothing is written and
// nothing is mended; the result is a report that any front end can show.
//
// ContainerErrorText turns the container object's LastError codes into
// short texts for such reports and for messages of front ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/AnsiString.h"

namespace zk {

class TSingleFileSystem;

struct TCheckOptions {
  // The password of files that have one of their own (GBK); a file it does
  // not open has only its pages checked.
  AnsiString FilePassword;
};

// What a problem belongs to: the container's own structure (directory and
// free-space map pages), a live item that lies in no folder, or a file.
enum class TCheckSubject { Structure, Unreachable, File };

enum class TCheckProblemKind {
  PageOutside,     // a page number beyond the container
  PageUnreadable,  // a page that cannot be read
  PageCheckValue,  // a page whose check value does not match its bytes
  PageMap,         // a file's page map that cannot be read
  NoFolder,        // a live item that no walk from the root reaches
  Content,         // a file's bytes that cannot be read through its streams
  PageFree,        // a page in use that the free-space map marks free
  PageShared,      // a page that two files or structures claim
};

// Which structure a page belongs to (None for problems that are no page's).
enum class TCheckArea { None, Directory, PFS, GAM, SGAM, Map, Data };

struct TCheckProblem {
  TCheckSubject Subject = TCheckSubject::Structure;
  TCheckProblemKind Kind = TCheckProblemKind::PageCheckValue;
  TCheckArea Area = TCheckArea::None;
  int32_t ItemNo = -1;  // the directory item; -1 for the structure
  // The file's path as stored ("\a\b", GBK); for an item in no folder its
  // own name, since no path leads to it; empty for the structure.
  AnsiString Path;
  int32_t PageNo = -1;    // the page, -1 when it is no page's problem
  int32_t ErrorCode = 0;  // the container's LastError, when it set one
  // One line on what is wrong (GBK, since it may quote the engine's
  // messages), e.g. "data page 12: the check value does not match".
  AnsiString Message;
};

// A file whose bytes were not read: it has a password of its own that the
// options do not give. Its pages were checked.
struct TUnreadFile {
  int32_t ItemNo = -1;
  AnsiString Path;  // as stored, GBK
};

struct TContainerCheckReport {
  // What was checked.
  int32_t Pages = 0;   // pages whose check value was compared
  int32_t Items = 0;   // live directory items (folders and files)
  int32_t Files = 0;   // files reached from the root
  int64_t Blocks = 0;  // compressed blocks read (each with its check value)
  // Every problem: the structure's first, then the items in no folder (by
  // item number), then the files in the order of a walk from the root
  // (names sorted); the problems of one subject stand together.
  std::vector<TCheckProblem> Problems;
  // The files not read, in walk order.
  std::vector<TUnreadFile> Unread;

  bool Sound() const { return Problems.empty(); }
};

// Checks the open container. Raises only what the container object raises
// on the way in (a directory that cannot be listed); every damage it meets
// becomes a problem of the report. The container's OnPassword event is left
// alone: a front end that wants no questions asked sets it to cancel.
TContainerCheckReport CheckContainer(TSingleFileSystem& FileSystem, const TCheckOptions& Options);

// "no space left" and the like for a LastError code of the container object.
std::string ContainerErrorText(int32_t Code);

}  // namespace zk
