/*
 * Answers a front end's questions about directory items by forwarding to the open file system's
 * directory manager and its item array. ItemFacts copies fields out of the record that ItemRecord
 * returns, turning byte flags into bools. SetItemWriteTime reads, changes and writes back one
 * record, and CheckItemPassword consults the manager only for encrypted records.
 */
#include "container/api/ContainerItems.h"

#include "container/api/SingleFileSystem.h"
#include "container/compress/SFSCompress.h"
#include "container/engine/DIRManager.h"

namespace zk {

int32_t DirectoryItemCount(const TSingleFileSystem& FileSystem) {
  return FileSystem.DIRManager().Items().ItemCount();
}

// The result holds copies of the fields, so it outlives later changes to the record; each flag is
// true when its byte is nonzero.
TItemFacts ItemFacts(const TSingleFileSystem& FileSystem, int32_t ItemNo) {
  const TDIRItem& item = ItemRecord(FileSystem, ItemNo);
  TItemFacts facts;
  facts.Name = ItemName(item);
  facts.Parent = item.ParentID;
  facts.IsFolder = item.IsDirectory != 0;
  facts.Deleted = item.Deleted != 0;
  facts.HasPassword = item.EncryptionType != 0;
  facts.Size = item.Size;
  facts.LastWriteTime = item.LastWriteTime;
  return facts;
}

AnsiString ItemPath(const TSingleFileSystem& FileSystem, int32_t ItemNo) {
  return FileSystem.DIRManager().GetItemPath(ItemNo);
}

int32_t FindChildItem(const TSingleFileSystem& FileSystem, int32_t Parent, const AnsiString& Name) {
  return FileSystem.DIRManager().Items().FindChild(Parent, Name.c_str());
}

// The whole record is read and written back, so every field other than LastWriteTime keeps its
// stored value.
void SetItemWriteTime(TSingleFileSystem& FileSystem, int32_t ItemNo, int64_t FileTime) {
  TDIRItem item;
  FileSystem.DIRManager().ReadItem(ItemNo, item);
  item.LastWriteTime = FileTime;
  FileSystem.DIRManager().WriteItem(ItemNo, item);
}

// A record with EncryptionType 0 passes without any check; otherwise the manager checks Password
// against the item's path.
bool CheckItemPassword(TSingleFileSystem& FileSystem, int32_t ItemNo, const AnsiString& Password) {
  if (ItemRecord(FileSystem, ItemNo).EncryptionType == 0) return true;
  return FileSystem.DIRManager().CheckFilePassword(ItemPath(FileSystem, ItemNo), Password);
}

int32_t StreamBlockSize(uint8_t Method) {
  return BlockSizeForMethod(Method);
}

const TDIRItem& ItemRecord(const TSingleFileSystem& FileSystem, int32_t ItemNo) {
  return FileSystem.DIRManager().Items().Record(ItemNo);
}

}  // namespace zk
