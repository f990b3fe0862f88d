/*
 * Keeps three bitmaps in memory and uses them to hand out and take back container pages: PFS has
 * one bit per page, and GAM and SGAM have one bit per extent. The constructor loads them from
 * their map pages and counts free and mixed extents. GetPages tries the extent near NearPageNo,
 * then scans, then grows through AddExtents and AddPages. While it runs, SetBit logs old bytes so
 * that Restore can return to a Snap taken at the start, and TakeFromExtent writes into the dirty
 * arrays GetPages installs. SaveGAM and SavePFS write flagged map pages through SaveMapPage, which
 * skips pages whose bytes and header match the remembered disk copy. FreePages sets bits back,
 * saves, and shortens the file.
 */
#include "container/engine/FreeSpaceManager.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "container/crypto/CheckValue.h"
#include "container/engine/PageFileManager.h"
#include "container/storage/SFSHugeFile.h"
#include "platform/rtl/Exception.h"

namespace zk {

TFreeSpaceManager::TFreeSpaceManager(TPageFileManager& PageFile) : FPageFile(PageFile) {
  const TSFSFileHeader& h = FPageFile.Header;
  if (!TMapGeometry::Compute(h.PageSize, h.ExtentPageCount, FGeometry))
    throw Exception("TFreeSpaceManager.Create - invalid map geometry, ExtentPageCount = " +
                    IntToStr(h.ExtentPageCount));
  // Only whole extents count: PageCount 1000, FirstPageNo 8, ExtentPageCount 8 gives 992 / 8 = 124
  // extents, and a trailing partial extent is left out.
  FExtentCount = (h.PageCount - h.FirstPageNo) / h.ExtentPageCount;
  // A PageCount below FirstPageNo would give a negative count, so it is clamped to zero.
  if (FExtentCount < 0) FExtentCount = 0;
  // Widened to 64 bits so the product of page count and extents per page cannot overflow before
  // the comparison.
  if (int64_t{h.PFSPageCount} * FGeometry.ExtentsPerPFSPage < FExtentCount)
    throw Exception("TFreeSpaceManager.Create - PFSPageCount * FPageSize < FExtentCount!");
  if (int64_t{h.GAMPageCount} * FGeometry.ExtentsPerGAMPage < FExtentCount)
    throw Exception("TFreeSpaceManager.Create - GAMPageCount * FPageSize < FExtentCount!");
  // The counts below read both bitmaps, so both loads must come first.
  LoadPFS();
  LoadGAM();
  for (int32_t k = 0; k < FExtentCount; ++k) {
    if (GAMBit(k)) ++FFreeExtentCount;
    if (SGAMBit(k)) ++FMixedExtentCount;
  }
}

// Bit n is bit n % 8 (lowest first) of byte n / 8: n = 13 reads bit 5 of byte 1. An index past the
// map raises instead of reading out of bounds.
bool TFreeSpaceManager::GetBit(const std::vector<uint8_t>& Map, int64_t n) const {
  if (n < 0 || static_cast<uint64_t>(n / 8) >= Map.size())
    throw Exception("TFreeSpaceManager - map index out of range, index = " + IntToStr(n));
  return (Map[static_cast<size_t>(n / 8)] >> (n % 8)) & 1;
}

void TFreeSpaceManager::SetBit(std::vector<uint8_t>& Map, int64_t n, bool Value) {
  if (n < 0 || static_cast<uint64_t>(n / 8) >= Map.size())
    throw Exception("TFreeSpaceManager - map index out of range, index = " + IntToStr(n));
  const size_t at = static_cast<size_t>(n / 8);
  const uint8_t mask = static_cast<uint8_t>(1u << (n % 8));
  const uint8_t now =
      Value ? static_cast<uint8_t>(Map[at] | mask) : static_cast<uint8_t>(Map[at] & ~mask);
  // An unchanged byte gets no undo entry and no write.
  if (now == Map[at]) return;
  // Bytes that a failed GetPages would cut off again need no undo entry.
  if (FLogging) {
    // The map is identified by address: FPFS uses slot 0, FGAM slot 1, and any other map, in
    // practice FSGAM, slot 2.
    const size_t kept = &Map == &FPFS ? FLogSize[0] : (&Map == &FGAM ? FLogSize[1] : FLogSize[2]);
    // Entries are appended in order and Restore replays them backwards, so the first old value
    // logged for a byte is the one that survives.
    if (at < kept) FUndo.push_back({&Map, at, Map[at]});
  }
  Map[at] = now;
}

bool TFreeSpaceManager::PageIsFree(int32_t P) const {
  const int64_t n = int64_t{P} - FPageFile.Header.FirstPageNo;
  // Unlike PFSBit, an index the map does not cover answers false instead of raising.
  if (n < 0 || static_cast<uint64_t>(n / 8) >= FPFS.size()) return false;
  return PFSBit(n);
}

void TFreeSpaceManager::LoadPFS() {
  FPFSPageMap.Clear();
  FPFS.clear();
  const int32_t count = FPageFile.Header.PFSPageCount;
  if (count <= 0) return;
  TPageBuffer page;
  for (int32_t i = 0; i < count; ++i) {
    // Page i is read straight into slice i of FPFS, so slice i and entry i of FPFSPageMap describe
    // the same map page.
    const int64_t p = FGeometry.PFSPagePos(i);
    if (p < 1 || p >= FPageFile.Header.PageCount)
      throw Exception("TFreeSpaceManager.LoadPFS - can not load page, pageNo = " + IntToStr(p));
    FPFSPageMap.Add(static_cast<int32_t>(p));
    // The bitmap grows page by page, so a header that claims more pages than
    // the store holds fails on reading, not on allocating.
    const size_t at = FPFS.size();
    FPFS.resize(at + static_cast<size_t>(FGeometry.PFSBytes), 0);
    page.Data = FPFS.data() + at;
    if (!FPageFile.ReadPage(page, static_cast<int32_t>(p), FGeometry.PFSBytes))
      throw Exception("TFreeSpaceManager.LoadPFS - can not load page, pageNo = " + IntToStr(p));
    // The loaded header and bytes become the disk copy that SaveMapPage compares against.
    Remember(FStoredPFS, static_cast<size_t>(i), page.Header(), page.Data, FGeometry.PFSBytes);
  }
}

void TFreeSpaceManager::LoadGAM() {
  FGAMPageMap.Clear();
  FGAM.clear();
  FSGAM.clear();
  const int32_t count = FPageFile.Header.GAMPageCount;
  if (count <= 0) return;
  TPageBuffer page;
  for (int32_t j = 0; j < count; ++j) {
    const int64_t p = FGeometry.GAMPagePos(j);
    // Each GAM page at p is followed by its SGAM page at p + 1, so both positions must lie inside
    // the store.
    if (p < 2 || p + 1 >= FPageFile.Header.PageCount)
      throw Exception("TFreeSpaceManager.LoadGAM - can not load page, pageNo = " + IntToStr(p));
    FGAMPageMap.Add(static_cast<int32_t>(p));
    const size_t at = FGAM.size();
    FGAM.resize(at + static_cast<size_t>(FGeometry.GAMBytes), 0);
    // FGAM and FSGAM grow in step, so one offset addresses the same extents in both.
    FSGAM.resize(at + static_cast<size_t>(FGeometry.GAMBytes), 0);
    page.Data = FGAM.data() + at;
    if (!FPageFile.ReadPage(page, static_cast<int32_t>(p), FGeometry.GAMBytes))
      throw Exception("TFreeSpaceManager.LoadGAM - can not load page, pageNo = " + IntToStr(p));
    Remember(FStoredGAM, static_cast<size_t>(j), page.Header(), page.Data, FGeometry.GAMBytes);
    page.Data = FSGAM.data() + at;
    if (!FPageFile.ReadPage(page, static_cast<int32_t>(p + 1), FGeometry.GAMBytes))
      throw Exception("TFreeSpaceManager.LoadGAM - can not load SGAM page, pageNo = " +
                      IntToStr(p));
    Remember(FStoredSGAM, static_cast<size_t>(j), page.Header(), page.Data, FGeometry.GAMBytes);
  }
}

void TFreeSpaceManager::Remember(std::vector<TStoredPage>& Stored, size_t Index,
                                 const TPageHeader& Header, const uint8_t* Bytes, int32_t Size) {
  // Grows the list so that Index is valid; a new entry stays unknown until filled here.
  if (Stored.size() <= Index) Stored.resize(Index + 1);
  TStoredPage& s = Stored[Index];
  s.Header = Header;
  s.Bytes.assign(Bytes, Bytes + Size);
  s.Known = true;
}

bool TFreeSpaceManager::SaveMapPage(TPageBuffer& Page, int32_t PageNo, int32_t Size,
                                    std::vector<TStoredPage>& Stored, size_t Index) {
  if (Stored.size() <= Index) Stored.resize(Index + 1);
  TStoredPage& s = Stored[Index];
  // A write is skipped only when the disk copy is known, plain transfers are off, the page is
  // unencrypted, and the bytes match in size and content.
  if (s.Known && !TPageFileManager::PlainTransfers && Page.EncryptionType == etNone &&
      s.Bytes.size() == static_cast<size_t>(Size) &&
      std::memcmp(s.Bytes.data(), Page.Data, static_cast<size_t>(Size)) == 0) {
    // The same bytes: the check value (needed only now) and the header decide.
    TPageHeader out = Page.Header();
    out.CheckValue = ComputeCheckValue(Page.Data, static_cast<uint32_t>(Size), Page.CheckKind);
    // The whole header, including the new check value, must match the stored one as well.
    if (std::memcmp(&out, &s.Header, sizeof out) == 0) {
      // The buffer receives the same check value a write would have given it.
      Page.CheckValue = out.CheckValue;
      return true;
    }
  }
  // The record is dropped before writing, so a failed write leaves no entry claiming to know the
  // disk contents.
  s.Known = false;
  if (!FPageFile.WritePage(Page, PageNo, Size)) return false;
  Remember(Stored, Index, Page.Header(), Page.Data, Size);
  return true;
}

void TFreeSpaceManager::SavePFS(const TIntegerArray& Dirty) {
  // Dirty must hold exactly one flag per loaded PFS page.
  if (Dirty.ItemCount() != FPFSPageMap.ItemCount())
    throw Exception("TFreeSpaceManager.SavePFS - pages.ItemCount <> PFSPageMap.ItemCount!");
  TPageBuffer page;
  page.PageType = ptPFS;
  for (int32_t i = 0; i < Dirty.ItemCount(); ++i) {
    if (Dirty[i] != 1) continue;
    const int32_t p = FPFSPageMap[i];
    page.NextPageNo = -1;
    page.EncryptionType = etNone;
    page.CheckKind = 0;
    // The page points into FPFS rather than copying the bytes.
    page.Data = FPFS.data() + static_cast<size_t>(i) * FGeometry.PFSBytes;
    if (!SaveMapPage(page, p, FGeometry.PFSBytes, FStoredPFS, static_cast<size_t>(i)))
      throw Exception("TFreeSpaceManager.SavePFS - can not save page, pageNo = " + IntToStr(p));
  }
}

void TFreeSpaceManager::SaveGAM(const TIntegerArray& Dirty) {
  if (Dirty.ItemCount() != FGAMPageMap.ItemCount())
    throw Exception("TFreeSpaceManager.SaveGAM - pages.ItemCount <> GAMPageMap.ItemCount!");
  TPageBuffer page;
  for (int32_t j = 0; j < Dirty.ItemCount(); ++j) {
    if (Dirty[j] != 1) continue;
    const int32_t p = FGAMPageMap[j];
    const size_t at = static_cast<size_t>(j) * FGeometry.GAMBytes;
    page.NextPageNo = -1;
    page.EncryptionType = etNone;
    page.CheckKind = 0;
    page.PageType = ptGAM;
    page.Data = FGAM.data() + at;
    // One dirty flag covers the pair: the GAM page at p and the SGAM page at p + 1 are both
    // offered to SaveMapPage.
    if (!SaveMapPage(page, p, FGeometry.GAMBytes, FStoredGAM, static_cast<size_t>(j)))
      throw Exception("TFreeSpaceManager.SaveGAM - can not save page, pageNo = " + IntToStr(p));
    page.PageType = ptSGAM;
    page.Data = FSGAM.data() + at;
    if (!SaveMapPage(page, p + 1, FGeometry.GAMBytes, FStoredSGAM, static_cast<size_t>(j)))
      throw Exception("TFreeSpaceManager.SaveGAM - can not save SGAM page, pageNo = " +
                      IntToStr(p));
  }
}

void TFreeSpaceManager::Mark(TIntegerArray& Dirty, int64_t Index) {
  // An index beyond the dirty array is ignored.
  if (Index >= 0 && Index < Dirty.ItemCount()) Dirty[static_cast<int32_t>(Index)] = 1;
}

void TFreeSpaceManager::TakeFromExtent(int32_t k, int32_t Count, bool Uniform,
                                       TIntegerArray& Pages) {
  const int32_t e = FGeometry.ExtentPageCount;
  const int64_t s = int64_t{k} * e;
  const int32_t first = FPageFile.Header.FirstPageNo;
  // Map index n is page n + FirstPageNo. With e = 8 and k = 3, n runs from 24 to 31 and stops once
  // Pages holds Count entries.
  for (int64_t n = s; n < s + e && Pages.ItemCount() < Count; ++n) {
    if (!PFSBit(n)) continue;
    // Dereferences the dirty arrays GetPages installs, so this runs only inside GetPages.
    Mark(*FPFSDirty, k / FGeometry.ExtentsPerPFSPage);
    SetBit(FPFS, n, false);
    Pages.Add(static_cast<int32_t>(n + first));
    // The counters follow the bits exactly: a GAM bit that goes from 1 to 0
    // leaves the free extents, an SGAM bit that changes joins or leaves the
    // mixed ones.
    if (n == s) {
      if (GAMBit(k) && FFreeExtentCount > 0) --FFreeExtentCount;
      const bool mixed = !Uniform;
      if (mixed && !SGAMBit(k)) ++FMixedExtentCount;
      if (!mixed && SGAMBit(k) && FMixedExtentCount > 0) --FMixedExtentCount;
      SetBit(FGAM, k, false);
      SetBit(FSGAM, k, mixed);
      Mark(*FGAMDirty, k / FGeometry.ExtentsPerGAMPage);
    }
    // Taking the extent's last map index clears both bits, so the extent is no longer offered to
    // either kind of request.
    if (n == s + e - 1) {
      if (SGAMBit(k) && FMixedExtentCount > 0) --FMixedExtentCount;
      if (GAMBit(k) && FFreeExtentCount > 0) --FFreeExtentCount;
      SetBit(FGAM, k, false);
      SetBit(FSGAM, k, false);
      Mark(*FGAMDirty, k / FGeometry.ExtentsPerGAMPage);
    }
  }
}

void TFreeSpaceManager::Scan(int32_t& j, int32_t Count, bool Uniform, TIntegerArray& Pages) {
  // j is passed by reference, so a later Scan resumes where this one stopped.
  while (j < FExtentCount && Pages.ItemCount() < Count) {
    // Whole bytes of extents that are neither free nor (for a shared request)
    // mixed are passed over at once.
    if (j % 8 == 0 && j + 8 <= FExtentCount) {
      const size_t at = static_cast<size_t>(j / 8);
      // A uniform request looks only at GAM. For example, at j = 16 with FGAM[2] and FSGAM[2] both
      // 0, the scan jumps to 24.
      const uint8_t usable = static_cast<uint8_t>(FGAM[at] | (Uniform ? 0 : FSGAM[at]));
      if (usable == 0) {
        j += 8;
        continue;
      }
    }
    if (GAMBit(j) || (!Uniform && SGAMBit(j))) TakeFromExtent(j, Count, Uniform, Pages);
    ++j;
  }
}

TFreeSpaceManager::TSnapshot TFreeSpaceManager::Snap() const {
  // Only sizes and counts are captured; changed bytes inside the old sizes come back from FUndo.
  return {FPFS.size(),
          FGAM.size(),
          FSGAM.size(),
          FPFSPageMap.ItemCount(),
          FGAMPageMap.ItemCount(),
          FPageFile.Header.PFSPageCount,
          FPageFile.Header.GAMPageCount,
          FExtentCount,
          FFreeExtentCount,
          FMixedExtentCount};
}

void TFreeSpaceManager::Restore(const TSnapshot& S) {
  for (auto it = FUndo.rbegin(); it != FUndo.rend(); ++it) {
    // Bytes beyond the current size are passed over; the resizes below deal with grown maps.
    if (it->Byte < it->Map->size()) (*it->Map)[it->Byte] = it->Old;
  }
  FUndo.clear();
  // Truncation drops any bytes AddExtents appended during the failed call.
  FPFS.resize(S.PFSSize);
  FGAM.resize(S.GAMSize);
  FSGAM.resize(S.SGAMSize);
  FPFSPageMap.SetCount(S.PFSPages);
  FGAMPageMap.SetCount(S.GAMPages);
  // Map pages the failed call added were never written.
  if (FStoredPFS.size() > static_cast<size_t>(S.PFSPages))
    FStoredPFS.resize(static_cast<size_t>(S.PFSPages));
  if (FStoredGAM.size() > static_cast<size_t>(S.GAMPages)) {
    FStoredGAM.resize(static_cast<size_t>(S.GAMPages));
    FStoredSGAM.resize(static_cast<size_t>(S.GAMPages));
  }
  // The header map-page counts are in memory and were raised by AddExtents, so they are put back
  // too.
  FPageFile.Header.PFSPageCount = S.PFSPageCount;
  FPageFile.Header.GAMPageCount = S.GAMPageCount;
  FExtentCount = S.ExtentCount;
  FFreeExtentCount = S.FreeExtentCount;
  FMixedExtentCount = S.MixedExtentCount;
}

bool TFreeSpaceManager::GetPages(int32_t Count, int32_t NearPageNo, bool Uniform,
                                 TIntegerArray& Pages) {
  Pages.Clear();
  if (Count <= 0) return true;
  // With one extent per PFS page every extent carries a map page, so no
  // extent is ever wholly free: a uniform request could never be met (and
  // AddExtents would grow the maps without end). It is served as a shared one.
  if (FGeometry.ExtentsPerPFSPage < 2) Uniform = false;
  // One flag per existing map page, all cleared below; AddExtents appends a set flag for each map
  // page it creates.
  TIntegerArray pfsDirty(FPFSPageMap.ItemCount(), 1, 10);
  TIntegerArray gamDirty(FGAMPageMap.ItemCount(), 1, 10);
  for (int32_t& f : pfsDirty.Items()) f = 0;
  for (int32_t& f : gamDirty.Items()) f = 0;

  const TSnapshot before = Snap();
  FUndo.clear();
  FLogSize[0] = before.PFSSize;
  FLogSize[1] = before.GAMSize;
  FLogSize[2] = before.SGAMSize;
  // From here until logging is switched off, every bitmap change records an undo entry.
  FLogging = true;
  FPFSDirty = &pfsDirty;
  FGAMDirty = &gamDirty;
  bool grown = false;
  bool ok = true;
  try {
    const int32_t e = FGeometry.ExtentPageCount;
    // With FirstPageNo 8 and e = 8, NearPageNo 30 gives extent 2.
    const int64_t k = (int64_t{NearPageNo} - FPageFile.Header.FirstPageNo) / e;
    int32_t j = 0;
    if (k >= 0 && k < FExtentCount) {
      TakeFromExtent(static_cast<int32_t>(k), Count, Uniform, Pages);
      j = static_cast<int32_t>(k);
    }
    // The full scan runs only when the counters show a usable extent. Otherwise j stays at the
    // near extent, and the scan after growth starts there and reaches the new extents past the old
    // count.
    if ((Uniform && FFreeExtentCount > 0) ||
        (!Uniform && (FMixedExtentCount > 0 || FFreeExtentCount > 0))) {
      j = 0;
      Scan(j, Count, Uniform, Pages);
    }
    if (Pages.ItemCount() < Count) {
      const int32_t missing = Count - Pages.ItemCount();
      // A container holds at most 2^31 - 1 pages: refuse before extending maps.
      if (int64_t{FPageFile.Header.PageCount} + missing + 3 * int64_t{e} > INT32_MAX) {
        ok = false;
      } else {
        // AddExtents changes bitmaps with logging on, so its changes are undone with the rest.
        const int32_t added = AddExtents(missing, Uniform);
        if (added == 0)
          throw Exception("TFreeSpaceManager.GetPages - AddExtents does not append any extents.");
        const int64_t growBy = int64_t{e} * added;
        // Growth beyond 32 bits is refused rather than truncated.
        ok = growBy <= INT32_MAX && FPageFile.AddPages(static_cast<int32_t>(growBy));
        if (ok) {
          grown = true;
          Scan(j, Count, Uniform, Pages);
          if (Pages.ItemCount() < Count)
            throw Exception("TFreeSpaceManager.GetPages - AddExtents appends too small pages.");
        }
      }
    }
    if (ok) {
      int32_t m = 0;
      for (int32_t p : Pages.Items()) m = std::max(m, p);
      // Pages taken from an extent the store holds only in part can lie beyond the end. With
      // PageCount 100 and highest page 103, the store grows by 4.
      if (m > FPageFile.Header.PageCount - 1) {
        ok = FPageFile.AddPages(m - FPageFile.Header.PageCount + 1);
        grown = grown || ok;
      }
    }
    if (ok) {
      // Map pages are written only after every growth step has succeeded.
      SaveGAM(gamDirty);
      SavePFS(pfsDirty);
    }
  } catch (...) {
    // Before the store grew, memory goes back to what the disk holds. After
    // it grew, the header on disk already counts the new extents, so memory
    // keeps them too.
    if (!grown) {
      Restore(before);
      Pages.Clear();
    }
    FLogging = false;
    FUndo.clear();
    FPFSDirty = FGAMDirty = nullptr;
    throw;
  }
  // A refusal without an exception also rolls back, and nothing has been written because the saves
  // ran only when ok was true.
  if (!ok) {
    Restore(before);
    Pages.Clear();
  }
  // Logging stops and the dirty pointers are cleared, so SetBit and Mark act directly outside
  // GetPages.
  FLogging = false;
  FUndo.clear();
  FPFSDirty = FGAMDirty = nullptr;
  return ok;
}

int32_t TFreeSpaceManager::AddExtents(int32_t Needed, bool Uniform) {
  TIntegerArray scratchPFS(FPFSPageMap.ItemCount(), 1, 10);
  TIntegerArray scratchGAM(FGAMPageMap.ItemCount(), 1, 10);
  // Outside GetPages the flags go to local arrays that are never saved, so map pages changed there
  // are not written by this method.
  TIntegerArray* pfsDirty = FPFSDirty ? FPFSDirty : &scratchPFS;
  TIntegerArray* gamDirty = FGAMDirty ? FGAMDirty : &scratchGAM;
  TSFSFileHeader& h = FPageFile.Header;
  const int32_t e = FGeometry.ExtentPageCount;
  const int64_t x = FExtentCount;
  int64_t n = 0;
  int64_t gained = 0;

  // Brings extent k into existence with all of its pages free.
  auto freshPages = [&](int64_t k) {
    // Sets free only the bits not already free, and flags the PFS page only for those bits.
    for (int64_t i = k * e; i < (k + 1) * e; ++i) {
      if (!PFSBit(i)) {
        SetBit(FPFS, i, true);
        Mark(*pfsDirty, k / FGeometry.ExtentsPerPFSPage);
      }
    }
  };
  auto setExtent = [&](int64_t k, bool gam, bool sgam) {
    // A GAM page is flagged only when one of the extent's two bits actually changes.
    if (GAMBit(k) != gam || SGAMBit(k) != sgam) {
      SetBit(FGAM, k, gam);
      SetBit(FSGAM, k, sgam);
      Mark(*gamDirty, k / FGeometry.ExtentsPerGAMPage);
    }
  };

  while (gained < Needed) {
    const int64_t next = x + n;
    // For example, with 100 extents per PFS page and 2 PFS pages, extent 200 needs a new PFS page.
    const bool needPFS = next >= int64_t{FGeometry.ExtentsPerPFSPage} * h.PFSPageCount;
    const bool needGAM = next >= int64_t{FGeometry.ExtentsPerGAMPage} * h.GAMPageCount;
    if (!needPFS && !needGAM && next * e + h.FirstPageNo < h.PageCount) {
      // An extent the store already holds in part (a growth that stopped at
      // the highest page taken): its bits are the truth about its pages and
      // stay as they are; it offers the free pages they show.
      const bool gam = GAMBit(next);
      const bool sgam = SGAMBit(next);
      if (gam) ++FFreeExtentCount;
      if (sgam) ++FMixedExtentCount;
      if (gam || (sgam && !Uniform)) {
        // Counts only the free bits, and only when the extent is usable for this kind of request.
        for (int64_t i = next * e; i < (next + 1) * e; ++i) gained += PFSBit(i) ? 1 : 0;
      }
      ++n;
      continue;
    }
    if (!needPFS && !needGAM) {
      freshPages(next);
      setExtent(next, true, false);
      // A fresh extent is wholly free, so it offers all e pages to either kind of request.
      ++FFreeExtentCount;
      gained += e;
      ++n;
      continue;
    }
    const int64_t first = next * e;  // map index of the extent's first page
    ++h.PFSPageCount;
    // New map bytes start all free in PFS and GAM and not mixed in SGAM; the bits for the new
    // extents are then set explicitly.
    FPFS.resize(FPFS.size() + static_cast<size_t>(FGeometry.PFSBytes), 0xFF);
    FPFSPageMap.Add(static_cast<int32_t>(first + h.FirstPageNo));
    pfsDirty->Add(1);
    int32_t f = 1;
    if (needGAM) {
      ++h.GAMPageCount;
      FGAM.resize(FGAM.size() + static_cast<size_t>(FGeometry.GAMBytes), 0xFF);
      FSGAM.resize(FSGAM.size() + static_cast<size_t>(FGeometry.GAMBytes), 0x00);
      // The GAM page goes right after the PFS page, and its SGAM page follows at the next page, so
      // f counts 3 map pages.
      FGAMPageMap.Add(static_cast<int32_t>(first + 1 + h.FirstPageNo));
      gamDirty->Add(1);
      f = 3;
    }
    // Extents covered by the map pages: f = 3 and e = 8 give g = 1, while f = 3 and e = 2 give g =
    // 2.
    const int32_t g = (f + e - 1) / e;
    for (int32_t t = 0; t < g; ++t) freshPages(next + t);
    for (int32_t i = 0; i < f; ++i) SetBit(FPFS, first + i, false);
    for (int32_t t = 0; t + 1 < g; ++t) setExtent(next + t, false, false);
    // A partly covered last extent becomes mixed and offers its rest only to shared requests: with
    // f = 3 and e = 8 that is 5 pages.
    if (f % e != 0) {
      setExtent(next + g - 1, false, true);
      ++FMixedExtentCount;
      if (!Uniform) gained += e - f % e;
    } else {
      setExtent(next + g - 1, false, false);
    }
    n += g;
  }
  // The count includes extents the store already held in part as well as fresh ones.
  FExtentCount = static_cast<int32_t>(x + n);
  return static_cast<int32_t>(n);
}

// The map indexes of the pages the store holds: up to PageCount, which may
// end inside an extent.
int64_t TFreeSpaceManager::StoredPageLimit() const {
  const int64_t first = FPageFile.Header.FirstPageNo;
  // With PageCount 100, FirstPageNo 8 and 10 PFS bytes, the limit is min(92, 80) = 80; it is
  // clamped so that it never goes below zero.
  const int64_t limit =
      std::min<int64_t>(FPageFile.Header.PageCount - first, static_cast<int64_t>(FPFS.size()) * 8);
  return std::max<int64_t>(limit, 0);
}

int32_t TFreeSpaceManager::HighestPageInUse() const {
  const int64_t first = FPageFile.Header.FirstPageNo;
  const int64_t limit = StoredPageLimit();
  for (int64_t n = limit - 1; n >= 0; --n) {
    // At the top bit of a byte whose bits are all free, the whole byte is skipped: n = 87 with
    // byte 10 equal to 0xFF jumps to 80, and the loop then continues at 79.
    if (n % 8 == 7 && FPFS[static_cast<size_t>(n / 8)] == 0xFF) {
      n -= 7;
      continue;
    }
    if (!PFSBit(n)) return static_cast<int32_t>(n + first);
  }
  return 0;
}

void TFreeSpaceManager::FreePages(TIntegerArray& Pages) {
  // Descending order keeps each extent's pages next to each other and lets t walk down a freed run
  // at the top.
  Pages.Sort(false);
  const int32_t e = FGeometry.ExtentPageCount;
  const int64_t first = FPageFile.Header.FirstPageNo;
  const int64_t limit = StoredPageLimit();
  const int64_t gamBits = static_cast<int64_t>(std::min(FGAM.size(), FSGAM.size())) * 8;
  const int32_t a = HighestPageInUse();
  // t is the last page to keep. Freeing 50 and then 49 with a = 50 moves t to 49 and then to 48.
  int64_t t = a;

  TIntegerArray pfsDirty(FPFSPageMap.ItemCount(), 1, 10);
  TIntegerArray gamDirty(FGAMPageMap.ItemCount(), 1, 10);
  for (int32_t& f : pfsDirty.Items()) f = 0;
  for (int32_t& f : gamDirty.Items()) f = 0;
  std::vector<int32_t> touched;
  bool any = false;
  for (int32_t p : Pages.Items()) {
    const int64_t n = p - first;
    // Only managed pages that are in use are given back: never a map page,
    // a page outside the extents or one that is already free.
    if (n < 0 || n >= limit || n / e >= gamBits || FGeometry.IsMapPage(p) || PFSBit(n)) continue;
    if (p >= t) t = int64_t{p} - 1;
    SetBit(FPFS, n, true);
    const int32_t k = static_cast<int32_t>(n / e);
    Mark(pfsDirty, k / FGeometry.ExtentsPerPFSPage);
    // Because of the descending order, each extent is pushed only once.
    if (touched.empty() || touched.back() != k) touched.push_back(k);
    any = true;
  }
  // When nothing was freed, nothing is written or shortened.
  if (!any) return;
  for (int32_t k : touched) {
    bool allFree = true;
    // An extent whose pages are now all free becomes free in GAM and stops being mixed.
    for (int64_t n = int64_t{k} * e; n < int64_t{k} * e + e && allFree; ++n) allFree = PFSBit(n);
    if (!allFree) continue;
    // The counters cover the extents that exist; one the store holds only in
    // part is counted when it is added.
    if (k < FExtentCount) {
      if (SGAMBit(k) && FMixedExtentCount > 0) --FMixedExtentCount;
      if (!GAMBit(k)) ++FFreeExtentCount;
    }
    SetBit(FGAM, k, true);
    SetBit(FSGAM, k, false);
    Mark(gamDirty, k / FGeometry.ExtentsPerGAMPage);
  }
  // The map pages are written before the file is shortened.
  SaveGAM(gamDirty);
  SavePFS(pfsDirty);
  if (t < a) {
    // Cut the freed run at the top off the store; PageCount stays, and the
    // pages past the new end are free and come back when written.
    const int64_t newSize = (t + 1) * FPageFile.Header.PageSize;
    try {
      // The store is only ever shortened here, never lengthened, and only std::exception failures
      // are caught.
      if (FPageFile.HugeFile().GetSize() > newSize) FPageFile.HugeFile().SetSize(newSize);
    } catch (const std::exception&) {
      // A store that cannot be shortened keeps its free pages.
    }
  }
}

}  // namespace zk
