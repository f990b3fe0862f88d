// The directory of an open container as a front end sees it: an item's
// facts by its number, its path, the item of a name in a folder. Item
// numbers are the directory's (0 and more; -1 is the root). Nothing here
// owns anything; the facts are copies.
#pragma once

#include <cstdint>

#include "platform/rtl/AnsiString.h"

namespace zk {

class TSingleFileSystem;
struct TDIRItem;

struct TItemFacts {
  AnsiString Name;      // as stored (GBK)
  int32_t Parent = -1;  // the folder holding it; -1 the root
  bool IsFolder = false;
  bool Deleted = false;
  bool HasPassword = false;   // a file with a password of its own
  int64_t Size = 0;           // bytes; 0 for folders
  int64_t LastWriteTime = 0;  // UTC file time (100 ns since 1601)
};

// The number of records in the directory, live or deleted.
int32_t DirectoryItemCount(const TSingleFileSystem& FileSystem);
// The facts of item ItemNo (0 <= ItemNo < DirectoryItemCount).
TItemFacts ItemFacts(const TSingleFileSystem& FileSystem, int32_t ItemNo);
// The item's path as stored ("\a\b", GBK); "\" for the root.
AnsiString ItemPath(const TSingleFileSystem& FileSystem, int32_t ItemNo);
// The item called Name in folder Parent (-1: the root), or -1 when there is
// none.
int32_t FindChildItem(const TSingleFileSystem& FileSystem, int32_t Parent, const AnsiString& Name);
// Sets the last write time (UTC file time) of item ItemNo in its record.
void SetItemWriteTime(TSingleFileSystem& FileSystem, int32_t ItemNo, int64_t FileTime);
// True when Password opens the file of item ItemNo (always for a file without
// a password of its own).
bool CheckItemPassword(TSingleFileSystem& FileSystem, int32_t ItemNo, const AnsiString& Password);
// Uncompressed bytes per block of a compressed file stream of the method (its
// whole blocks are the pieces a writer hands over best).
int32_t StreamBlockSize(uint8_t Method);
// The record itself, for code that works with the engine's records.
const TDIRItem& ItemRecord(const TSingleFileSystem& FileSystem, int32_t ItemNo);

}  // namespace zk
