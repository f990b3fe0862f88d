// Header salvage: reads the torn header and the store through the multi-part
// file alone (no page file manager, which refuses such a header), checks the
// creation-time fields against the store, counts the map pages, walks the
// directory chain and writes the rebuilt header back in one write.
#include "container/api/HeaderSalvage.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <set>
#include <vector>

#include "container/api/BuiltInKeys.h"
#include "container/crypto/CheckValue.h"
#include "container/crypto/Cipher.h"
#include "container/crypto/PasswordBlock.h"
#include "container/engine/DIRManager.h"
#include "container/engine/FileHeader.h"
#include "container/engine/MapGeometry.h"
#include "container/engine/PageFileManager.h"
#include "container/storage/SFSHugeFile.h"
#include "platform/rtl/SecureMemory.h"

namespace zk {

namespace {

const char* const CRLF = "\r\n";

uint32_t CheckValueOf(const TSFSFileHeader& Header) {
  return ComputeCheckValue(reinterpret_cast<const uint8_t*>(&Header) + HeaderCheckOffset,
                           HeaderCheckSize, ckXorWords);
}

// The master key text of Header's password block: Password, or when that is
// empty the built-in passwords. False when none opens the block.
bool OpenKey(const TSFSFileHeader& Header, const AnsiString& Password, AnsiString& Key) {
  std::vector<AnsiString> candidates;
  if (!Password.empty()) {
    candidates.push_back(Password);
  } else {
    candidates.push_back(GetCurrentBuiltInPassword());
    candidates.push_back(GetLegacyBuiltInPassword());
  }
  bool opened = false;
  for (AnsiString& candidate : candidates) {
    if (!opened && OpenPasswordBlock(Header.PasswordBlock, candidate, Key)) opened = true;
    SecureErase(candidate);
  }
  return opened;
}

// Reads the store as pages of the header's size.
class TStoreReader {
 public:
  TStoreReader(TSFSHugeFile& File, const TSFSFileHeader& Header, int32_t PageCount)
      : FFile(File), FPageSize(Header.PageSize), FPageCount(PageCount) {}

  // The page header of PageNo; false when the page lies outside the store.
  bool ReadHeader(int64_t PageNo, TPageHeader& Page) {
    if (PageNo < 1 || PageNo >= FPageCount) return false;
    FFile.SetPosition(PageNo * FPageSize);
    return FFile.Read(&Page, PageHeaderSize) == PageHeaderSize;
  }
  // Size data bytes of PageNo, deciphered with Key when the page says so.
  bool ReadData(int64_t PageNo, const TPageHeader& Page, std::vector<uint8_t>& Data,
                const AnsiString& Key) {
    FFile.SetPosition(PageNo * FPageSize + PageHeaderSize);
    if (FFile.Read(Data.data(), static_cast<int32_t>(Data.size())) !=
        static_cast<int32_t>(Data.size()))
      return false;
    if (Page.EncryptionType == etNone) return true;
    if (Page.EncryptionType != etRijndael || Key.empty()) return false;
    TCipher_Rijndael cipher(Key);
    cipher.DecryptBuffer(Data.data(), Data.data(), static_cast<int32_t>(Data.size()));
    return true;
  }

 private:
  TSFSHugeFile& FFile;
  int64_t FPageSize;
  int32_t FPageCount;
};

// The map pages the store holds at their fixed places, each with its type.
bool RebuildMapCounts(TStoreReader& Store, const TMapGeometry& G, int32_t PageCount,
                      TSFSFileHeader& H) {
  TPageHeader page{};
  int32_t pfs = 0;
  for (; G.PFSPagePos(pfs) < PageCount; ++pfs) {
    if (!Store.ReadHeader(G.PFSPagePos(pfs), page) || page.PageType != ptPFS) return false;
  }
  int32_t gam = 0;
  for (; G.GAMPagePos(gam) + 1 < PageCount; ++gam) {
    if (!Store.ReadHeader(G.GAMPagePos(gam), page) || page.PageType != ptGAM) return false;
    if (!Store.ReadHeader(G.GAMPagePos(gam) + 1, page) || page.PageType != ptSGAM) return false;
  }
  H.PFSPageCount = pfs;
  H.GAMPageCount = gam;
  return true;
}

bool IsDirectoryPage(TStoreReader& Store, const TMapGeometry& G, int64_t PageNo) {
  TPageHeader page{};
  return !G.IsMapPage(PageNo) && Store.ReadHeader(PageNo, page) && page.PageType == ptDirectory;
}

// The first directory page: the header's when it is one, else the only
// directory page that no other one names as its successor (0 for none).
bool FindFirstDirectoryPage(TStoreReader& Store, const TMapGeometry& G, int32_t PageCount,
                            int32_t Stored, int32_t& First) {
  if (Stored >= 1 && IsDirectoryPage(Store, G, Stored)) {
    First = Stored;
    return true;
  }
  std::set<int32_t> pages, named;
  TPageHeader page{};
  for (int32_t p = 1; p < PageCount; ++p) {
    if (G.IsMapPage(p) || !Store.ReadHeader(p, page) || page.PageType != ptDirectory) continue;
    pages.insert(p);
    named.insert(page.NextPageNo);
  }
  std::vector<int32_t> heads;
  for (int32_t p : pages)
    if (named.count(p) == 0) heads.push_back(p);
  if (heads.size() > 1) return false;
  First = heads.empty() ? 0 : heads[0];
  return pages.empty() || !heads.empty();
}

// Walks the chain from FirstDIRPageNo: its pages up to the last one that
// holds a record, and the record slots up to the last one written.
bool RebuildDirectory(TStoreReader& Store, const TMapGeometry& G, int32_t PageCount,
                      const AnsiString& Key, TSFSFileHeader& H) {
  int32_t first = 0;
  if (!FindFirstDirectoryPage(Store, G, PageCount, H.FirstDIRPageNo, first)) return false;
  const int32_t perPage = G.PageDataSize / DIRItemSize;
  std::vector<uint8_t> records(static_cast<size_t>(perPage) * DIRItemSize);
  std::set<int32_t> seen;
  int32_t pages = 0;
  int64_t items = 0;
  TPageHeader page{};
  for (int32_t p = first; p >= 1 && IsDirectoryPage(Store, G, p) && seen.insert(p).second;
       p = page.NextPageNo) {
    if (!Store.ReadHeader(p, page) || !Store.ReadData(p, page, records, Key)) return false;
    int32_t used = 0;
    for (int32_t r = 0; r < perPage; ++r) {
      const uint8_t* record = records.data() + static_cast<size_t>(r) * DIRItemSize;
      if (std::any_of(record, record + DIRItemSize, [](uint8_t b) { return b != 0; })) used = r + 1;
    }
    if (used == 0) break;  // a page the chain names but no record reached
    items = int64_t{pages} * perPage + used;
    ++pages;
    if (used < perPage) break;  // records fill the pages in order
  }
  if (items > INT32_MAX) return false;
  H.FirstDIRPageNo = pages > 0 ? first : H.FirstDIRPageNo;
  H.DIRPageCount = pages;
  H.DIRItemCount = static_cast<int32_t>(items);
  return true;
}

// The rebuilt header, or false when the store does not agree with the fields
// that were fixed at creation.
bool Rebuild(TSFSHugeFile& File, const AnsiString& Password, TSFSFileHeader& H) {
  if (H.EncryptionType != etNone && H.EncryptionType != etRijndael) return false;
  if (H.FirstPageNo != 1 || H.PageSize < TPageFileManager::MinPageSize) return false;
  TMapGeometry g;
  if (!TMapGeometry::Compute(H.PageSize, H.ExtentPageCount, g)) return false;

  // A fresh container is the header alone; every grown one whole pages.
  const int64_t size = File.GetSize();
  int64_t pageCount = 1;
  if (size != SFSFileHeaderSize) {
    if (size < H.PageSize || size % H.PageSize != 0 || size / H.PageSize > INT32_MAX) return false;
    pageCount = size / H.PageSize;
  }
  H.PageCount = static_cast<int32_t>(pageCount);

  AnsiString key;
  if (H.EncryptionType == etRijndael) {
    if (!OpenKey(H, Password, key)) return false;
  } else {
    const auto* block = reinterpret_cast<const uint8_t*>(&H.PasswordBlock);
    if (std::any_of(block, block + PasswordBlockSize, [](uint8_t b) { return b != 0; }))
      return false;
  }
  TStoreReader store(File, H, H.PageCount);
  const bool ok =
      RebuildMapCounts(store, g, H.PageCount, H) && RebuildDirectory(store, g, H.PageCount, key, H);
  SecureErase(key);
  if (!ok) return false;
  H.CheckValue = CheckValueOf(H);
  return TPageFileManager::HeaderIsSound(H);
}

AnsiString FieldLine(const char* Field, int64_t Was, int64_t Now) {
  return AnsiString("Header field ") + Field + " rebuilt: was " + IntToStr(Was) + ", now " +
         IntToStr(Now) + ". " + CRLF;
}

}  // namespace

bool SalvageContainerHeader(const AnsiString& FileName, const AnsiString& Password,
                            AnsiString& Report) {
  TSFSFileHeader torn{};
  TSFSFileHeader rebuilt{};
  try {
    TSFSHugeFile file(FileName, true, true, false, -1);
    if (!file.Open(false, false)) return false;
    if (file.GetSize() < SFSFileHeaderSize) return false;
    file.SetPosition(0);
    file.ReadBuffer(&torn, SFSFileHeaderSize);
    if (std::memcmp(torn.Magic, ContainerMagic.data(), ContainerMagicSize) != 0) return false;
    if (CheckValueOf(torn) == torn.CheckValue) return false;
    rebuilt = torn;
    if (!Rebuild(file, Password, rebuilt)) return false;
  } catch (const std::exception&) {
    return false;  // a store that cannot be read is no ground for a new header
  }

  // Only now is the file opened for writing: one write of the whole header.
  try {
    TSFSHugeFile file(FileName, false, true, false, -1);
    if (!file.Open(false, false)) return false;
    file.SetPosition(0);
    file.WriteBuffer(&rebuilt, SFSFileHeaderSize);
    file.Flush();
    file.Close();
  } catch (const std::exception&) {
    return false;
  }

  Report += FieldLine("CheckValue", torn.CheckValue, rebuilt.CheckValue);
  const struct {
    const char* Name;
    int32_t Was, Now;
  } fields[] = {
      {"PageCount", torn.PageCount, rebuilt.PageCount},
      {"GAMPageCount", torn.GAMPageCount, rebuilt.GAMPageCount},
      {"PFSPageCount", torn.PFSPageCount, rebuilt.PFSPageCount},
      {"DIRPageCount", torn.DIRPageCount, rebuilt.DIRPageCount},
      {"FirstDIRPageNo", torn.FirstDIRPageNo, rebuilt.FirstDIRPageNo},
      {"DIRItemCount", torn.DIRItemCount, rebuilt.DIRItemCount},
  };
  for (const auto& f : fields)
    if (f.Was != f.Now) Report += FieldLine(f.Name, f.Was, f.Now);
  return true;
}

}  // namespace zk
