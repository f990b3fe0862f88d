// TPageFileManager turns a container's byte store (the multi-part file, which
// it owns) into an array of fixed-size pages. It owns the container header
// (TSFSFileHeader at offset 0), creates a new container or opens an existing
// one, reads and writes pages with their 32-byte TPageHeader (one at a time,
// or runs of pages that follow each other on disk in one transfer), enciphers
// page data with the master key or a caller's key, grows the store by whole
// pages and reports the free space left for it. The free-space maps, the
// directory and the file page maps store all of their bytes through it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "container/crypto/PageCipher.h"
#include "container/engine/FileHeader.h"
#include "container/engine/MapGeometry.h"
#include "platform/rtl/AnsiString.h"

namespace zk {

class TSFSHugeFile;

// Mode word: 0xFFFF creates a new container; (Mode and 3) = 0 is read only;
// bit 0x10 is exclusive.
inline constexpr uint16_t fmCreateNew = 0xFFFF;

// A page of ReadPages: where its header and its PageDataSize data bytes go.
struct TPageIn {
  int32_t PageNo;
  TPageHeader* Header;
  uint8_t* Data;
};
// A page of WritePages: its header (CheckValue is set there) and its
// PageDataSize data bytes, which are left as they are (enciphered data goes
// out from a copy).
struct TPageOut {
  int32_t PageNo;
  TPageHeader* Header;
  const uint8_t* Data;
};

// LastError codes of the page transfers.
inline constexpr int32_t peShortHeaderRead = -7;
inline constexpr int32_t peShortHeaderWrite = -8;
inline constexpr int32_t peShortDataRead = -9;
inline constexpr int32_t peShortDataWrite = -10;
inline constexpr int32_t peDecipher = -12;
inline constexpr int32_t peEncipher = -13;
// No page could be allocated (the free-space maps and their users).
inline constexpr int32_t peNoSpace = -17;

class TPageFileManager {
 public:
  // Creates a new container (Mode 0xFFFF) or opens an existing one. PartSize
  // is the part size of a new multi-part file (-1 for the volume's rule).
  // Raises with the system's messages when the arguments or the file are bad.
  TPageFileManager(const AnsiString& FileName, uint16_t Mode, const AnsiString& Password,
                   const AnsiString& Question, const AnsiString& Answer, bool InMemory,
                   int32_t PageSize, int32_t ExtentPageCount, int64_t PartSize);
  ~TPageFileManager();
  TPageFileManager(const TPageFileManager&) = delete;
  TPageFileManager& operator=(const TPageFileManager&) = delete;

  int64_t PageOffset(int32_t PageNo) const { return int64_t{PageNo} * Header.PageSize; }
  int32_t PageDataSize() const { return Header.PageSize - PageHeaderSize; }

  // Reads the 438 header bytes at Offset into Header (a short read raises) and
  // tells whether its magic and check value are right. Header keeps what was
  // read either way.
  bool CheckHeader(int64_t Offset);
  // CheckHeader(0), and the header's geometry and counts must describe a
  // container this engine can walk safely; otherwise raises
  // "TSingleFileSystem.LoadHeader - Invalid SFS file, header is corrupted.".
  void LoadHeader();
  // Recomputes the check value and writes the header (nothing when ReadOnly,
  // nor when the disk is known to hold these very bytes already).
  void SaveHeader();
  // True when Header's fields hold for this engine (see LoadHeader).
  static bool HeaderIsSound(const TSFSFileHeader& Header);

  // Header fields -1, 0, 0 and a zero-filled Data of PageDataSize bytes.
  void AllocPageBuffer(TPageBuffer& Page) const;
  void FreePageBuffer(TPageBuffer& Page) const;

  // Size: data bytes (-1 = PageDataSize, 0 = the header alone). An empty Key
  // means MasterKey. Raw skips deciphering. False with LastError -7, -9, -12.
  bool ReadPage(TPageBuffer& Page, int32_t PageNo, int32_t Size = -1,
                const AnsiString& Key = AnsiString(), bool Raw = false);
  // Enciphers Page.Data IN PLACE (it holds ciphertext afterwards), sets the
  // check value and writes header and data. False with LastError -8, -10, -13.
  bool WritePage(TPageBuffer& Page, int32_t PageNo, int32_t Size = -1,
                 const AnsiString& Key = AnsiString());

  // Whole pages (header and PageDataSize data bytes each), in order, as
  // ReadPage and WritePage move them one by one: pages that follow each
  // other on disk move in one transfer (up to a megabyte), each with its own
  // header, check value and encryption. The result is the number of pages
  // moved whole; at the first that was not, LastError is set as ReadPage or
  // WritePage would set it for that page and the rest are not moved.
  int32_t ReadPages(const TPageIn* Pages, int32_t Count, const AnsiString& Key = AnsiString(),
                    bool Raw = false);
  int32_t WritePages(const TPageOut* Pages, int32_t Count, const AnsiString& Key = AnsiString());

  // Count bytes of the data of a list of pages taken as one run of
  // PageDataSize bytes each, from byte Offset of the first page: the bytes
  // and the state of Scratch (the caller's page buffer; its header serves as
  // the record of every page written) come out as reading, or reading,
  // merging and writing, page by page through Scratch leaves them, in fewer
  // transfers. The result is the bytes moved; a page that cannot be moved
  // ends the run with LastError set (0 when all moved).
  int64_t ReadRange(TPageBuffer& Scratch, const int32_t* PageNos, int32_t PageCount, int64_t Offset,
                    void* Out, int64_t Count, const AnsiString& Key);
  // Every page written gets NextPageNo -1, PageType, CheckKind 0 and
  // EncryptionType. Pages from index FreshFrom on hold nothing yet (pages
  // just added to a file): they count as pages of PageType written empty,
  // so none is read before it is filled, and those the run could not write
  // are written empty at the end, as they would have been before it.
  int64_t WriteRange(TPageBuffer& Scratch, const int32_t* PageNos, int32_t PageCount,
                     int32_t FreshFrom, int64_t Offset, const void* In, int64_t Count,
                     const AnsiString& Key, uint8_t PageType, uint8_t EncryptionType);

  // Type 0 leaves the bytes, type 1 enciphers/deciphers them in place with a
  // Rijndael cipher made from Key (its schedule kept for the next pages of
  // the same key text). EncodeBuffer raises for any other type; DecodeBuffer
  // returns false.
  bool EncodeBuffer(void* Data, int32_t Size, const AnsiString& Key, uint8_t EncryptionType);
  bool DecodeBuffer(void* Data, int32_t Size, const AnsiString& Key, uint8_t EncryptionType);

  // Grows the store to PageCount + Count pages and saves the header. Never
  // raises; on failure PageCount, the header and the store size stay as they
  // were.
  bool AddPages(int32_t Count);

  bool RenameFile(const AnsiString& NewName);
  bool DeleteFiles();
  void Flush();

  // Bytes left for the container: free memory for an in-memory container,
  // else the space available on the volume that holds FileName (0 when the
  // volume cannot be asked).
  int64_t GetFreeSpace();

  // The multi-part file underneath (for the repair path and for tests). The
  // caller may change the header bytes there, so what they are is no longer
  // taken as known.
  TSFSHugeFile& HugeFile() {
    FHeaderOnDiskKnown = false;
    FLastRange.PageNo = 0;
    return *FFile;
  }

  AnsiString FileName;
  bool InMemory = false;
  TSFSFileHeader Header{};
  bool ReadOnly = false;
  bool Exclusive = false;
  AnsiString MasterKey;
  int32_t LastError = 0;

  // True: every page moves the plain way, one page at a time with its
  // header and its data in two transfers, every page added to a file is
  // written empty before it is filled, and map, directory and header bytes
  // are written whether they changed or not. The reference the faster
  // transfers are tested against (the bytes on disk are the same).
  static inline bool PlainTransfers = false;

  // The smallest page size a container may be made or opened with: one
  // 512-byte directory record plus a page header. The repair path lowers it
  // for a while to rebuild containers with smaller pages.
  static inline int32_t MinPageSize = 544;

 private:
  void CheckArguments(int32_t PageSize, int32_t ExtentPageCount) const;
  // Steps 5 to 8 of creating: the new header, the password block, the key.
  void InitNewContainer(int32_t PageSize, int32_t ExtentPageCount, const AnsiString& Password,
                        const AnsiString& Question, const AnsiString& Answer);
  const AnsiString& KeyFor(const AnsiString& Key) const { return Key.empty() ? MasterKey : Key; }
  // How many pages from Pages[0] on follow each other on disk and fit one
  // transfer (1 on the plain path).
  template <class Slot>
  int32_t RunLength(const Slot* Pages, int32_t Count) const;
  // One run of pages that follow each other on disk (RunLength), moved in
  // one transfer; results as ReadPages and WritePages.
  int32_t ReadRun(const TPageIn* Pages, int32_t Count, const AnsiString& K, bool Raw);
  // Pages from index Done on, run by run through Move(first, count), which
  // returns the pages it moved whole; Done counts them as they go, so a
  // caller that catches what a run raised knows the pages before it. Stops
  // at a page number below 1 (LastError = BadPageError) or after a run not
  // moved whole.
  template <class Slot, class MoveRun>
  void MoveRuns(const Slot* Pages, int32_t Count, int32_t BadPageError, int32_t& Done,
                MoveRun Move);
  int32_t WriteRun(const TPageOut* Pages, int32_t Count, const AnsiString& K);
  // Writes an empty page of PageType (zero data, no encryption).
  bool WriteEmptyPage(int32_t PageNo, uint8_t PageType);
  // One page of WriteRange the plain way: read through Scratch when only
  // part of it is written (an empty page when Fresh), merged, written.
  bool WriteRangePage(TPageBuffer& Scratch, int32_t PageNo, bool Fresh, int64_t Offset,
                      const uint8_t* From, int64_t Chunk, const AnsiString& Key, uint8_t PageType,
                      uint8_t EncryptionType);

  std::unique_ptr<TSFSHugeFile> FFile;
  // The header bytes on disk, as last read or written.
  bool FHeaderOnDiskKnown = false;
  TSFSFileHeader FHeaderOnDisk{};
  // The key schedules of the last key texts, wiped with the manager.
  TPageCipher FPageCipher;
  // Scratch of the multi-page transfers: page headers, enciphered copies of
  // page data, the first page of a range.
  std::vector<TPageHeader> FRunHeaders;
  std::vector<uint8_t> FRunData;
  std::vector<uint8_t> FFirstPage;
  // The last page of the last range written, as reading it back under Key
  // gives it (its header and its deciphered data): the next range, which
  // usually starts inside it, takes it from here instead of reading it
  // again. PageNo 0 when none is kept; a write of that page forgets it, and
  // so does handing out the file underneath. Key is wiped with the manager.
  struct TLastRangePage {
    int32_t PageNo = 0;
    AnsiString Key;
    TPageHeader Header{};
    std::vector<uint8_t> Data;
  } FLastRange;
};

// Sets TPageFileManager::PlainTransfers for its lifetime (tests, benchmarks).
class TPlainTransfers {
 public:
  explicit TPlainTransfers(bool Plain = true) : FOld(TPageFileManager::PlainTransfers) {
    TPageFileManager::PlainTransfers = Plain;
  }
  ~TPlainTransfers() { TPageFileManager::PlainTransfers = FOld; }
  TPlainTransfers(const TPlainTransfers&) = delete;
  TPlainTransfers& operator=(const TPlainTransfers&) = delete;

 private:
  bool FOld;
};

// Name part of a path (after the last \ or /), stepping by GBK character.
AnsiString ExtractFileNamePart(const AnsiString& Path);

}  // namespace zk
