/*
 * Copies the page file header's fields into a plain facts record, then adds the container size
 * from the file system, the part size of the huge file beneath it and the file name of each of its
 * parts, in part order.
 */
#include "container/api/ContainerFacts.h"

#include "container/api/SingleFileSystem.h"
#include "container/engine/PageFileManager.h"
#include "container/storage/SFSHugeFile.h"

namespace zk {

TContainerFacts ContainerFacts(const TSingleFileSystem& FileSystem) {
  const TSFSFileHeader& h = FileSystem.PageFile().Header;
  TSFSHugeFile& file = FileSystem.PageFile().HugeFile();
  TContainerFacts facts;
  facts.PageSize = h.PageSize;
  facts.ExtentPageCount = h.ExtentPageCount;
  facts.PageCount = h.PageCount;
  facts.EncryptionType = h.EncryptionType;
  facts.CompressionMethod = h.CompressionMethod;
  facts.DIRPageCount = h.DIRPageCount;
  facts.FirstDIRPageNo = h.FirstDIRPageNo;
  facts.DIRItemCount = h.DIRItemCount;
  facts.GAMPageCount = h.GAMPageCount;
  facts.PFSPageCount = h.PFSPageCount;
  facts.AppValue = h.AppValue;
  facts.ContainerSize = FileSystem.GetContainerSize();
  facts.PartSize = file.PartSize();
  for (int i = 0; i < file.PartCount(); ++i) facts.PartFiles.push_back(file.Part(i).FileName());
  return facts;
}

}  // namespace zk
