/*
 * Keeps the container's directory: fixed-size records held in memory by TDIRArray and stored in a
 * chain of directory pages. TDIRArray keeps two sorted index lists over the live records, one by
 * name then parent then item number and one by parent then item number, plus the set of deleted
 * slots and the table of open searches. TDIRManager builds the array from the page chain when it
 * is constructed. For each change it updates the record in memory first, then rewrites the one
 * page that holds it, and puts the old record back if that write fails. It also caches each page's
 * header and plain bytes, so a page whose records have not changed is not written again. Paths are
 * resolved by FindPath from the current folder, with '\\' or '/' as separators and byte positions
 * stepped one whole character at a time.
 */
#include "container/engine/DIRManager.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "container/crypto/CheckValue.h"
#include "container/crypto/PasswordBlock.h"
#include "container/engine/FreeSpaceManager.h"
#include "container/engine/PageFileManager.h"
#include "container/engine/SFSStrFunc.h"
#include "platform/os/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SecureMemory.h"

namespace zk {

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Only a lone separator names the root; "\\\\" or "\\." do not.
bool IsRootPath(const AnsiString& Path) {
  return Path == "\\" || Path == "/";
}

// Index of the last character's first byte (GBK stepping); npos when empty.
size_t LastCharStart(const AnsiString& Text) {
  // Steps with CharNext so that the result is always the start of a character, never a trail byte.
  // For example, "ab\\" gives 2.
  size_t last = AnsiString::npos;
  for (size_t i = 0; i < Text.size(); i = CharNext(Text, i)) last = i;
  return last;
}

// A single trailing separator is not part of a new item's name.
AnsiString StripTrailingSeparator(const AnsiString& Path) {
  // Texts shorter than two bytes stay as they are, so a lone "\\" still names the root.
  if (Path.size() < 2) return Path;
  const size_t last = LastCharStart(Path);
  // The check last == size - 1 makes sure the final character is one byte long. A double-byte
  // character whose trail byte equals '\\' is kept. Only one separator is removed: "a\\\\" becomes
  // "a\\".
  if (last == Path.size() - 1 && IsSeparator(Path[last])) return Path.substr(0, last);
  return Path;
}

bool ContainsSeparator(const AnsiString& Text) {
  // Only character starts are tested, so a trail byte that happens to equal '\\' or '/' is not
  // taken for a separator.
  for (size_t i = 0; i < Text.size(); i = CharNext(Text, i))
    if (IsSeparator(Text[i])) return true;
  return false;
}

// The name as records hold it: at most 259 bytes, never ending inside a
// double-byte character.
AnsiString CutName(std::string_view Name) {
  if (Name.size() <= static_cast<size_t>(MaxDIRNameLength)) return AnsiString(Name);
  size_t end = 0;
  // Keeps end at the last character boundary that fits within MaxDIRNameLength. If a two-byte
  // character starts at MaxDIRNameLength - 1, its next start lies past the limit, so the whole
  // character is dropped and the name comes out one byte shorter than the limit.
  for (size_t i = 0; i < Name.size();) {
    const size_t next = CharNext(Name, i);
    if (next > static_cast<size_t>(MaxDIRNameLength)) break;
    end = next;
    i = next;
  }
  return AnsiString(Name.substr(0, end));
}

// Case folding covers ASCII letters only. Both bytes must be letters, so '@' (0x40) never equals
// '`' (0x60), even though those two bytes differ by 32.
bool FoldEqual(unsigned char a, unsigned char b, bool IgnoreCase) {
  if (a == b) return true;
  if (!IgnoreCase) return false;
  auto lower = [](unsigned char c) -> unsigned char {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
  };
  const bool letterA = (a >= 'A' && a <= 'Z') || (a >= 'a' && a <= 'z');
  const bool letterB = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
  return letterA && letterB && lower(a) == lower(b);
}

}  // namespace

// ---------------------------------------------------------------------------
// Records, names and times

TDIRItem EmptyDIRItem() {
  TDIRItem item;
  // memset zeroes the padding as well as the fields, so whole records can be compared and written
  // byte for byte.
  std::memset(&item, 0, sizeof(item));
  return item;
}

void SetItemName(TDIRItem& Item, const AnsiString& Name) {
  // Clearing the whole buffer first leaves no bytes of an older, longer name behind the
  // terminator. UpdateItem's memcmp over MaxDIRNameLength bytes depends on that.
  std::memset(Item.FileName, 0, sizeof(Item.FileName));
  const AnsiString cut = CutName(Name);
  std::memcpy(Item.FileName, cut.data(), cut.size());
}

AnsiString ItemName(const TDIRItem& Item) {
  // strnlen stops at MaxDIRNameLength, so a record from disk without a terminator still gives a
  // bounded name.
  return AnsiString(Item.FileName, strnlen(Item.FileName, MaxDIRNameLength));
}

// Rounds the current time down to an even second and zero milliseconds, working in local time,
// then converts back to UTC. A stored time then matches the two-second step that
// FileTimeToLocalDosDateTime packs.
int64_t DIRNow() {
  os::IClock& clock = os::Clock();
  const int64_t local = clock.UtcToLocalFileTime(clock.UtcNowFileTime());
  os::TSystemTime st = os::FileTimeToSystemTime(local);
  st.Second = static_cast<uint16_t>(st.Second & ~1u);
  st.Milliseconds = 0;
  return clock.LocalToUtcFileTime(os::SystemTimeToFileTime(st));
}

// Date in the high 16 bits (year - 1980 in bits 9 to 15, month in 5 to 8, day in 0 to 4), time in
// the low 16 bits (hour in 11 to 15, minute in 5 to 10, seconds / 2 in 0 to 4). For example,
// 13:45:31 packs as (13 << 11) | (45 << 5) | 15 = 28079.
int32_t FileTimeToLocalDosDateTime(int64_t UtcFileTime) {
  // A DOS date holds 1980 to 2107; a time outside (with a day's margin for
  // the time zone) is not converted at all, whatever a record holds.
  static const int64_t earliest = os::SystemTimeToFileTime(os::TSystemTime{1979, 12, 0, 30});
  static const int64_t latest = os::SystemTimeToFileTime(os::TSystemTime{2108, 1, 0, 2});
  if (UtcFileTime < earliest || UtcFileTime > latest) return 0;
  const os::TSystemTime st = os::FileTimeToSystemTime(os::Clock().UtcToLocalFileTime(UtcFileTime));
  // The local year is checked again, because the day's margin above can still convert to 1979 or
  // 2108 in some time zones.
  if (st.Year < 1980 || st.Year > 2107) return 0;
  const uint32_t date = (static_cast<uint32_t>(st.Year - 1980) << 9) |
                        (static_cast<uint32_t>(st.Month) << 5) | st.Day;
  const uint32_t time = (static_cast<uint32_t>(st.Hour) << 11) |
                        (static_cast<uint32_t>(st.Minute) << 5) | (st.Second / 2u);
  return static_cast<int32_t>((date << 16) | time);
}

// ---------------------------------------------------------------------------
// Path helpers

bool SplitPath(const AnsiString& Path, AnsiString& Folder, AnsiString& Name) {
  // The split is at the last separator before the last character, so a trailing separator never
  // makes an empty name. Examples: "\\a\\b\\" gives "\\a" and "b"; "\\x" gives "\\" and "x"; "x",
  // "a\\" and "\\" give false, and then Folder and Name are left unchanged.
  const size_t last = LastCharStart(Path);
  if (last == AnsiString::npos) return false;
  size_t sep = AnsiString::npos;
  for (size_t i = 0; i < last; i = CharNext(Path, i))
    if (IsSeparator(Path[i])) sep = i;
  if (sep == AnsiString::npos) return false;
  Folder = sep == 0 ? AnsiString("\\") : Path.substr(0, sep);
  Name = Path.substr(sep + 1);
  if (last == Path.size() - 1 && IsSeparator(Path[last])) Name.pop_back();
  return true;
}

bool MatchesMask(const AnsiString& Name, const AnsiString& Mask, bool IgnoreCase) {
  // "*.*" matches every name, even one without a dot.
  if (Mask == "*.*") return true;
  // Character starts of both texts, each list ending with the text's length.
  std::vector<size_t> nb, mb;
  for (size_t i = 0; i < Name.size(); i = CharNext(Name, i)) nb.push_back(i);
  nb.push_back(Name.size());
  for (size_t j = 0; j < Mask.size(); j = CharNext(Mask, j)) mb.push_back(j);
  mb.push_back(Mask.size());
  const size_t n = nb.size() - 1;  // characters of the name
  const size_t m = mb.size() - 1;  // characters of the mask
  // f[i][j]: the name from character i matches the mask from character j.
  // Worked out from the ends, so no recursion and no repeated work.
  std::vector<uint8_t> f((n + 1) * (m + 1), 0);
  std::vector<uint8_t> columnOr(m + 1, 0);  // OR of f[s][j] over s > i, s < n
  auto at = [&](size_t i, size_t j) -> uint8_t& { return f[i * (m + 1) + j]; };
  // Rows run from the name's end back to its start, and columns from the mask's end back. Every
  // cell a row reads (row i + 1, or column j + 1 of the same row) is therefore filled already.
  // Trace for name "ab" and mask "?b": f[2][2] = 1, then f[1][1] = 1 ('b' equals 'b'), then
  // f[0][0] = f[1][1] = 1 through '?'.
  for (size_t i = n + 1; i-- > 0;) {
    for (size_t j = m + 1; j-- > 0;) {
      bool v;
      // The mask's remaining text is exactly "*", which matches any rest of the name, including an
      // empty one.
      if (j < m && Mask.compare(mb[j], AnsiString::npos, "*") == 0) {
        v = true;
      } else if (i == n) {
        v = j == m;
      } else if (j == m) {
        v = false;
      } else {
        const char c = Mask[mb[j]];
        const size_t mlen = mb[j + 1] - mb[j];
        if (c == '*' && mlen == 1) {
          // Every non-empty rest of the name, from here on.
          v = at(i, j + 1) || columnOr[j + 1];
        } else if (c == '?' && mlen == 1) {
          // '?' takes exactly one character, whether it is one byte or two.
          v = at(i + 1, j + 1);
        } else {
          // Characters of different byte lengths never match. Case folding applies only to
          // one-byte characters; double-byte characters must match byte for byte.
          const size_t nlen = nb[i + 1] - nb[i];
          v = nlen == mlen;
          for (size_t k = 0; v && k < nlen; ++k)
            v = FoldEqual(static_cast<unsigned char>(Name[nb[i] + k]),
                          static_cast<unsigned char>(Mask[mb[j] + k]), IgnoreCase && nlen == 1);
          v = v && at(i + 1, j + 1);
        }
      }
      at(i, j) = v ? 1 : 0;
    }
    // Row n is left out, as the columnOr comment requires.
    if (i < n)
      for (size_t j = 0; j <= m; ++j) columnOr[j] = static_cast<uint8_t>(columnOr[j] | at(i, j));
  }
  return at(0, 0) != 0;
}

// ---------------------------------------------------------------------------
// TDIRArray

TDIRArray::TDIRArray() : FNameIndex(0, 10, 1 << 20), FParentIndex(0, 10, 1 << 20) {}

// Same bounds check as ReadItem, but it returns a reference into FRecords. Any later Add or
// SetSize may move that storage.
const TDIRItem& TDIRArray::Record(int32_t ItemNo) const {
  if (ItemNo < 0 || ItemNo >= ItemCount())
    throw Exception("TDIRArray.ReadItem - invalid itemNo = " + IntToStr(ItemNo));
  return FRecords[static_cast<size_t>(ItemNo)];
}

void TDIRArray::SetSize(int32_t N) {
  // Size zero drops everything, including open searches and the vector's memory, so every earlier
  // search handle becomes invalid.
  if (N == 0) {
    FRecords.clear();
    FRecords.shrink_to_fit();
    FNameIndex.Clear();
    FParentIndex.Clear();
    FDeleted.clear();
    FSearches.clear();
    return;
  }
  // Shrinking to any size other than zero is refused.
  if (N < ItemCount())
    throw Exception("TDIRArray.SetSize - newSize < itemCount error.  newSize = " + IntToStr(N) +
                    " itemCount = " + IntToStr(ItemCount()));
  FRecords.reserve(static_cast<size_t>(N));
  while (ItemCount() < N) Add(EmptyDIRItem());
}

// Orders by name (when ByName is set), then ParentID, then item number. Because the item number
// comes last, every entry has its own place, and IndexRemove can find exactly the entry of one
// item. A is passed as a record so that a key not yet stored can be compared; ItemA is its number.
int TDIRArray::CompareKey(const TDIRItem& A, int32_t ItemA, int32_t ItemB, bool ByName) const {
  const TDIRItem& b = FRecords[static_cast<size_t>(ItemB)];
  if (ByName) {
    const int c = CompareNames(A.FileName, b.FileName);
    if (c != 0) return c;
  }
  if (A.ParentID != b.ParentID) return A.ParentID < b.ParentID ? -1 : 1;
  return ItemA < ItemB ? -1 : (ItemA > ItemB ? 1 : 0);
}

// A binary lower-bound search over FNameIndex or FParentIndex. It returns a position in that
// index, not an item number. For an insertion the position can equal the index's size. For a
// lookup the result is the first position whose name, or parent, equals the key's, or -1 if there
// is none.
int32_t TDIRArray::FindPosition(const TDIRItem& Key, bool ByName, bool FirstMatch, bool ForInsert,
                                int32_t ItemNo) const {
  (void)FirstMatch;  // the search below always finds the first of a run
  const TIntegerArray& index = ByName ? FNameIndex : FParentIndex;
  const std::span<const int32_t> items = index.Items();
  // Lower bound: the first entry not below the key. A lookup compares the
  // name (or the parent) alone; an insertion the whole key.
  int32_t lo = 0, hi = static_cast<int32_t>(items.size());
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int32_t entry = items[static_cast<size_t>(mid)];
    int c;
    if (ForInsert) {
      c = CompareKey(Key, ItemNo, entry, ByName);
    } else if (ByName) {
      c = CompareNames(Key.FileName, FRecords[static_cast<size_t>(entry)].FileName);
    } else {
      const int32_t p = FRecords[static_cast<size_t>(entry)].ParentID;
      c = Key.ParentID < p ? -1 : (Key.ParentID > p ? 1 : 0);
    }
    // Entries that compare equal move hi down, so the search ends on the first of a run of equal
    // keys.
    if (c > 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (ForInsert) return lo;
  if (lo >= static_cast<int32_t>(items.size())) return -1;
  const TDIRItem& found = FRecords[static_cast<size_t>(items[static_cast<size_t>(lo)])];
  const bool equal =
      ByName ? CompareNames(Key.FileName, found.FileName) == 0 : Key.ParentID == found.ParentID;
  return equal ? lo : -1;
}

int32_t TDIRArray::FindChild(int32_t Parent, const char* Name) const {
  TDIRItem key = EmptyDIRItem();
  // The name is cut exactly as stored names are, so an over-long argument compares equal to the
  // record that holds its cut form.
  SetItemName(key, Name);
  key.ParentID = Parent;
  // First entry of (name, parent): the item number INT32_MIN sorts before all.
  const int32_t pos = FindPosition(key, true, true, true, INT32_MIN);
  if (pos >= FNameIndex.ItemCount()) return -1;
  const int32_t item = FNameIndex[pos];
  const TDIRItem& r = FRecords[static_cast<size_t>(item)];
  // The entry found may belong to a different name or parent, so both are checked before the item
  // is returned.
  return (r.ParentID == Parent && CompareNames(key.FileName, r.FileName) == 0) ? item : -1;
}

// Deleted records are never in the parent index, so only live children count.
bool TDIRArray::HasChildren(int32_t ItemNo) const {
  TDIRItem key = EmptyDIRItem();
  key.ParentID = ItemNo;
  return FindPosition(key, false, true, false) >= 0;
}

void TDIRArray::IndexInsert(int32_t ItemNo) {
  const TDIRItem& r = FRecords[static_cast<size_t>(ItemNo)];
  // Positions are computed against the current indexes, so ItemNo must not be in them already. Add
  // and UpdateItem only call this after a removal or for a new number.
  FNameIndex.Insert(FindPosition(r, true, false, true, ItemNo), ItemNo);
  FParentIndex.Insert(FindPosition(r, false, false, true, ItemNo), ItemNo);
}

// Must run while the record still holds the key it was indexed under. This is why UpdateItem calls
// it before overwriting the slot. The exceptions mean the record and its index entries disagree.
void TDIRArray::IndexRemove(int32_t ItemNo) {
  const TDIRItem& old = FRecords[static_cast<size_t>(ItemNo)];
  const int32_t namePos = FindPosition(old, true, false, true, ItemNo);
  if (namePos >= FNameIndex.ItemCount() || FNameIndex[namePos] != ItemNo)
    throw Exception(
        "TDIRArray.UpdateItem - old name position not found. Position = " + IntToStr(ItemNo) +
        ", ItemCount = " + IntToStr(ItemCount()) + ", FileName = " + QuoteText(ItemName(old)));
  const int32_t parentPos = FindPosition(old, false, false, true, ItemNo);
  if (parentPos >= FParentIndex.ItemCount() || FParentIndex[parentPos] != ItemNo)
    throw Exception(
        "TDIRArray.UpdateItem - old parentID position not found. Position = " + IntToStr(ItemNo) +
        ", ItemCount = " + IntToStr(ItemCount()) + ", ParentID = " + IntToStr(old.ParentID));
  FNameIndex.Delete(namePos);
  FParentIndex.Delete(parentPos);
}

void TDIRArray::Add(const TDIRItem& Item) {
  FRecords.push_back(Item);
  TDIRItem& r = FRecords.back();
  // The name buffer has one byte beyond MaxDIRNameLength. Forcing it to zero ends every name in
  // memory, whatever the disk held.
  r.FileName[MaxDIRNameLength] = 0;  // a name is read up to byte 259 only
  const int32_t n = ItemCount() - 1;
  // Deleted records enter only FDeleted, so name and path lookups never find them.
  if (r.Deleted)
    FDeleted.insert(n);
  else
    IndexInsert(n);
}

void TDIRArray::DeleteLast() {
  if (FRecords.empty()) return;
  const int32_t n = ItemCount() - 1;
  // The index entries are removed before pop_back, because IndexRemove reads the record to locate
  // them.
  if (FRecords.back().Deleted)
    FDeleted.erase(n);
  else
    IndexRemove(n);
  FRecords.pop_back();
}

void TDIRArray::ReadItem(int32_t ItemNo, TDIRItem& Item) const {
  if (ItemNo < 0 || ItemNo >= ItemCount())
    throw Exception("TDIRArray.ReadItem - invalid itemNo = " + IntToStr(ItemNo));
  Item = FRecords[static_cast<size_t>(ItemNo)];
}

void TDIRArray::UpdateItem(const TDIRItem& Item, int32_t ItemNo) {
  if (ItemNo < 0 || ItemNo >= ItemCount())
    throw Exception("TDIRArray.UpdateItem - invalid itemNo = " + IntToStr(ItemNo));
  TDIRItem& slot = FRecords[static_cast<size_t>(ItemNo)];
  const bool wasDeleted = slot.Deleted != 0;
  // When neither the parent nor the name bytes change, the index entries stay where they are. Five
  // cases follow: live with the same key, nothing to do; live with a new key, remove then insert;
  // live to deleted, remove, then add to FDeleted; deleted to live, erase from FDeleted, then
  // insert; deleted to deleted, no index work.
  const bool sameKey = !wasDeleted && !Item.Deleted && slot.ParentID == Item.ParentID &&
                       std::memcmp(slot.FileName, Item.FileName, MaxDIRNameLength) == 0;
  // The removal happens before the slot is overwritten, while the old key is still there to locate
  // the entries.
  if (!wasDeleted && !sameKey) IndexRemove(ItemNo);
  slot = Item;
  slot.FileName[MaxDIRNameLength] = 0;
  if (slot.Deleted) {
    FDeleted.insert(ItemNo);
  } else {
    FDeleted.erase(ItemNo);
    if (!sameKey) IndexInsert(ItemNo);
  }
}

// A deleted folder that still has live children is skipped. Those children's ParentID points at
// the slot, so a new record there would become their folder.
int32_t TDIRArray::FirstReusableSlot() const {
  for (int32_t slot : FDeleted)
    if (!HasChildren(slot)) return slot;
  return -1;
}

int32_t TDIRArray::FindPath(const AnsiString& Path, int32_t StartDir) const {
  // Results: -1 is the root; -2 is an empty path, a bad StartDir, a doubled separator, or a name
  // held by no live record at all; -3 is a name that exists elsewhere but not under the folder
  // reached, or a parent link out of range. StartDir -1 starts from the root.
  if (Path.empty() || StartDir < -1 || StartDir >= ItemCount()) return -2;
  if (IsRootPath(Path)) return -1;
  int32_t d = StartDir;
  size_t pos = 0;
  while (pos < Path.size()) {
    size_t end = pos;
    while (end < Path.size() && !IsSeparator(Path[end])) end = CharNext(Path, end);
    const std::string_view segment(Path.data() + pos, end - pos);
    // An empty segment is accepted only at the very start, where a leading separator means the
    // root. "a\\\\b" gives -2. A trailing separator ends the loop at pos == size and is harmless.
    if (segment.empty()) {
      if (pos != 0) return -2;
      d = -1;
    } else if (segment == "..") {
      // The parent; the root's parent is the root, and a record that names
      // itself as its folder lies in the root.
      if (d >= 0) {
        const int32_t p = FRecords[static_cast<size_t>(d)].ParentID;
        d = p == d ? -1 : p;
      }
      if (d < -1 || d >= ItemCount()) return -3;
    } else {
      TDIRItem key = EmptyDIRItem();
      SetItemName(key, AnsiString(segment));
      // This quick check over all names decides between -2 and -3. For "\\x\\y", a y found nowhere
      // gives -2, while a y that exists only under another folder gives -3.
      if (FindPosition(key, true, true, false) < 0) return -2;
      const int32_t child = FindChild(d, key.FileName);
      if (child < 0) return -3;
      d = child;
    }
    // "." is not special here; it is looked up as an ordinary name.
    pos = end + 1;
  }
  return d;
}

AnsiString TDIRArray::GetPath(int32_t ItemNo) const {
  // Any number out of range, including -1, gives the root path.
  if (ItemNo < 0 || ItemNo >= ItemCount()) return "\\";
  std::vector<int32_t> chain;
  int32_t n = ItemNo;
  // At most ItemCount steps, whatever the parent links say.
  while (n >= 0 && n < ItemCount() && static_cast<int32_t>(chain.size()) < ItemCount()) {
    chain.push_back(n);
    const int32_t p = FRecords[static_cast<size_t>(n)].ParentID;
    // A record that names itself as its parent ends the walk as if it lay in the root.
    if (p == n) break;
    n = p;
  }
  AnsiString path;
  // The chain runs from the item upwards, so it is read backwards. With item 5 ("b", parent 2) and
  // item 2 ("a", parent -1), the chain [5, 2] gives "\\a\\b".
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    path += '\\';
    path += ItemName(FRecords[static_cast<size_t>(*it)]);
  }
  return path;
}

void TDIRArray::FillSearchRec(TSFSSearchRec& SearchRec, int32_t ItemNo) const {
  const TDIRItem& r = FRecords[static_cast<size_t>(ItemNo)];
  SearchRec.Attr = r.Attributes;
  SearchRec.Name = ItemName(r);
  SearchRec.Size = r.Size;
  SearchRec.CreationTime = r.CreationTime;
  SearchRec.LastWriteTime = r.LastWriteTime;
  SearchRec.LastAccessTime = r.LastAccessTime;
  SearchRec.Time = FileTimeToLocalDosDateTime(r.LastWriteTime);
}

int32_t TDIRArray::FindFirst(const AnsiString& Path, uint32_t Attr, int32_t StartDir,
                             TSFSSearchRec& SearchRec) {
  // Search handles are indexes into FSearches. The first slot freed by FindClose is taken before
  // the table grows.
  size_t slot = 0;
  while (slot < FSearches.size() && FSearches[slot]) ++slot;
  if (slot == FSearches.size()) FSearches.emplace_back();
  FSearches[slot] = std::make_unique<TSearch>();
  TSearch& search = *FSearches[slot];
  SearchRec.FindHandle = static_cast<int32_t>(slot);
  // Bits 0x02 to 0x10 not asked for in Attr are excluded; bits 0x01 and those above 0x10 never
  // are. For example, Attr 0x10 gives ExcludeAttr 0x0E.
  SearchRec.ExcludeAttr = (Attr & 0x1E) ^ 0x1E;

  AnsiString folder, mask;
  int32_t start = StartDir;
  // With a split, the last part becomes the mask and the folder is resolved from StartDir. Without
  // one, the whole Path is the mask; it starts with a separator only when it is a lone separator,
  // which then searches the root.
  if (SplitPath(Path, folder, mask)) {
    start = FindPath(folder, StartDir);
  } else {
    mask = Path;
    if (!Path.empty() && IsSeparator(Path[0])) start = -1;
  }
  if (start < -1) return dirFindInvalidPath;
  TDIRItem key = EmptyDIRItem();
  key.ParentID = start;
  // In the parent index, a folder's children lie next to each other in item-number order. Walking
  // from the first one until the parent changes collects every child once. Matching always ignores
  // case.
  const int32_t first = FindPosition(key, false, true, false);
  if (first >= 0) {
    for (int32_t i = first; i < FParentIndex.ItemCount(); ++i) {
      const int32_t item = FParentIndex[i];
      const TDIRItem& r = FRecords[static_cast<size_t>(item)];
      if (r.ParentID != start) break;
      if ((r.Attributes & SearchRec.ExcludeAttr) == 0 && MatchesMask(ItemName(r), mask, true))
        search.Items.Add(item);
    }
  }
  // On every return the handle stays allocated, so callers pair FindFirst with FindClose even when
  // nothing was found.
  if (search.Items.ItemCount() == 0) return dirFindNoneFound;
  FillSearchRec(SearchRec, search.Items[0]);
  search.Next = 1;
  return dirFindFound;
}

int32_t TDIRArray::FindNext(TSFSSearchRec& SearchRec) {
  const int32_t slot = SearchRec.FindHandle;
  if (slot < 0 || static_cast<size_t>(slot) >= FSearches.size() || !FSearches[slot])
    return dirFindNoneFound;
  TSearch& search = *FSearches[static_cast<size_t>(slot)];
  // The item list was fixed at FindFirst. Items deleted since then, or beyond a shrunken array,
  // are skipped; renamed or moved items are not checked again.
  while (search.Next < search.Items.ItemCount()) {
    const int32_t item = search.Items[search.Next++];
    if (item >= 0 && item < ItemCount() && !FRecords[static_cast<size_t>(item)].Deleted) {
      FillSearchRec(SearchRec, item);
      return dirFindFound;
    }
  }
  return dirFindNoneFound;
}

void TDIRArray::FindClose(TSFSSearchRec& SearchRec) {
  const int32_t slot = SearchRec.FindHandle;
  if (slot >= 0 && static_cast<size_t>(slot) < FSearches.size())
    FSearches[static_cast<size_t>(slot)].reset();
  SearchRec.FindHandle = -1;
}

// ---------------------------------------------------------------------------
// TDIRManager

TDIRManager::TDIRManager(TPageFileManager& PageFile, TFreeSpaceManager& FreeSpace)
    : FPageFile(PageFile), FFreeSpace(FreeSpace) {
  // Integer division: bytes left over at the end of a page are unused. A page smaller than one
  // record gives zero, which AddItem refuses.
  FItemsPerPage = FPageFile.PageDataSize() / DIRItemSize;
  Load();
}

TDIRManager::~TDIRManager() {
  // Only the copy of the master key held for FollowKey is erased here.
  SecureErase(FStoredKey);
}

// Grows FStored lazily to match FDIRPages. The pointer returned points into FStored, and a later
// call that grows it invalidates the pointer.
TDIRManager::TStoredPage* TDIRManager::Stored(int32_t Index) {
  if (Index < 0 || Index >= FDIRPages.ItemCount()) return nullptr;
  if (FStored.size() < static_cast<size_t>(FDIRPages.ItemCount()))
    FStored.resize(static_cast<size_t>(FDIRPages.ItemCount()));
  return &FStored[static_cast<size_t>(Index)];
}

void TDIRManager::FollowKey() {
  // When the master key has changed, cached enciphered pages no longer show the bytes on disk
  // under the new key. Their CheckRight is cleared, so WriteDIRPage rewrites them; unenciphered
  // pages keep their cache.
  if (FStoredKey == FPageFile.MasterKey) return;
  for (TStoredPage& s : FStored)
    if (s.Header.EncryptionType != etNone) s.CheckRight = false;
  SecureErase(FStoredKey);
  FStoredKey = FPageFile.MasterKey;
}

bool TDIRManager::PageRecord(int32_t Index, TPageBuffer& Page) {
  const TStoredPage* s = Stored(Index);
  // A cached header stands in for a header-only read, unless TPageFileManager::PlainTransfers is
  // set. Page.Data is not touched either way.
  if (s && s->Known && !TPageFileManager::PlainTransfers) {
    Page.Header() = s->Header;
    return true;
  }
  return FPageFile.ReadPage(Page, FDIRPages[Index], 0);
}

void TDIRManager::Load() {
  const TSFSFileHeader& h = FPageFile.Header;
  FDIRPages.Clear();
  FItems.SetSize(0);
  FOpenCounts.Clear();
  FStored.clear();
  SecureErase(FStoredKey);
  FStoredKey = FPageFile.MasterKey;
  const int32_t pageCount = h.DIRPageCount;
  // The item count from the header is capped by what the pages can hold: 1000 items in 3 pages of
  // 30 loads 90. The max with 0 guards against a negative page count, and 64-bit arithmetic guards
  // the product against overflow.
  const int64_t itemCount =
      std::min<int64_t>(h.DIRItemCount, int64_t{std::max(pageCount, 0)} * FItemsPerPage);
  const int32_t transfer = FItemsPerPage * DIRItemSize;
  std::vector<uint8_t> buffer(static_cast<size_t>(transfer));
  TPageBuffer page;
  std::unordered_set<int32_t> seen;
  int32_t p = h.FirstDIRPageNo;
  int64_t loaded = 0;
  // The chain is followed for DIRPageCount pages. The seen set stops a chain that loops back
  // before it can load a page twice.
  for (int32_t i = 0; i < pageCount; ++i) {
    // A page number from disk is followed only to a directory page that can
    // exist: inside the container, not a map page, not met before.
    if (p < 1 || p >= h.PageCount || FFreeSpace.Geometry().IsMapPage(p) || !seen.insert(p).second)
      throw Exception("TDIRManager.Load - can not load page, pageNo = " + IntToStr(p));
    page.Data = buffer.data();
    // Read as stored, so that the check value can be held against the bytes,
    // then deciphered as a page read does.
    if (!FPageFile.ReadPage(page, p, transfer, AnsiString(), true))
      throw Exception("TDIRManager.Load - can not load page, pageNo = " + IntToStr(p));
    // The check value is taken over the bytes as stored, before DecodeBuffer deciphers them in
    // place.
    const bool checkRight = ComputeCheckValue(buffer.data(), static_cast<uint32_t>(transfer),
                                              page.CheckKind) == page.CheckValue;
    if (!FPageFile.DecodeBuffer(buffer.data(), transfer, FPageFile.MasterKey,
                                page.EncryptionType)) {
      FPageFile.LastError = peDecipher;
      throw Exception("TDIRManager.Load - can not load page, pageNo = " + IntToStr(p));
    }
    FDIRPages.Add(p);
    TStoredPage& stored = *Stored(FDIRPages.ItemCount() - 1);
    stored.Known = true;
    stored.CheckRight = checkRight;
    stored.Header = page.Header();
    // The whole transfer is cached, including any bytes beyond the last record. WriteDIRPage
    // zero-fills that tail, so a page whose tail was not zero fails the comparison there and is
    // rewritten once.
    stored.Plain = buffer;
    // loaded carries across pages, so records stop exactly at itemCount even in the middle of a
    // page. FOpenCounts grows in step with FItems.
    for (int32_t r = 0; r < FItemsPerPage && loaded < itemCount; ++r, ++loaded) {
      TDIRItem item;
      std::memcpy(&item, buffer.data() + static_cast<size_t>(r) * DIRItemSize, DIRItemSize);
      FItems.Add(item);
      FOpenCounts.Add(0);
    }
    p = page.NextPageNo;
  }
}

bool TDIRManager::WriteDIRPage(int32_t Index, TPageBuffer& Page) {
  // WritePage enciphers in place: the records go out from a scratch copy.
  const int32_t transfer = FItemsPerPage * DIRItemSize;
  std::vector<uint8_t> scratch(static_cast<size_t>(transfer), 0);
  // Page Index holds records Index * FItemsPerPage onwards, cut at the item count. With 30 per
  // page, index 2 and 65 items, records 60 to 64 are copied and the rest stays zero.
  const int32_t first = Index * FItemsPerPage;
  const int32_t last = std::min(first + FItemsPerPage, FItems.ItemCount());
  for (int32_t n = first; n < last; ++n)
    std::memcpy(scratch.data() + static_cast<size_t>(n - first) * DIRItemSize, &FItems.Record(n),
                DIRItemSize);
  FollowKey();
  TStoredPage* stored = Stored(Index);
  // The write is skipped only when the cache is known, its check value matches the disk, and the
  // encryption type is none or Rijndael.
  if (stored && stored->Known && stored->CheckRight && !TPageFileManager::PlainTransfers &&
      (Page.EncryptionType == etNone || Page.EncryptionType == etRijndael)) {
    // The same records under the same record and key encipher to the same
    // bytes, with the check value the disk holds.
    TPageHeader record = Page.Header();
    // The caller's header may carry a stale check value. It is copied over from the cache so that
    // only the other header fields and the plain records decide whether the page is unchanged.
    record.CheckValue = stored->Header.CheckValue;
    if (std::memcmp(&record, &stored->Header, sizeof record) == 0 && stored->Plain == scratch) {
      Page.CheckValue = record.CheckValue;
      return true;
    }
  }
  std::vector<uint8_t> plain;
  if (stored) {
    // The plain copy must be taken before WritePage enciphers scratch in place. Known stays false
    // during the write, so a failed write leaves the cache untrusted.
    plain = scratch;
    stored->Known = false;
  }
  Page.Data = scratch.data();
  const bool ok = FPageFile.WritePage(Page, FDIRPages[Index], transfer);
  // scratch is freed on return, so the buffer pointer is not left in Page.
  Page.Data = nullptr;
  if (ok && stored) {
    stored->Known = true;
    stored->CheckRight = true;
    stored->Header = Page.Header();
    stored->Plain = std::move(plain);
  }
  return ok;
}

bool TDIRManager::AddItem(const TDIRItem& Item, int32_t* ItemNo) {
  // Reusing a deleted slot changes neither the header counts nor the page chain; only that slot's
  // page is written.
  const int32_t reuse = FItems.FirstReusableSlot();
  if (reuse >= 0) {
    WriteItem(reuse, Item);
    if (ItemNo) *ItemNo = reuse;
    return true;
  }
  if (FItemsPerPage <= 0)
    throw Exception("TDIRManager.AddItem - page size too small for a directory record.");
  TSFSFileHeader& h = FPageFile.Header;
  TPageBuffer page;
  bool newPage = false;
  uint8_t encryption = h.EncryptionType;
  const int32_t oldFirstDIRPageNo = h.FirstDIRPageNo;
  TIntegerArray got(0, 1, 10);
  // A new page is needed when the pages are full: for example, 2 pages of 30 with 60 items.
  if (int64_t{h.DIRPageCount} * FItemsPerPage <= h.DIRItemCount) {
    const bool hasLast = FDIRPages.ItemCount() > 0;
    const int32_t last = hasLast ? FDIRPages[FDIRPages.ItemCount() - 1] : -1;
    const int32_t near = hasLast ? last : int32_t{h.FirstPageNo};
    // The new page is asked for near the last directory page, or near FirstPageNo for the first
    // directory page.
    if (!FFreeSpace.GetPages(1, near, h.DIRPageCount > 8, got)) {
      LastError = peNoSpace;
      return false;
    }
    const int32_t p = got[0];
    if (hasLast) {
      const int32_t lastIndex = FDIRPages.ItemCount() - 1;
      TPageBuffer lastPage;
      if (!PageRecord(lastIndex, lastPage)) {
        FFreeSpace.FreePages(got);
        throw Exception("TDIRManager.AddItem - can not load last page, pageNo = " + IntToStr(last));
      }
      // A new page takes the encryption type of the page before it rather than the header's.
      encryption = lastPage.EncryptionType;
      lastPage.NextPageNo = p;
      TStoredPage& stored = *Stored(lastIndex);
      const bool known = stored.Known;
      // Known is held false while the header is written, so a failed write leaves the cache
      // untrusted. On success it is restored, because only the header changed; the cached plain
      // bytes still hold.
      stored.Known = false;
      if (!FPageFile.WritePage(lastPage, last, 0)) {
        FFreeSpace.FreePages(got);
        throw Exception("TDIRManager.AddItem - can not save last page, pageNo = " + IntToStr(last));
      }
      // Only the record changed; the bytes stay what they were.
      stored.Known = known;
      stored.Header = lastPage.Header();
    } else {
      // The first directory page is recorded in the header.
      h.FirstDIRPageNo = p;
    }
    FDIRPages.Add(p);
    ++h.DIRPageCount;
    newPage = true;
  }
  // The record is counted and added before the page is written, so WriteDIRPage's range includes
  // it.
  ++h.DIRItemCount;
  FItems.Add(Item);
  FOpenCounts.Add(0);
  const int32_t index = FDIRPages.ItemCount() - 1;
  const int32_t p = FDIRPages[index];
  // A record whose page could not be written is taken away again, with the
  // page it would have opened: otherwise a later header save would count a
  // record (and a page) that the disk does not hold. The last page's
  // NextPageNo may already name the new page; nothing reads it there.
  auto undo = [&]() {
    FItems.DeleteLast();
    FOpenCounts.SetCount(FOpenCounts.ItemCount() - 1);
    --h.DIRItemCount;
    if (newPage) {
      FDIRPages.SetCount(FDIRPages.ItemCount() - 1);
      if (FStored.size() > static_cast<size_t>(FDIRPages.ItemCount()))
        FStored.resize(static_cast<size_t>(FDIRPages.ItemCount()));
      --h.DIRPageCount;
      h.FirstDIRPageNo = oldFirstDIRPageNo;
      FFreeSpace.FreePages(got);
    }
  };
  try {
    if (!newPage) {
      if (!PageRecord(index, page))
        throw Exception("TDIRManager.AddItem - can not load  page, pageNo = " + IntToStr(p));
    } else {
      // -1 ends the chain at the new page.
      page.NextPageNo = -1;
      page.PageType = ptDirectory;
      page.CheckKind = 0;
      page.EncryptionType = encryption;
    }
    if (!WriteDIRPage(index, page))
      throw Exception("TDIRManager.AddItem - can not save page, pageNo = " + IntToStr(p));
  } catch (...) {
    undo();
    throw;
  }
  // The header is saved only after the page holding the record is on disk.
  FPageFile.SaveHeader();
  // New records are always appended, so the new item is the last one.
  if (ItemNo) *ItemNo = FItems.ItemCount() - 1;
  return true;
}

void TDIRManager::WriteItem(int32_t ItemNo, const TDIRItem& Item) {
  const bool valid = ItemNo >= 0 && ItemNo < FItems.ItemCount();
  const TDIRItem old = valid ? FItems.Record(ItemNo) : EmptyDIRItem();
  // Memory is updated first, because WriteDIRPage copies the page's records from FItems.
  FItems.UpdateItem(Item, ItemNo);  // raises for a bad number
  // ItemNo is known to be valid here, because UpdateItem would have thrown otherwise.
  const int32_t oldOpenCount = FOpenCounts[ItemNo];
  if (Item.Deleted) FOpenCounts[ItemNo] = 0;
  // A record whose page could not be written keeps its old form in memory,
  // so memory never runs ahead of the disk.
  try {
    // For example, item 65 with 30 records per page is on page index 2.
    const int32_t index = ItemNo / FItemsPerPage;
    if (index >= FDIRPages.ItemCount())
      throw Exception("TDIRManager.WriteItem - can not load  page, pageNo = -1");
    const int32_t p = FDIRPages[index];
    TPageBuffer page;
    if (!PageRecord(index, page))
      throw Exception("TDIRManager.WriteItem - can not load  page, pageNo = " + IntToStr(p));
    if (!WriteDIRPage(index, page))
      throw Exception("TDIRManager.WriteItem - can not save page, pageNo = " + IntToStr(p));
  } catch (...) {
    FItems.UpdateItem(old, ItemNo);
    FOpenCounts[ItemNo] = oldOpenCount;
    throw;
  }
}

bool TDIRManager::ParentAndName(const AnsiString& Path, int32_t& Parent, AnsiString& Name) const {
  AnsiString folder;
  if (SplitPath(Path, folder, Name)) {
    // A path with a folder part resolves it from the current folder; a bare name goes into the
    // current folder.
    Parent = FItems.FindPath(folder, FCurrentDir);
  } else {
    Parent = FCurrentDir;
    Name = Path;
  }
  if (Parent < -1) return false;
  if (Parent >= 0) {
    // A new item goes only into a live folder.
    const TDIRItem& folderItem = FItems.Record(Parent);
    if (!folderItem.IsDirectory || folderItem.Deleted) return false;
  }
  // The name is cut before it is checked, so it is validated in the same form as the stored
  // record.
  Name = CutName(Name);
  return !Name.empty() && Name != "." && Name != ".." && !ContainsSeparator(Name);
}

bool TDIRManager::CreateDir(const AnsiString& Path_) {
  // LastError is cleared so that a false result from a failed check here is told apart from
  // AddItem's failure codes, such as peNoSpace.
  LastError = 0;
  const AnsiString path = StripTrailingSeparator(Path_);
  // Only one trailing separator is removed, so "a\\" creates "a".
  if (path.empty() || IsRootPath(path) || DirectoryExists(path)) return false;
  int32_t parent;
  AnsiString name;
  if (!ParentAndName(path, parent, name)) return false;
  // No path may name two items: a file of that name blocks the folder too.
  if (FItems.FindChild(parent, name.c_str()) >= 0) return false;
  TDIRItem item = EmptyDIRItem();
  item.FirstMapPageNo = -1;
  item.CreationTime = item.LastWriteTime = item.LastAccessTime = DIRNow();
  item.Attributes = faDirectory;
  item.IsDirectory = 1;
  item.ParentID = parent;
  SetItemName(item, name);
  return AddItem(item);
}

int32_t TDIRManager::CreateFileItem(const AnsiString& Path_, const AnsiString& Password,
                                    const AnsiString& Question, const AnsiString& Answer) {
  LastError = 0;
  const AnsiString path = StripTrailingSeparator(Path_);
  if (path.empty() || IsRootPath(path)) return -1;
  int32_t parent;
  AnsiString name;
  if (!ParentAndName(path, parent, name)) return -1;
  if (FItems.FindChild(parent, name.c_str()) >= 0) return -1;
  TDIRItem item = EmptyDIRItem();
  item.FirstMapPageNo = -1;
  item.Size = 0;
  item.CreationTime = item.LastWriteTime = item.LastAccessTime = DIRNow();
  item.Attributes = 0;
  item.IsDirectory = 0;
  item.ParentID = parent;
  SetItemName(item, name);
  // Without a password, EncryptionType stays 0 from EmptyDIRItem and no password block is built.
  if (!Password.empty()) {
    item.EncryptionType = etRijndael;
    BuildPasswordBlock(item.PasswordBlock, Password, Question, Answer);
  }
  int32_t n = -1;
  // The item number comes from AddItem, either a reused slot or the new last record.
  return AddItem(item, &n) ? n : -1;
}

int32_t TDIRManager::OpenFileItem(const AnsiString& Path, const AnsiString& Password,
                                  AnsiString& FileKey) {
  const int32_t n = FindItem(Path);
  if (n < 0) return -1;
  TDIRItem item;
  FItems.ReadItem(n, item);
  if (item.IsDirectory) return -1;
  // The open count rises before the access time is written. When WriteItem rolls back, it restores
  // the count as it was after this increment.
  ++FOpenCounts[n];
  FileKey.clear();
  if (item.EncryptionType != 0) OpenPasswordBlock(item.PasswordBlock, Password, FileKey);
  // A read-only container keeps its old access time, and no page is written.
  if (!FPageFile.ReadOnly) {
    item.LastAccessTime = DIRNow();
    WriteItem(n, item);
  }
  return n;
}

void TDIRManager::CloseFileItem(int32_t ItemNo) {
  // Numbers out of range, and counts already at zero, are ignored, so the count never goes
  // negative.
  if (ItemNo >= 0 && ItemNo < FOpenCounts.ItemCount() && FOpenCounts[ItemNo] > 0)
    --FOpenCounts[ItemNo];
}

int32_t TDIRManager::OpenCount(int32_t ItemNo) const {
  if (ItemNo < 0 || ItemNo >= FOpenCounts.ItemCount()) return -1;
  return FOpenCounts[ItemNo];
}

bool TDIRManager::CheckFilePassword(const AnsiString& Path, const AnsiString& Password) const {
  const int32_t n = FindItem(Path);
  if (n < 0) return false;
  const TDIRItem& item = FItems.Record(n);
  // An item without encryption passes with any password.
  if (item.EncryptionType == 0) return true;
  AnsiString key;
  return OpenPasswordBlock(item.PasswordBlock, Password, key);
}

bool TDIRManager::ChangeDir(const AnsiString& Path) {
  if (Path.empty()) return false;
  const int32_t n = FItems.FindPath(Path, FCurrentDir);
  // -1, the root, is a valid result; only codes below -1 mean failure.
  if (n < -1) return false;
  FCurrentDir = n;
  // The path text is rebuilt from the records, so "." and ".." segments and '/' do not survive
  // into FCurrentPath.
  FCurrentPath = FItems.GetPath(n);
  return true;
}

bool TDIRManager::DirectoryExists(const AnsiString& Path) {
  if (IsRootPath(Path) || Path == ".") return true;
  // The last part of the path serves as FindFirst's mask, so wildcards in it are honoured. Only
  // the first match is checked for the folder attribute.
  const int32_t start = (!Path.empty() && IsSeparator(Path[0])) ? -1 : FCurrentDir;
  TSFSSearchRec search;
  const bool found = FItems.FindFirst(Path, faDirectory, start, search) == dirFindFound &&
                     (search.Attr & faDirectory) != 0;
  // Closing frees the search slot at once, so the repeated calls made by ForceDirectories do not
  // grow FSearches.
  FItems.FindClose(search);
  return found;
}

bool TDIRManager::ForceDirectories(const AnsiString& Path) {
  if (Path.empty()) return false;
  // The chain of folders to make, found from the full path upwards while a
  // folder part does not exist yet; then made from the top down. Each level
  // but the last raises when it cannot be made.
  struct TLevel {
    AnsiString Folder, Name;
  };
  std::vector<TLevel> levels;
  AnsiString current = StripTrailingSeparator(Path);
  bool topIsSingleName = false;
  // Example with only "\\a" existing: "\\a\\b\\c" gives levels ("\\a\\b", "c"), then ("\\a", "b").
  // The walk stops because "\\a" exists, and the loop below makes "\\a\\b", then "\\a\\b\\c". A
  // root-based path always stops at "\\", because DirectoryExists treats it as present.
  for (;;) {
    TLevel level;
    // A part without any separator is a relative name in the current folder, and it is made first.
    if (!SplitPath(current, level.Folder, level.Name)) {
      topIsSingleName = true;
      break;
    }
    const bool folderExists = DirectoryExists(level.Folder);
    levels.push_back(level);
    if (folderExists) break;
    current = StripTrailingSeparator(levels.back().Folder);
  }
  if (topIsSingleName) {
    const bool ok = DirectoryExists(current) || CreateDir(current);
    // A bare name with no levels returns its own result instead of throwing.
    if (levels.empty()) return ok;
    if (!ok) throw Exception("TDIRManager.ForceDirectories - ForceDirectories error!");
  }
  for (size_t i = levels.size(); i-- > 0;) {
    const AnsiString joined = levels[i].Folder + "\\" + levels[i].Name;
    const bool ok = DirectoryExists(joined) || CreateDir(joined);
    // Only the full path's own level reports failure by returning false; every level above it
    // throws.
    if (i == 0) return ok;
    if (!ok) throw Exception("TDIRManager.ForceDirectories - ForceDirectories error!");
  }
  return true;
}

// ---------------------------------------------------------------------------
// Renaming and moving

bool TDIRManager::MoveItem(int32_t ItemNo, int32_t NewParent, const AnsiString& NewName) {
  LastError = 0;
  auto refuse = [this](int32_t Code) {
    LastError = Code;
    return false;
  };
  const int32_t count = FItems.ItemCount();
  // Only a live item can be moved.
  if (ItemNo < 0 || ItemNo >= count || FItems.Record(ItemNo).Deleted) return refuse(dirMoveInvalid);
  // NewParent -1 moves the item to the root.
  if (NewParent < -1 || NewParent >= count) return refuse(dirMoveInvalid);
  if (NewParent >= 0) {
    const TDIRItem& folder = FItems.Record(NewParent);
    if (!folder.IsDirectory || folder.Deleted) return refuse(dirMoveInvalid);
  }
  // Unlike CreateDir, an over-long name is refused rather than cut. An embedded zero is refused
  // because a stored name ends at its first zero byte.
  if (NewName.empty() || NewName.size() > static_cast<size_t>(MaxDIRNameLength) || NewName == "." ||
      NewName == ".." || ContainsSeparator(NewName) || NewName.find('\0') != AnsiString::npos)
    return refuse(dirMoveInvalid);
  const int32_t taken = FItems.FindChild(NewParent, NewName.c_str());
  // The item itself may hold the name, so a rename to a name that compares equal to its current
  // one goes through.
  if (taken >= 0 && taken != ItemNo) return refuse(dirMoveTargetExists);
  if (FItems.Record(ItemNo).IsDirectory) {
    // The new folder may not be the item or lie below it. A walk up the
    // parents ends at the root within ItemCount steps unless the records
    // hold a loop, which counts as lying below.
    int32_t p = NewParent;
    // For example, moving folder 3 into folder 7, whose parent is 5 and whose grandparent is 3,
    // walks 7, 5, 3 and is refused.
    for (int32_t steps = 0; p != -1; ++steps) {
      if (p == ItemNo || steps > count || p < -1 || p >= count) return refuse(dirMoveIntoItself);
      const int32_t up = FItems.Record(p).ParentID;
      if (up == p) break;  // a record naming itself counts as lying in the root
      p = up;
    }
  }
  const TDIRItem old = FItems.Record(ItemNo);
  TDIRItem item = old;
  SetItemName(item, NewName);
  item.ParentID = NewParent;
  try {
    WriteItem(ItemNo, item);
  } catch (...) {
    // On any failure the in-memory record is put back to old before the exception passes on.
    FItems.UpdateItem(old, ItemNo);  // the page keeps the old record
    throw;
  }
  // The moved folder may be the current folder or one above it, so the current path text is
  // rebuilt.
  FCurrentPath = FItems.GetPath(FCurrentDir);
  return true;
}

}  // namespace zk
