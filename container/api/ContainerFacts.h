// The facts of an open container that a front end shows about it: the
// settings and counts of its header and the part files of its backing
// store. A snapshot: it owns copies and does not follow later changes.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/AnsiString.h"

namespace zk {

class TSingleFileSystem;

struct TContainerFacts {
  int32_t PageSize = 0;
  int32_t ExtentPageCount = 0;
  int32_t PageCount = 0;
  uint8_t EncryptionType = 0;     // 0 none, 1 Rijndael
  uint8_t CompressionMethod = 0;  // the default method of new files
  int32_t DIRPageCount = 0;
  int32_t FirstDIRPageNo = 0;
  int32_t DIRItemCount = 0;
  int32_t GAMPageCount = 0;
  int32_t PFSPageCount = 0;
  uint32_t AppValue = 0;
  int64_t ContainerSize = 0;          // bytes of the backing store
  int64_t PartSize = 0;               // bytes per part file
  std::vector<AnsiString> PartFiles;  // the part files' names (GBK), first part first
};

TContainerFacts ContainerFacts(const TSingleFileSystem& FileSystem);

}  // namespace zk
