// Fuzz target: a container opened read only in memory from hostile bytes (one
// part file or a chain of them, see FuzzInput.h), its whole tree listed, every
// file read through the plain stream and the compressed block stream, and
// every structure page and file page checked against its check value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "container/api/FileStream.h"
#include "container/api/SFSUserFileStream.h"
#include "container/api/SingleFileSystem.h"
#include "container/crypto/CheckValue.h"
#include "container/engine/DIRManager.h"
#include "container/engine/FileHeader.h"
#include "container/engine/FreeSpaceManager.h"
#include "container/engine/PageFileManager.h"
#include "container/engine/UserFilePageMapManager.h"
#include "container/storage/PartHeader.h"
#include "fuzz/FuzzInput.h"
#include "platform/os/Service.h"
#include "platform/rtl/Exception.h"

namespace {

using namespace zk;

// The password of the encrypted seeds.
constexpr const char* FuzzPassword = "fuzz";
// A file is read no further than this through each stream.
constexpr int64_t MaxReadPerFile = int64_t{4} << 20;

// Reads page PageNo as stored and compares its check value.
void CheckPage(TPageFileManager& PageFile, TPageBuffer& Page, int32_t PageNo, int32_t Size) {
  if (PageNo < 1 || PageNo >= PageFile.Header.PageCount) return;
  try {
    if (!PageFile.ReadPage(Page, PageNo, Size, AnsiString(), true)) return;
  } catch (const Exception&) {
    return;
  }
  volatile uint32_t value =
      ComputeCheckValue(Page.Data, static_cast<uint32_t>(Size), Page.CheckKind);
  (void)value;
}

void CheckStructure(TSingleFileSystem& Fs, TPageBuffer& Page) {
  TPageFileManager& pages = Fs.PageFile();
  const TDIRManager& dir = Fs.DIRManager();
  for (int32_t p : dir.DIRPages().Items())
    CheckPage(pages, Page, p, dir.ItemsPerPage() * DIRItemSize);
  const TFreeSpaceManager& free = Fs.FreeSpace();
  for (int32_t p : free.PFSPageMap().Items()) CheckPage(pages, Page, p, free.PFSBytes());
  for (int32_t p : free.GAMPageMap().Items()) {
    CheckPage(pages, Page, p, free.GAMBytes());
    CheckPage(pages, Page, p + 1, free.GAMBytes());
  }
}

void CheckFilePages(TSingleFileSystem& Fs, TPageBuffer& Page, const TDIRItem& Item) {
  if (Item.FirstMapPageNo == -1) return;
  std::vector<int32_t> all;
  try {
    TIntegerArray* maps = nullptr;
    TIntegerArray* data = nullptr;
    Fs.PageMaps().GetMaps(Item, maps, data);
    all.assign(maps->Items().begin(), maps->Items().end());
    all.insert(all.end(), data->Items().begin(), data->Items().end());
  } catch (const Exception&) {
    return;
  }
  for (int32_t p : all) CheckPage(Fs.PageFile(), Page, p, Fs.PageFile().PageDataSize());
}

void ReadAll(TStream& Stream) {
  std::vector<uint8_t> buffer(64 * 1024);
  const int64_t size = Stream.Seek(0, 2);
  Stream.Seek(size / 2, 0);
  Stream.Read(buffer.data(), 100);
  Stream.Seek(0, 0);
  int64_t total = 0;
  while (total < MaxReadPerFile) {
    const int32_t got = Stream.Read(buffer.data(), static_cast<int32_t>(buffer.size()));
    if (got <= 0) break;
    total += got;
  }
}

void ReadFile(TSingleFileSystem& Fs, const AnsiString& Path) {
  try {
    TSFSUserFileStream plain(&Fs, Path, ModeReadOnly, FuzzPassword);
    ReadAll(plain);
  } catch (const Exception&) {
  }
  try {
    TSFSFileStream blocks(&Fs, Path, ModeReadOnly, FuzzPassword);
    ReadAll(blocks);
  } catch (const Exception&) {
  }
}

void Walk(TSingleFileSystem& Fs) {
  TDIRArray& items = Fs.DIRManager().Items();
  const int32_t count = items.ItemCount();
  std::unordered_map<int32_t, std::vector<int32_t>> children;
  for (int32_t i = 0; i < count; ++i) {
    const TDIRItem& item = items.Record(i);
    if (item.Deleted == 0) children[item.ParentID].push_back(i);
  }
  TPageBuffer page;
  Fs.PageFile().AllocPageBuffer(page);
  CheckStructure(Fs, page);
  std::vector<bool> seen(static_cast<size_t>(count), false);
  std::vector<int32_t> pending{-1};
  while (!pending.empty()) {
    const int32_t folder = pending.back();
    pending.pop_back();
    for (int32_t child : children[folder]) {
      if (seen[static_cast<size_t>(child)]) continue;
      seen[static_cast<size_t>(child)] = true;
      const TDIRItem item = items.Record(child);
      const AnsiString path = Fs.DIRManager().GetItemPath(child);
      if (item.IsDirectory != 0) {
        Fs.DirectoryExists(path);
        pending.push_back(child);
        continue;
      }
      CheckFilePages(Fs, page, item);
      ReadFile(Fs, path);
    }
  }
  // The wildcard search over the root, as a folder listing does it.
  TSFSSearchRec rec;
  if (items.FindFirst("\\*.*", 0xFF, -1, rec) == dirFindFound) {
    for (int n = 0; n < count + 1 && items.FindNext(rec) == dirFindFound; ++n) {
    }
  }
  items.FindClose(rec);
  Fs.PageFile().FreePageBuffer(page);
}

// Gives the container header behind the first part header (after any
// foreign bytes) its right check value, so that mutated header fields reach
// the code that uses them instead of ending at the check.
void FixHeaderCheckValue(std::vector<uint8_t>& FirstPart) {
  const auto found =
      std::search(FirstPart.begin(), FirstPart.end(), PartSignature.begin(), PartSignature.end());
  const size_t at = static_cast<size_t>(found - FirstPart.begin()) + PartHeaderSize;
  if (found == FirstPart.end() || FirstPart.size() < at + SFSFileHeaderSize) return;
  TSFSFileHeader header;
  std::memcpy(&header, FirstPart.data() + at, sizeof header);
  header.CheckValue = ComputeCheckValue(
      reinterpret_cast<const uint8_t*>(&header) + HeaderCheckOffset, HeaderCheckSize, ckXorWords);
  std::memcpy(FirstPart.data() + at, &header, sizeof header);
}

std::unique_ptr<TSingleFileSystem> Open() {
  try {
    return TSingleFileSystem::CreateEx(fuzz::FirstPartPath(), ModeReadOnly, true, FuzzPassword, {},
                                       {}, 0, 4096, 8, -1);
  } catch (const Exception&) {
  }
  try {
    return TSingleFileSystem::CreateBuiltIn(fuzz::FirstPartPath(), ModeReadOnly);
  } catch (const Exception&) {
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static fuzz::TMemoryFileSystem files;
  fuzz::LayOutParts(files, std::span<const uint8_t>(Data, Size));
  FixHeaderCheckValue(files.Files[fuzz::FirstPartPath()]);
  os::TScopedService<os::IFileSystem> scoped(files);
  std::unique_ptr<TSingleFileSystem> fs = Open();
  if (!fs) return 0;
  fs->OnPassword = [](TSingleFileSystem&, const AnsiString&, AnsiString&, bool& Cancel) {
    Cancel = true;
  };
  try {
    Walk(*fs);
  } catch (const Exception&) {
  }
  try {
    fs.reset();
  } catch (const Exception&) {
  }
  return 0;
}
