#include "container/api/ContainerItems.h"

#include "container/api/SingleFileSystem.h"
#include "container/engine/DIRManager.h"

namespace zk {

int32_t DirectoryItemCount(const TSingleFileSystem& FileSystem) {
  return FileSystem.DIRManager().Items().ItemCount();
}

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

const TDIRItem& ItemRecord(const TSingleFileSystem& FileSystem, int32_t ItemNo) {
  return FileSystem.DIRManager().Items().Record(ItemNo);
}

}  // namespace zk
