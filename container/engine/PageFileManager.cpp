/*
 * Manages a paged container file: a checked header at offset 0, then numbered pages that each hold
 * a page header and PageDataSize data bytes, optionally enciphered with a key. The constructor
 * either builds a new container, with an optional password block, or opens an existing one and
 * tests its header before taking the master key from that block. Single pages move through
 * ReadPage and WritePage. Lists of pages go through ReadPages and WritePages, where MoveRuns
 * splits them into runs of consecutive page numbers, each moved in one scatter or gather transfer
 * unless PlainTransfers is set. ReadRange and WriteRange lay a byte range over a list of pages and
 * read back partly covered pages before rewriting them; WriteRange also keeps its last page's
 * plain bytes in FLastRange so the next adjoining range can skip that read. Most failures return
 * false or a short count with a code in LastError, while bad arguments and unknown cipher types
 * throw.
 */
#include "container/engine/PageFileManager.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "container/crypto/CheckValue.h"
#include "container/crypto/PasswordBlock.h"
#include "container/storage/SFSHugeFile.h"
#include "platform/os/FileSystem.h"
#include "platform/os/SystemInfo.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SecureMemory.h"

namespace zk {

namespace {

// Thrown by LoadHeader when the header at offset 0 fails the magic and check value test or the
// soundness test.
constexpr const char* kHeaderCorrupted =
    "TSingleFileSystem.LoadHeader - Invalid SFS file, header is corrupted.";

// Pages that follow each other on disk move in runs of at most this many
// bytes.
constexpr int64_t MaxRunBytes = int64_t{1} << 20;

// The record of a page written empty: no next page, zero data (check value
// 0), no encryption.
TPageHeader EmptyPageHeader(uint8_t PageType) {
  return TPageHeader{-1, 0, PageType, etNone, 0, {}};
}

// The fields every page of a written range gets.
void SetWriteFields(TPageHeader& Header, uint8_t PageType, uint8_t EncryptionType) {
  // Any chain link the record carried is dropped, so every page written this way ends its chain.
  Header.NextPageNo = -1;
  Header.PageType = PageType;
  Header.CheckKind = 0;
  Header.EncryptionType = EncryptionType;
}

// Covers HeaderCheckSize bytes starting HeaderCheckOffset bytes into the struct. SaveHeader stores
// this value and CheckHeader compares against it, so both must use the same range and kind.
uint32_t HeaderCheckValue(const TSFSFileHeader& Header) {
  return ComputeCheckValue(reinterpret_cast<const uint8_t*>(&Header) + HeaderCheckOffset,
                           HeaderCheckSize, ckXorWords);
}

}  // namespace

// Returns the text after the last '\\' or '/', e.g. "dir/sub\\a.sfs" gives "a.sfs". A path with no
// separator is returned whole, and one ending in a separator gives an empty string. Stepping with
// CharNext keeps a trail byte of a multibyte character from being taken for a separator.
AnsiString ExtractFileNamePart(const AnsiString& Path) {
  size_t start = 0;
  for (size_t i = 0; i < Path.size(); i = CharNext(Path, i)) {
    if (Path[i] == '\\' || Path[i] == '/') start = i + 1;
  }
  return Path.substr(start);
}

TPageFileManager::TPageFileManager(const AnsiString& FileName_, uint16_t Mode,
                                   const AnsiString& Password, const AnsiString& Question,
                                   const AnsiString& Answer, bool InMemory_, int32_t PageSize,
                                   int32_t ExtentPageCount, int64_t PartSize) {
  // Runs in every mode, so the size arguments must pass even when an existing file is opened,
  // though that path then uses the sizes stored in its header.
  CheckArguments(PageSize, ExtentPageCount);
  FileName = FileName_;
  InMemory = InMemory_;
  // Low two access bits both clear means read-only, and SaveHeader then writes nothing.
  ReadOnly = (Mode & 3) == 0;
  Exclusive = (Mode & 0x10) != 0;

  // An exact match on the whole mode value, not a bit test, selects creation.
  if (Mode == fmCreateNew) {
    FFile = std::make_unique<TSFSHugeFile>(FileName, ReadOnly, Exclusive, InMemory, PartSize);
    if (!FFile->Open(true, false))
      throw Exception("TPageFileManager.Create - can not create file " + QuoteText(FileName));
    try {
      InitNewContainer(PageSize, ExtentPageCount, Password, Question, Answer);
    } catch (...) {
      // A container that could not be made is not left behind half made.
      try {
        FFile->Close();
        FFile->DeleteFiles();
      } catch (const std::exception&) {
      }
      // Errors from the cleanup are swallowed so the original exception is the one that
      // propagates.
      throw;
    }
    return;
  }

  // Tested before any open, so a missing file gets its own message rather than the
  // corrupted-header one.
  if (!os::FileSystem().FileExists(FileName)) throw Exception("File '" + FileName + "' not found");
  FFile = std::make_unique<TSFSHugeFile>(FileName, ReadOnly, Exclusive, InMemory, -1);
  if (!FFile->Open(false, true)) {
    // A file another program holds open is sound: it gets its own message.
    const bool inUse = os::IsFileInUseError(os::FileSystem().LastError());
    FFile.reset();
    if (inUse)
      throw EFileInUse("File " + ExtractFileNamePart(FileName) + " is in use by another program.");
    throw Exception("File " + ExtractFileNamePart(FileName) + " has corrupted header.");
  }
  // LoadHeader throws on a bad header. The password block is opened only for an enciphered
  // container; MasterKey is left untouched otherwise.
  LoadHeader();
  if (Header.EncryptionType != etNone) OpenPasswordBlock(Header.PasswordBlock, Password, MasterKey);
}

TPageFileManager::~TPageFileManager() {
  // The key copy kept with the last written page is wiped so it does not outlive the manager.
  SecureErase(FLastRange.Key);
}

void TPageFileManager::InitNewContainer(int32_t PageSize, int32_t ExtentPageCount,
                                        const AnsiString& Password, const AnsiString& Question,
                                        const AnsiString& Answer) {
  // Zeroing first leaves every unset field and padding byte at zero. This matters because the
  // check value covers raw struct bytes and SaveHeader compares the whole struct with memcmp.
  std::memset(&Header, 0, sizeof(Header));
  std::memcpy(Header.Magic, ContainerMagic.data(), ContainerMagicSize);
  Header.Version = SFSFileVersionBits;
  Header.PageSize = PageSize;
  Header.ExtentPageCount = ExtentPageCount;
  // Page 0 is the header itself, so a new container has one page and its pages start at 1, as
  // HeaderIsSound requires.
  Header.FirstPageNo = 1;
  Header.PageCount = 1;
  Header.EncryptionType = etNone;
  // An empty password leaves the container plain; any other password selects etRijndael and builds
  // the block from the question and answer.
  if (!Password.empty()) {
    Header.EncryptionType = etRijndael;
    BuildPasswordBlock(Header.PasswordBlock, Password, Question, Answer);
  }
  // The header, password block included, reaches the disk before the master key is taken from that
  // block the same way an opened container does it.
  SaveHeader();
  if (Header.EncryptionType != etNone) OpenPasswordBlock(Header.PasswordBlock, Password, MasterKey);
}

// Tests run in order: minimum size, extent count, maximum size, then whether TMapGeometry can lay
// out maps for this pair. The first test that fails decides the message.
void TPageFileManager::CheckArguments(int32_t PageSize, int32_t ExtentPageCount) const {
  if (PageSize < MinPageSize)
    throw Exception("TPageFileManager.Create - page size should be >= " + IntToStr(MinPageSize) +
                    "bytes .");
  if (ExtentPageCount <= 0)
    throw Exception("TPageFileManager.Create - extent page count should be >= 1 Page.");
  if (PageSize > MaxPageSize)
    throw Exception("TPageFileManager.Create - page size should be <= " + IntToStr(MaxPageSize) +
                    "bytes .");
  TMapGeometry geometry;
  if (!TMapGeometry::Compute(PageSize, ExtentPageCount, geometry))
    throw Exception(
        "TPageFileManager.Create - extent page count does not suit the page size, "
        "ExtentPageCount = " +
        IntToStr(ExtentPageCount));
}

bool TPageFileManager::CheckHeader(int64_t Offset) {
  // Cleared first, so a read that throws leaves no disk copy trusted by SaveHeader.
  FHeaderOnDiskKnown = false;
  FFile->SetPosition(Offset);
  // The in-memory Header is overwritten even when the test below fails.
  FFile->ReadBuffer(&Header, SFSFileHeaderSize);
  // Only the copy at offset 0 is the one SaveHeader later writes over, so only that one is
  // remembered.
  if (Offset == 0) {
    FHeaderOnDisk = Header;
    FHeaderOnDiskKnown = true;
  }
  return std::memcmp(Header.Magic, ContainerMagic.data(), ContainerMagicSize) == 0 &&
         HeaderCheckValue(Header) == Header.CheckValue;
}

// Tests that the counts agree with each other and with the file's page count. Example: PageCount
// 129 and ExtentPageCount 8 give (129 - 1) / 8 = 16 extents, so PFSPageCount * ExtentsPerPFSPage
// must be at least 16. A one-page container has 0 extents and passes with no PFS or GAM pages.
bool TPageFileManager::HeaderIsSound(const TSFSFileHeader& H) {
  if (H.PageSize < MinPageSize) return false;
  TMapGeometry g;
  if (!TMapGeometry::Compute(H.PageSize, H.ExtentPageCount, g)) return false;
  if (H.FirstPageNo != 1 || H.PageCount < 1) return false;
  const int64_t pageCount = H.PageCount;
  const int64_t extentCount = (pageCount - H.FirstPageNo) / H.ExtentPageCount;
  if (H.PFSPageCount < 0 || H.GAMPageCount < 0) return false;
  if (int64_t{H.PFSPageCount} * g.ExtentsPerPFSPage < extentCount) return false;
  if (int64_t{H.GAMPageCount} * g.ExtentsPerGAMPage < extentCount) return false;
  // The last map page of each kind must lie inside the file; PFSPagePos and GAMPagePos take a
  // zero-based index.
  if (H.PFSPageCount > 0 && g.PFSPagePos(H.PFSPageCount - 1) >= pageCount) return false;
  // The SGAM page of the last pair lies right behind its GAM page.
  if (H.GAMPageCount > 0 && g.GAMPagePos(H.GAMPageCount - 1) + 1 >= pageCount) return false;
  if (H.DIRPageCount < 0 || H.DIRPageCount >= pageCount) return false;
  // Directory items are 512 bytes each, so a 4000-byte data area holds 7 items, and DIRItemCount
  // may not exceed 7 per directory page.
  const int64_t itemsPerPage = g.PageDataSize / 512;
  if (H.DIRItemCount < 0 || int64_t{H.DIRItemCount} > int64_t{H.DIRPageCount} * itemsPerPage)
    return false;
  // FirstDIRPageNo is tested only when directory pages exist.
  if (H.DIRPageCount > 0 && (H.FirstDIRPageNo < 1 || H.FirstDIRPageNo >= pageCount)) return false;
  return true;
}

void TPageFileManager::LoadHeader() {
  if (!CheckHeader(0) || !HeaderIsSound(Header)) throw Exception(kHeaderCorrupted);
}

void TPageFileManager::SaveHeader() {
  // A read-only manager returns without error, so header changes made in memory are never saved.
  if (ReadOnly) return;
  // The check value is set before the comparison so that it is part of what is compared. A header
  // equal byte for byte to the last known disk copy is not written again, except under
  // PlainTransfers, which always writes.
  Header.CheckValue = HeaderCheckValue(Header);
  if (FHeaderOnDiskKnown && !PlainTransfers &&
      std::memcmp(&Header, &FHeaderOnDisk, sizeof Header) == 0)
    return;
  // Cleared before writing, so a write that throws forces the next save to write again.
  FHeaderOnDiskKnown = false;
  if (PlainTransfers) {
    FFile->SetPosition(0);
    FFile->WriteBuffer(&Header, SFSFileHeaderSize);
  } else {
    const os::TWriteSlice piece{&Header, SFSFileHeaderSize};
    // A short header write throws instead of returning false, unlike page writes.
    if (FFile->WriteGather(0, &piece, 1) != SFSFileHeaderSize)
      throw Exception("TSFSHugeFile.WriteBuffer - Stream write error");
  }
  FHeaderOnDisk = Header;
  FHeaderOnDiskKnown = true;
}

// Data points into Storage, so any later change to Storage's size must also reset Data. PageType
// and CheckValue are not reset here.
void TPageFileManager::AllocPageBuffer(TPageBuffer& Page) const {
  Page.NextPageNo = -1;
  Page.EncryptionType = etNone;
  Page.CheckKind = 0;
  Page.Storage.assign(static_cast<size_t>(PageDataSize()), 0);
  Page.Data = Page.Storage.data();
}

void TPageFileManager::FreePageBuffer(TPageBuffer& Page) const {
  // Swapping with an empty vector releases the memory, which clear alone would not.
  std::vector<uint8_t>().swap(Page.Storage);
  Page.Data = nullptr;
}

// Size -1 means the whole data area and Size 0 reads only the page header. Raw skips deciphering.
// Short reads and decipher failures return false with LastError set; a Size beyond the page
// throws.
bool TPageFileManager::ReadPage(TPageBuffer& Page, int32_t PageNo, int32_t Size,
                                const AnsiString& Key, bool Raw) {
  LastError = 0;
  const AnsiString& k = KeyFor(Key);
  if (Size < 0) Size = PageDataSize();
  if (Size > PageDataSize())
    throw Exception("TPageFileManager.ReadPage - size exceeds the page, Size = " + IntToStr(Size));
  // Page 0 is the container header, never a page with a page header.
  if (PageNo < 1) {
    LastError = peShortHeaderRead;
    return false;
  }
  // With a null Data and a nonzero Size the plain path below is taken, and it throws.
  if ((Size == 0 || Page.Data != nullptr) && !PlainTransfers) {
    // Header and data in one transfer at the page's offset.
    const os::TReadSlice pieces[] = {{&Page.Header(), PageHeaderSize}, {Page.Data, Size}};
    // Only the header slice is passed when Size is 0.
    const int32_t got = FFile->ReadScatter(PageOffset(PageNo), pieces, Size > 0 ? 2 : 1);
    if (got < PageHeaderSize) {
      LastError = peShortHeaderRead;
      return false;
    }
    if (Size == 0) return true;
    // Example: with Size 4000, a transfer that returns the page header plus 3000 bytes fails here
    // with peShortDataRead.
    if (got - PageHeaderSize != Size) {
      LastError = peShortDataRead;
      return false;
    }
  } else {
    FFile->SetPosition(PageOffset(PageNo));
    if (FFile->Read(&Page.Header(), PageHeaderSize) != PageHeaderSize) {
      LastError = peShortHeaderRead;
      return false;
    }
    if (Size == 0) return true;
    if (Page.Data == nullptr) throw Exception("TPageFileManager.ReadPage - pData is nil.");
    if (FFile->Read(Page.Data, Size) != Size) {
      LastError = peShortDataRead;
      return false;
    }
  }
  // Deciphers in place using the EncryptionType stored in the page's own header, so a page written
  // plain reads back plain even when a key is given.
  if (!Raw && !DecodeBuffer(Page.Data, Size, k, Page.EncryptionType)) {
    LastError = peDecipher;
    return false;
  }
  return true;
}

// Enciphers Page.Data in place, so the caller's buffer holds ciphertext afterwards, and the check
// value is taken over those enciphered bytes.
bool TPageFileManager::WritePage(TPageBuffer& Page, int32_t PageNo, int32_t Size,
                                 const AnsiString& Key) {
  LastError = 0;
  // The cached plain bytes of this page would no longer match the disk, so the cache is dropped.
  if (PageNo == FLastRange.PageNo) FLastRange.PageNo = 0;
  const AnsiString& k = KeyFor(Key);
  if (Size < 0) Size = PageDataSize();
  if (Size > PageDataSize())
    throw Exception("TPageFileManager.WritePage - size exceeds the page, Size = " + IntToStr(Size));
  // Writing "page 0" would overwrite the container header.
  if (PageNo < 1) {
    LastError = peShortHeaderWrite;
    return false;
  }
  // Without data only the page header is written, and its CheckValue stays as the caller left it.
  const bool withData = Page.Data != nullptr && Size > 0;
  if (withData) {
    if (!EncodeBuffer(Page.Data, Size, k, Page.EncryptionType)) {
      LastError = peEncipher;
      return false;
    }
    Page.CheckValue = ComputeCheckValue(Page.Data, static_cast<uint32_t>(Size), Page.CheckKind);
  }
  if (!PlainTransfers) {
    // Header and data in one transfer at the page's offset.
    const os::TWriteSlice pieces[] = {{&Page.Header(), PageHeaderSize}, {Page.Data, Size}};
    const int32_t written = FFile->WriteGather(PageOffset(PageNo), pieces, withData ? 2 : 1);
    if (written < PageHeaderSize) {
      LastError = peShortHeaderWrite;
      return false;
    }
    if (withData && written - PageHeaderSize != Size) {
      LastError = peShortDataWrite;
      return false;
    }
    return true;
  }
  FFile->SetPosition(PageOffset(PageNo));
  if (FFile->Write(&Page.Header(), PageHeaderSize) != PageHeaderSize) {
    LastError = peShortHeaderWrite;
    return false;
  }
  if (withData && FFile->Write(Page.Data, Size) != Size) {
    LastError = peShortDataWrite;
    return false;
  }
  return true;
}

// Counts how many slots from Pages[0] have consecutive page numbers, up to Count and the byte cap.
// For example, pages 5, 6, 7, 9 give 3. Under PlainTransfers every run is a single page.
template <class Slot>
int32_t TPageFileManager::RunLength(const Slot* Pages, int32_t Count) const {
  if (Count <= 0) return 0;
  if (PlainTransfers) return 1;
  const int64_t pageBytes = Header.PageSize;
  // With 4096-byte pages the cap is 2^20 / 4096 = 256 pages. A page larger than MaxRunBytes still
  // gives runs of 1.
  const auto most = static_cast<int32_t>(std::max<int64_t>(1, MaxRunBytes / pageBytes));
  int32_t n = 1;
  // The INT32_MAX test keeps PageNo + 1 from overflowing.
  while (n < Count && n < most && Pages[n - 1].PageNo < INT32_MAX &&
         Pages[n].PageNo == Pages[n - 1].PageNo + 1)
    ++n;
  return n;
}

// Done is both input and output: moving starts at slot Done and adds the pages each run moved.
// Moving stops at a page number below 1, setting BadPageError, or after the first run that moved
// fewer pages than asked.
template <class Slot, class MoveRun>
void TPageFileManager::MoveRuns(const Slot* Pages, int32_t Count, int32_t BadPageError,
                                int32_t& Done, MoveRun Move) {
  while (Done < Count) {
    if (Pages[Done].PageNo < 1) {
      LastError = BadPageError;
      return;
    }
    const int32_t n = RunLength(Pages + Done, Count - Done);
    const int32_t moved = Move(Pages + Done, n);
    Done += moved;
    if (moved < n) return;
  }
}

int32_t TPageFileManager::ReadRun(const TPageIn* Pages, int32_t Count, const AnsiString& K,
                                  bool Raw) {
  const int32_t D = PageDataSize();
  // The pages copied back below carry the header as read, even on failure, so the caller sees what
  // came from disk.
  if (Count == 1 || PlainTransfers) {
    // The one-page transfer, through a buffer that points at the slot.
    TPageBuffer page;
    page.Header() = *Pages[0].Header;
    page.Data = Pages[0].Data;
    const bool ok = ReadPage(page, Pages[0].PageNo, D, K, Raw);
    *Pages[0].Header = page.Header();
    return ok ? 1 : 0;
  }
  std::vector<os::TReadSlice> pieces;
  pieces.reserve(static_cast<size_t>(Count) * 2);
  // Each page is a header slice followed by a data slice, matching the on-disk layout of
  // consecutive pages.
  for (int32_t i = 0; i < Count; ++i) {
    pieces.push_back({Pages[i].Header, PageHeaderSize});
    pieces.push_back({Pages[i].Data, D});
  }
  const int32_t got = FFile->ReadScatter(PageOffset(Pages[0].PageNo), pieces.data(),
                                         static_cast<int32_t>(pieces.size()));
  const int64_t pageBytes = int64_t{PageHeaderSize} + D;
  // Only whole pages count. Example: with pages of P bytes and got = 2.5 * P, whole is 2. The half
  // page left over is at least a page header, so LastError becomes peShortDataRead.
  const auto whole = static_cast<int32_t>(std::min<int64_t>(std::max(got, 0) / pageBytes, Count));
  for (int32_t i = 0; i < whole; ++i) {
    if (!Raw && !DecodeBuffer(Pages[i].Data, D, K, Pages[i].Header->EncryptionType)) {
      LastError = peDecipher;
      // Pages after the one that failed were read but are not counted, so the caller treats them
      // as not done.
      return i;
    }
  }
  if (whole < Count)
    LastError =
        std::max(got, 0) - whole * pageBytes < PageHeaderSize ? peShortHeaderRead : peShortDataRead;
  return whole;
}

// Enciphered pages are copied into FRunData and the copies are enciphered, so the caller's plain
// data stays unchanged, unlike WritePage. data[i] points at the bytes that page i will have on
// disk.
int32_t TPageFileManager::WriteRun(const TPageOut* Pages, int32_t Count, const AnsiString& K) {
  const int32_t D = PageDataSize();
  // The run ends before the first page that cannot be enciphered; the pages
  // before it are written. Enciphered pages go out from copies the cipher
  // writes, all of them enciphered side by side.
  int32_t ready = 0;
  int32_t failure = 0;
  bool unknownType = false;
  std::vector<const uint8_t*> data(static_cast<size_t>(Count));
  std::vector<const uint8_t*> plain;
  std::vector<uint8_t*> copies;
  std::vector<int32_t> enciphered;
  // FRunData only grows and is reused across calls; it holds one data area per slot.
  if (FRunData.size() < static_cast<size_t>(Count) * static_cast<size_t>(D))
    FRunData.resize(static_cast<size_t>(Count) * static_cast<size_t>(D));
  for (; ready < Count; ++ready) {
    const uint8_t type = Pages[ready].Header->EncryptionType;
    data[static_cast<size_t>(ready)] = Pages[ready].Data;
    if (type == etNone) continue;
    if (type != etRijndael) {
      unknownType = true;  // raised once the pages before it are out
      break;
    }
    // An enciphered page with an empty key ends the run with peEncipher; the pages before it are
    // still written.
    if (K.empty()) {
      failure = peEncipher;
      break;
    }
    uint8_t* copy = FRunData.data() + static_cast<size_t>(ready) * static_cast<size_t>(D);
    plain.push_back(Pages[ready].Data);
    copies.push_back(copy);
    enciphered.push_back(ready);
    data[static_cast<size_t>(ready)] = copy;
  }
  std::vector<uint32_t> xorChecks(enciphered.size());
  FPageCipher.EncryptPages(K, plain.data(), copies.data(), static_cast<int32_t>(plain.size()), D,
                           xorChecks.data());
  for (int32_t i = 0, next = 0; i < ready; ++i) {
    TPageHeader& header = *Pages[i].Header;
    // Enciphered indices are in ascending order, so next walks them alongside i to find each
    // page's check from the cipher.
    const bool fromCipher = next < static_cast<int32_t>(enciphered.size()) &&
                            enciphered[static_cast<size_t>(next)] == i;
    if (fromCipher && header.CheckKind == ckXorWords) {
      header.CheckValue = xorChecks[static_cast<size_t>(next)];
    } else {
      // For an enciphered page, data[i] is its enciphered copy, so the check covers the bytes that
      // reach the disk.
      header.CheckValue = ComputeCheckValue(data[static_cast<size_t>(i)], static_cast<uint32_t>(D),
                                            header.CheckKind);
    }
    if (fromCipher) ++next;
  }
  int32_t whole = 0;
  if (ready > 0) {
    const int64_t pageBytes = int64_t{PageHeaderSize} + D;
    if (PlainTransfers) {
      for (; whole < ready; ++whole) {
        FFile->SetPosition(PageOffset(Pages[whole].PageNo));
        if (FFile->Write(Pages[whole].Header, PageHeaderSize) != PageHeaderSize) {
          failure = peShortHeaderWrite;
          break;
        }
        if (FFile->Write(data[static_cast<size_t>(whole)], D) != D) {
          failure = peShortDataWrite;
          break;
        }
      }
    } else {
      std::vector<os::TWriteSlice> pieces;
      pieces.reserve(static_cast<size_t>(ready) * 2);
      for (int32_t i = 0; i < ready; ++i) {
        pieces.push_back({Pages[i].Header, PageHeaderSize});
        pieces.push_back({data[static_cast<size_t>(i)], D});
      }
      const int32_t written =
          std::max(FFile->WriteGather(PageOffset(Pages[0].PageNo), pieces.data(),
                                      static_cast<int32_t>(pieces.size())),
                   0);
      // Same whole-page count as reading: a part of a page that holds less than a page header is
      // reported as peShortHeaderWrite.
      whole = static_cast<int32_t>(std::min<int64_t>(written / pageBytes, ready));
      if (whole < ready)
        failure =
            written - whole * pageBytes < PageHeaderSize ? peShortHeaderWrite : peShortDataWrite;
    }
  }
  LastError = failure;
  // Thrown only after the pages before the unknown type are written and LastError is set.
  if (unknownType) throw Exception("TPageFileManager.EncodeBuffer - Unknown encryption type");
  return whole;
}

// Returns how many pages from the start were read; LastError tells why reading stopped early.
int32_t TPageFileManager::ReadPages(const TPageIn* Pages, int32_t Count, const AnsiString& Key,
                                    bool Raw) {
  LastError = 0;
  const AnsiString& k = KeyFor(Key);
  int32_t done = 0;
  MoveRuns(Pages, Count, peShortHeaderRead, done,
           [&](const TPageIn* Run, int32_t Length) { return ReadRun(Run, Length, k, Raw); });
  return done;
}

int32_t TPageFileManager::WritePages(const TPageOut* Pages, int32_t Count, const AnsiString& Key) {
  LastError = 0;
  // Any listed page that matches the cached one drops the cache before anything is written.
  for (int32_t i = 0; i < Count; ++i)
    if (Pages[i].PageNo == FLastRange.PageNo) FLastRange.PageNo = 0;
  const AnsiString& k = KeyFor(Key);
  int32_t done = 0;
  MoveRuns(Pages, Count, peShortHeaderWrite, done,
           [&](const TPageOut* Run, int32_t Length) { return WriteRun(Run, Length, k); });
  return done;
}

namespace {

// Where a page of a byte range over pages starts reading or writing, and how
// many bytes it takes.
struct TRangeStep {
  // Offset is where in the page's data area the step starts; Chunk is how many bytes it moves
  // there.
  int64_t Offset;
  int64_t Chunk;
  int64_t At;  // bytes of the range before it
  // Partial means the page is not covered whole, so writing it needs its other bytes first.
  bool Partial(int64_t D) const { return Offset > 0 || Chunk < D; }
};

// The steps of the pages a range of Count bytes from FirstOffset needs, at
// most PageCount of them: the first from FirstOffset, each as far as the
// page or the range goes.
std::vector<TRangeStep> RangeSteps(int32_t PageCount, int64_t FirstOffset, int64_t Count,
                                   int64_t D) {
  std::vector<TRangeStep> steps;
  // Example: with D = 1000, FirstOffset 300 and Count 2000 the steps are (300, 700, 0), (0, 1000,
  // 700) and (0, 300, 1700). With PageCount 2 only the first two are made, covering 1700 bytes. A
  // Count of 0 gives no steps.
  for (int64_t done = 0; static_cast<int32_t>(steps.size()) < PageCount && done < Count;) {
    const int64_t offset = steps.empty() ? FirstOffset : 0;
    const int64_t chunk = std::min(Count - done, D - offset);
    steps.push_back({offset, chunk, done});
    done += chunk;
  }
  return steps;
}

}  // namespace

// Returns the number of bytes copied into Out, always a prefix of the range. Scratch ends up
// holding the last page read, as page-by-page reading would leave it.
int64_t TPageFileManager::ReadRange(TPageBuffer& Scratch, const int32_t* PageNos, int32_t PageCount,
                                    int64_t Offset, void* Out, int64_t Count,
                                    const AnsiString& Key) {
  LastError = 0;
  const int64_t D = PageDataSize();
  auto* out = static_cast<uint8_t*>(Out);
  const std::vector<TRangeStep> steps = RangeSteps(PageCount, Offset, Count, D);
  const auto n = static_cast<int32_t>(steps.size());
  int32_t i = 0;
  if (!PlainTransfers && n > 1 && Scratch.Data != nullptr) {
    // Whole pages before the last are read straight into Out; the first page
    // when only part of it is wanted goes through a page of ours, the last
    // one through Scratch, which holds it afterwards as page by page.
    const TPageHeader before = Scratch.Header();
    FRunHeaders.resize(static_cast<size_t>(n));
    FFirstPage.resize(static_cast<size_t>(D));
    std::vector<TPageIn> slots(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) {
      const TRangeStep& step = steps[static_cast<size_t>(j)];
      TPageIn& slot = slots[static_cast<size_t>(j)];
      slot.PageNo = PageNos[j];
      slot.Header = &FRunHeaders[static_cast<size_t>(j)];
      if (j == n - 1) {
        slot.Header = &Scratch.Header();
        slot.Data = Scratch.Data;
      } else {
        // Only the first step can be partial before the last one, so the single FFirstPage buffer
        // is enough.
        slot.Data = step.Partial(D) ? FFirstPage.data() : out + step.At;
      }
    }
    const AnsiString& k = KeyFor(Key);
    int32_t whole = 0;
    try {
      MoveRuns(slots.data(), n, peShortHeaderRead, whole,
               [&](const TPageIn* Run, int32_t Length) { return ReadRun(Run, Length, k, false); });
    } catch (...) {
      // The page that raised is the one after those read whole.
      Scratch.Header() = whole > 0 ? *slots[static_cast<size_t>(whole) - 1].Header : before;
      throw;
    }
    for (int32_t j = 0; j < whole; ++j) {
      const TRangeStep& step = steps[static_cast<size_t>(j)];
      const uint8_t* from = slots[static_cast<size_t>(j)].Data;
      // Pages read straight into Out need no copy.
      if (from != out + step.At)
        std::memcpy(out + step.At, from + step.Offset, static_cast<size_t>(step.Chunk));
    }
    if (whole == n) return steps.back().At + steps.back().Chunk;
    // The page that could not be read is read again by the page-by-page
    // path below, from the record the pages before it left.
    Scratch.Header() = whole > 0 ? *slots[static_cast<size_t>(whole) - 1].Header : before;
    i = whole;
  }
  for (; i < n; ++i) {
    const TRangeStep& step = steps[static_cast<size_t>(i)];
    // Returns the bytes before this step, so a failure reports only what was actually copied.
    if (!ReadPage(Scratch, PageNos[i], -1, Key)) return step.At;
    std::memcpy(out + step.At, Scratch.Data + step.Offset, static_cast<size_t>(step.Chunk));
  }
  return n > 0 ? steps.back().At + steps.back().Chunk : 0;
}

// The data area is all zero and the encryption type is etNone, so nothing is enciphered; the
// remaining WritePage arguments keep their defaults.
bool TPageFileManager::WriteEmptyPage(int32_t PageNo, uint8_t PageType) {
  TPageBuffer page;
  AllocPageBuffer(page);
  page.PageType = PageType;
  return WritePage(page, PageNo);
}

// Read-modify-write of one page. A partly covered page is first loaded, or zeroed when Fresh since
// it has never held data, and then the chunk is laid over it. Because WritePage enciphers in
// place, Scratch.Data holds the on-disk bytes afterwards.
bool TPageFileManager::WriteRangePage(TPageBuffer& Scratch, int32_t PageNo, bool Fresh,
                                      int64_t Offset, const uint8_t* From, int64_t Chunk,
                                      const AnsiString& Key, uint8_t PageType,
                                      uint8_t EncryptionType) {
  const int64_t D = PageDataSize();
  if (Offset > 0 || Chunk < D) {
    // A fresh page gets the same record and zeros as reading back a page written empty, without
    // the transfer.
    if (Fresh) {
      // What reading a page written empty gives.
      Scratch.Header() = EmptyPageHeader(PageType);
      std::memset(Scratch.Data, 0, static_cast<size_t>(D));
    } else if (!ReadPage(Scratch, PageNo, -1, Key)) {
      return false;
    }
  }
  std::memcpy(Scratch.Data + Offset, From, static_cast<size_t>(Chunk));
  SetWriteFields(Scratch.Header(), PageType, EncryptionType);
  return WritePage(Scratch, PageNo, -1, Key);
}

int64_t TPageFileManager::WriteRange(TPageBuffer& Scratch, const int32_t* PageNos,
                                     int32_t PageCount, int32_t FreshFrom, int64_t Offset,
                                     const void* In, int64_t Count, const AnsiString& Key,
                                     uint8_t PageType, uint8_t EncryptionType) {
  LastError = 0;
  // The page the last range ended in, while nothing has been written yet.
  const int32_t keptPageNo =
      FLastRange.PageNo != 0 && FLastRange.Key == KeyFor(Key) ? FLastRange.PageNo : 0;
  // Dropped up front, so any failure leaves no cache behind.
  FLastRange.PageNo = 0;
  const int64_t D = PageDataSize();
  const auto* in = static_cast<const uint8_t*>(In);
  const std::vector<TRangeStep> steps = RangeSteps(PageCount, Offset, Count, D);
  const auto n = static_cast<int32_t>(steps.size());
  // Pages at index FreshFrom and beyond are new and are not read back. For example, -3 clamps to 0
  // and 10 with PageCount 4 clamps to 4.
  FreshFrom = std::clamp(FreshFrom, 0, std::max(PageCount, 0));
  int32_t whole = 0;  // pages written
  // The end of the last written step, i.e. the bytes of the range now on disk.
  auto doneBytes = [&]() { return whole > 0 ? steps[whole - 1].At + steps[whole - 1].Chunk : 0; };
  // Pages just added that were not filled are written empty, as they would
  // have been before they were used; the outcome of the range stays.
  auto writeUnfilledEmpty = [&]() {
    const int32_t error = LastError;
    // Errors here are swallowed and LastError is restored, so the range's own result stays what
    // the caller sees.
    for (int32_t j = std::max(FreshFrom, whole); j < PageCount; ++j) {
      try {
        WriteEmptyPage(PageNos[j], PageType);
      } catch (const std::exception&) {
      }
    }
    LastError = error;
  };

  // Page-by-page path: each page goes through WriteRangePage, reading or zeroing as needed.
  if (PlainTransfers || Scratch.Data == nullptr) {
    try {
      for (; whole < n; ++whole) {
        const TRangeStep& step = steps[static_cast<size_t>(whole)];
        if (!WriteRangePage(Scratch, PageNos[whole], whole >= FreshFrom, step.Offset, in + step.At,
                            step.Chunk, Key, PageType, EncryptionType))
          break;
      }
    } catch (...) {
      writeUnfilledEmpty();
      throw;
    }
    writeUnfilledEmpty();
    return doneBytes();
  }

  // The last page, when only part of it is written and it holds bytes
  // already, is read once the pages before it are written and goes out on
  // its own; every other page goes out in runs, whole pages straight from In.
  const bool tailAlone = n > 1 && steps.back().Partial(D) && n - 1 < FreshFrom;
  const int32_t runEnd = tailAlone ? n - 1 : n;
  FRunHeaders.resize(static_cast<size_t>(n));
  FFirstPage.resize(static_cast<size_t>(D));
  std::vector<TPageOut> slots(static_cast<size_t>(n));
  // record follows what Scratch's header would hold had the pages gone through WriteRangePage one
  // by one, so a failure can leave Scratch in that same state.
  TPageHeader record = Scratch.Header();  // what Scratch's record would be now
  int32_t prepared = 0;
  for (; prepared < runEnd; ++prepared) {
    const int32_t j = prepared;
    const TRangeStep& step = steps[static_cast<size_t>(j)];
    const uint8_t* data = in + step.At;
    if (step.Partial(D)) {
      // A partial first page with more pages after it uses FFirstPage; any other partial page uses
      // Scratch.Data.
      uint8_t* page = j == 0 && n > 1 ? FFirstPage.data() : Scratch.Data;
      if (j >= FreshFrom) {
        record = EmptyPageHeader(PageType);
        std::memset(page, 0, static_cast<size_t>(D));
      } else if (keptPageNo > 0 && PageNos[j] == keptPageNo) {
        // What reading it back gives, without the transfer.
        Scratch.Header() = FLastRange.Header;
        std::memcpy(Scratch.Data, FLastRange.Data.data(), static_cast<size_t>(D));
        record = Scratch.Header();
        if (page != Scratch.Data) std::memcpy(page, Scratch.Data, static_cast<size_t>(D));
      } else {
        Scratch.Header() = record;
        // A failed read leaves prepared short of runEnd, and none of the run is written.
        if (!ReadPage(Scratch, PageNos[j], -1, Key)) break;  // Scratch keeps what was read
        record = Scratch.Header();
        if (page != Scratch.Data) std::memcpy(page, Scratch.Data, static_cast<size_t>(D));
      }
      std::memcpy(page + step.Offset, in + step.At, static_cast<size_t>(step.Chunk));
      data = page;
    }
    // Every slot points into FRunHeaders, where WriteRun sets the check value.
    SetWriteFields(record, PageType, EncryptionType);
    FRunHeaders[static_cast<size_t>(j)] = record;
    slots[static_cast<size_t>(j)] = {PageNos[j], &FRunHeaders[static_cast<size_t>(j)], data};
  }
  // The record of a page that failed before its check value was set: its
  // own fields over the check value the page before it left.
  auto failedRecord = [&](int32_t j) {
    TPageHeader failed = FRunHeaders[static_cast<size_t>(j)];
    // A whole page's record was carried over from the page before it, so its check value is the
    // one WriteRun set there; a partial page keeps the value it was read with.
    if (j > 0 && !steps[static_cast<size_t>(j)].Partial(D))
      failed.CheckValue = FRunHeaders[static_cast<size_t>(j) - 1].CheckValue;
    return failed;
  };
  const AnsiString& k = KeyFor(Key);
  bool failed = prepared < runEnd;  // a read failed: LastError and Scratch say so
  try {
    if (!failed) {
      MoveRuns(slots.data(), prepared, peShortHeaderWrite, whole,
               [&](const TPageOut* Run, int32_t Length) { return WriteRun(Run, Length, k); });
      if (whole < prepared) {
        // A page that is no page, or one that could not be enciphered, failed
        // before its check value was set; a short transfer after it.
        const bool beforeCheck =
            slots[static_cast<size_t>(whole)].PageNo < 1 || LastError == peEncipher;
        Scratch.Header() =
            beforeCheck ? failedRecord(whole) : FRunHeaders[static_cast<size_t>(whole)];
        failed = true;
      }
    }
    // After a full run Scratch's header matches the last page written, as page-by-page writing
    // would leave it.
    if (!failed && whole > 0) Scratch.Header() = FRunHeaders[static_cast<size_t>(whole) - 1];
    if (!failed && tailAlone) {
      const TRangeStep& step = steps.back();
      if (WriteRangePage(Scratch, PageNos[n - 1], false, step.Offset, in + step.At, step.Chunk, Key,
                         PageType, EncryptionType))
        ++whole;
    }
  } catch (...) {
    // Scratch gets the record of the page after the last one written, as page-by-page writing
    // would leave it.
    if (whole < runEnd) Scratch.Header() = failedRecord(whole);
    writeUnfilledEmpty();
    throw;
  }
  writeUnfilledEmpty();
  // The last slot's data is plain: either the caller's bytes or a buffer that was never
  // enciphered, since WriteRun enciphers copies. It is kept only when every step went out in runs.
  if (!failed && !tailAlone && n > 0 && whole == n) {
    // The last page went out in a run from plain bytes that are still at
    // hand: keep them for a range that starts where this one ended.
    FLastRange.Data.resize(static_cast<size_t>(D));
    std::memcpy(FLastRange.Data.data(), slots[static_cast<size_t>(n) - 1].Data,
                static_cast<size_t>(D));
    FLastRange.Header = FRunHeaders[static_cast<size_t>(n) - 1];
    // An old key is wiped before being replaced; the same key is kept as is.
    if (FLastRange.Key != k) {
      SecureErase(FLastRange.Key);
      FLastRange.Key = k;
    }
    FLastRange.PageNo = PageNos[n - 1];
  }
  return doneBytes();
}

bool TPageFileManager::EncodeBuffer(void* Data, int32_t Size, const AnsiString& Key,
                                    uint8_t EncryptionType) {
  // Enciphers in place. An unknown type throws, while a cipher error returns false, which callers
  // report as peEncipher.
  if (EncryptionType == etNone) return true;
  if (EncryptionType != etRijndael)
    throw Exception("TPageFileManager.EncodeBuffer - Unknown encryption type");
  try {
    FPageCipher.Encrypt(Key, Data, Size);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TPageFileManager::DecodeBuffer(void* Data, int32_t Size, const AnsiString& Key,
                                    uint8_t EncryptionType) {
  if (EncryptionType == etNone) return true;
  // An unknown type returns false instead of throwing, so readers report it as peDecipher.
  if (EncryptionType != etRijndael) return false;
  try {
    FPageCipher.Decrypt(Key, Data, Size);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TPageFileManager::AddPages(int32_t Count) {
  if (Count == 0) return true;
  // Count 0 succeeds with nothing done; a negative count or one that would take PageCount past
  // INT32_MAX is refused.
  if (Count < 0 || int64_t{Header.PageCount} + Count > INT32_MAX) return false;
  // Example: PageCount 10, Count 5 and PageSize 4096 want 15 * 4096 = 61440 bytes.
  const int64_t wanted = (int64_t{Header.PageCount} + Count) * Header.PageSize;
  int64_t oldSize = -1;
  try {
    oldSize = FFile->GetSize();
    FFile->SetSize(wanted);
    // The size is read back because SetSize may end short without throwing.
    if (FFile->GetSize() == wanted) {
      Header.PageCount += Count;
      try {
        SaveHeader();
        return true;
      } catch (const std::exception&) {
        // The in-memory count is restored when the header cannot be saved, so it never claims
        // pages the disk header lacks.
        Header.PageCount -= Count;
      }
    }
  } catch (const std::exception&) {
  }
  // Give the store its old length back, so nothing of the failed step stays.
  try {
    // oldSize stays -1 when the first GetSize failed, and then no resize is tried.
    if (oldSize >= 0 && FFile->GetSize() != oldSize) FFile->SetSize(oldSize);
  } catch (const std::exception&) {
  }
  return false;
}

bool TPageFileManager::RenameFile(const AnsiString& NewName) {
  if (!FFile->RenameFile(NewName)) return false;
  // FileName changes only after the rename succeeds.
  FileName = NewName;
  return true;
}

bool TPageFileManager::DeleteFiles() {
  // The cache is dropped because the pages it mirrors are going away.
  FLastRange.PageNo = 0;
  return FFile->DeleteFiles();
}

void TPageFileManager::Flush() {
  FFile->Flush();
}

int64_t TPageFileManager::GetFreeSpace() {
  if (InMemory) {
    // The memory manager reports its free bytes as an unsigned 32-bit value.
    const uint64_t avail = os::SystemInfo().AvailablePhysicalMemory();
    return static_cast<int64_t>(avail > UINT32_MAX ? uint64_t{UINT32_MAX} : avail);
  }
  const int64_t free = os::FileSystem().VolumeFreeSpace(FileName);
  // A negative result from the volume query is reported as 0 free bytes.
  return free < 0 ? 0 : free;
}

}  // namespace zk
