#include "container/api/AdvancedFileStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>

#include "container/api/SFSUserFileStream.h"
#include "container/api/SingleFileSystem.h"
#include "container/compress/SFSCompress.h"
#include "container/crypto/CheckValue.h"
#include "platform/rtl/Exception.h"

namespace zk {

namespace {

constexpr uint32_t HeaderReservedValue = 0x40000000;

// A compressed block is never much larger than its input; anything beyond
// this is damage, refused before any buffer is allocated for it.
constexpr int64_t MaxCompressedBlock(uint32_t BlockSize) {
  return 2 * static_cast<int64_t>(BlockSize) + 65536;
}

[[noreturn]] void RaiseDecompressionError() {
  throw Exception("TSFSAdvancedFileStream.LoadBlock - decompression error.");
}

int64_t SaturatedAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) {
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return r;
}

}  // namespace

// One block of a write, compressed and placed but not yet written.
struct TSFSAdvancedFileStream::TPlannedBlock {
  int32_t Index = 0;
  TBlockHeader Header{};
  int64_t Offset = 0;  // raw offset of the block header
  int64_t Next = 0;    // NextBlockOffset, checked against the 32-bit limit
  size_t Pack = 0;     // its compressed bytes: FPackPool[Pack] behind the header room
};

TSFSAdvancedFileStream::TSFSAdvancedFileStream(TSingleFileSystem* FileSystem,
                                               const AnsiString& FileName, uint16_t Mode,
                                               const AnsiString& Password,
                                               const AnsiString& Question, const AnsiString& Answer,
                                               uint8_t Compression)
    : FFileName(FileName), FMode(Mode) {
  if (FileSystem == nullptr) {
    throw Exception("TSFSAdvancedFileStream.Create - SingleFileSystem = nil.");
  }
  FMethod = Compression != 0 ? Compression : FileSystem->GetCompression();
  // An unknown method is refused before a new file replaces one of its name.
  if (Mode == 0xFFFF) RefuseUnknownMethod();
  FInner =
      std::make_unique<TSFSUserFileStream>(FileSystem, FileName, Mode, Password, Question, Answer);
  if (!FInner) {
    throw Exception("TSFSAdvancedFileStream.Create - error creating user file stream, fileName = " +
                    QuoteText(FileName) + ".");
  }
  InitStream(Mode == 0xFFFF);
}

TSFSAdvancedFileStream::TSFSAdvancedFileStream(std::unique_ptr<TStream> Inner,
                                               const AnsiString& FileName, uint16_t Mode,
                                               uint8_t Method)
    : FMethod(Method), FFileName(FileName), FMode(Mode), FInner(std::move(Inner)) {
  if (!FInner) {
    throw Exception("TSFSAdvancedFileStream.Create - error creating user file stream, fileName = " +
                    QuoteText(FileName) + ".");
  }
  InitStream(Mode == 0xFFFF);
}

TSFSAdvancedFileStream::~TSFSAdvancedFileStream() = default;

void TSFSAdvancedFileStream::RefuseUnknownMethod() const {
  if (FMethod > 9) {
    throw Exception(
        "TSFSAdvancedFileStream.Create - invalid compression method = " + IntToStr(FMethod) + ".");
  }
}

bool TSFSAdvancedFileStream::Writable() const {
  return FMode == 0xFFFF || (FMode & 3) != 0;
}

TBlockHeader TSFSAdvancedFileStream::BlockHeader(int32_t Index) const {
  return BlockHeaders.RecordAs<TBlockHeader>(Index);
}

void TSFSAdvancedFileStream::InitStream(bool CreateNew) {
  SuppressProgress = false;
  FKeptIndex = -1;
  FSize = FInner->GetSize();
  FInner->Seek(0, soBeginning);
  BlockHeaders.Clear();
  if (CreateNew && FMethod == 0) return;
  if (CreateNew) {
    RefuseUnknownMethod();
    FHeader = TStreamHeader{};
    std::memcpy(FHeader.StreamSignature, StreamSignature, sizeof StreamSignature);
    FHeader.BlockSize = static_cast<uint32_t>(BlockSizeForMethod(FMethod));
    FHeader.BlockCount = 0;
    FHeader.Reserved16 = HeaderReservedValue;
    FHeader.Method = FMethod;
    if (FInner->Write(&FHeader, StreamHeaderSize) < StreamHeaderSize) {
      throw Exception(
          "TSFSAdvancedFileStream.Create - error writing to data stream. May be data stream in "
          "read only mode.");
    }
    FInner->SetSize(StreamHeaderSize);
  }
  FInner->Seek(0, soBeginning);
  FSize = 0;
  LoadBlockHeaders();
  FCurrentBlock = 0;
  FPosition = 0;
  FInner->Seek(0, soBeginning);
}

void TSFSAdvancedFileStream::LoadBlockHeaders() {
  const int64_t saved = FInner->Seek(0, soCurrent);
  FInner->Seek(0, soBeginning);
  const int64_t raw = FInner->GetSize();

  // Raw bytes that do not start with the signature are the bytes of an
  // uncompressed file. A signed header must be sound in every field the
  // chain depends on: a damaged one is refused, never read as content.
  TStreamHeader h{};
  // Header bytes that cannot be read are refused as well: they might be
  // signed.
  const bool read =
      raw >= StreamHeaderSize && FInner->Read(&h, StreamHeaderSize) == StreamHeaderSize;
  if (read == (raw >= StreamHeaderSize) &&
      (!read || std::memcmp(h.StreamSignature, StreamSignature, sizeof StreamSignature) != 0)) {
    FSize = raw;
    FMethod = 0;
    FInner->Seek(saved, soBeginning);
    return;
  }
  const bool sound = read && h.BlockSize >= 1 && h.BlockSize <= MaxStreamBlockSize &&
                     h.Method >= 1 && h.Method <= 9 && h.ExtraHeaderSize >= 0 &&
                     h.ExtraHeaderSize <= raw;
  if (!sound) {
    throw Exception("TSFSAdvancedFileStream.LoadBlockHeaders - damaged stream header, fileName = " +
                    QuoteText(FFileName) + ".");
  }

  FHeader = h;
  BlockHeaders.Clear();
  FMethod = h.Method;
  FSize = 0;
  int64_t p = StreamHeaderSize + static_cast<int64_t>(h.ExtraHeaderSize);
  for (uint32_t i = 0; i < h.BlockCount; ++i) {
    // A block must have its 16 header bytes and end, with its compressed
    // bytes, at or before the next block, which starts within the raw bytes.
    // Every step moves on by at least 16 bytes, so the loop ends.
    TBlockHeader b{};
    bool broken = raw - p < BlockHeaderSize;
    if (!broken) {
      FInner->Seek(p, soBeginning);
      broken = FInner->Read(&b, BlockHeaderSize) != BlockHeaderSize;
    }
    bool keepThis = false;
    int64_t cut = p;
    if (!broken) {
      const int64_t end = p + BlockHeaderSize + static_cast<int64_t>(b.CompressedSize);
      broken = static_cast<int64_t>(b.NextBlockOffset) < end ||
               static_cast<int64_t>(b.NextBlockOffset) > raw;
      // A block whose own bytes are all there and read back whole is kept
      // when only its link is bad: the chain ends behind it.
      if (broken && end <= raw) {
        b.NextBlockOffset = static_cast<uint32_t>(end);
        keepThis = BlockReadsBack(b, p);
        if (keepThis) cut = end;
      }
    }
    if (broken) {
      // The chain ends here. A stream that may write cuts the raw bytes
      // there (never beyond their end) and records the new count; a
      // read-only one keeps the shorter chain in memory only.
      FHeader.BlockCount = i + (keepThis ? 1 : 0);
      if (keepThis) BlockHeaders.Add(b, p);
      if (Writable()) {
        if (keepThis) {
          FInner->Seek(p, soBeginning);
          FInner->WriteBuffer(&b, BlockHeaderSize);
        }
        FInner->SetSize(std::min(cut, raw));
        SaveStreamHeader();
      }
      break;
    }
    BlockHeaders.Add(b, p);
    p = b.NextBlockOffset;
  }

  // Logical byte X lies in block X div BlockSize: every block but the last
  // spans BlockSize bytes. A damaged UncompressedSize is refused when its
  // block is loaded and never widens the file beyond that mapping.
  const int32_t count = BlockHeaders.ItemCount();
  if (count > 0) {
    const TBlockHeader lastBlock = BlockHeader(count - 1);
    FSize = static_cast<int64_t>(count - 1) * h.BlockSize +
            std::min<int64_t>(lastBlock.UncompressedSize, h.BlockSize);
  }
  FInner->Seek(saved, soBeginning);
}

void TSFSAdvancedFileStream::SaveStreamHeader() {
  FInner->Seek(0, soBeginning);
  FInner->WriteBuffer(&FHeader, StreamHeaderSize);
}

void TSFSAdvancedFileStream::LoadBlock(int32_t Index, uint8_t* Out) {
  const int32_t count = BlockHeaders.ItemCount();
  if (Index < 0 || Index >= count) RaiseDecompressionError();
  const TBlockHeader h = BlockHeader(Index);
  const uint32_t bs = FHeader.BlockSize;
  const bool last = Index == count - 1;
  // Only the last block may hold fewer than BlockSize bytes, and none more.
  if (h.CompressedSize == 0 || h.UncompressedSize == 0 || h.UncompressedSize > bs ||
      (!last && h.UncompressedSize != bs) ||
      static_cast<int64_t>(h.CompressedSize) > MaxCompressedBlock(bs)) {
    RaiseDecompressionError();
  }

  if (FPacked.size() < h.CompressedSize) FPacked.resize(h.CompressedSize);
  const auto compressedSize = static_cast<int32_t>(h.CompressedSize);
  FInner->Seek(BlockHeaders.Keys(Index) + BlockHeaderSize, soBeginning);
  if (FInner->Read(FPacked.data(), compressedSize) != compressedSize) {
    RaiseDecompressionError();
  }

  ++FBlocksDecoded;
  int32_t produced = 0;
  if (!DecompressBufferInto(FPacked.data(), compressedSize,
                            std::span<uint8_t>(Out, h.UncompressedSize), FMethod, produced)) {
    RaiseDecompressionError();
  }
  if (produced != static_cast<int32_t>(h.UncompressedSize)) {
    throw Exception("TSFSAdvancedFileStream.LoadBlock - decompression error, invalid size.");
  }
  if (ComputeCheckValue(Out, h.UncompressedSize, ckCrc16) != h.BlockCheck) {
    throw Exception("TSFSAdvancedFileStream.LoadBlock - decompression crc error.");
  }
}

uint8_t* TSFSAdvancedFileStream::WorkBlock() {
  if (FWork.size() < FHeader.BlockSize) FWork.resize(FHeader.BlockSize);
  return FWork.data();
}

const uint8_t* TSFSAdvancedFileStream::KeptBlock(int32_t Index) {
  if (Index == FKeptIndex) return FKept.data();
  FKeptIndex = -1;
  if (FKept.size() < FHeader.BlockSize) FKept.resize(FHeader.BlockSize);
  LoadBlock(Index, FKept.data());
  FKeptIndex = Index;
  return FKept.data();
}

const uint8_t* TSFSAdvancedFileStream::OldBlock(int32_t Index) {
  if (Index == FKeptIndex) return FKept.data();
  uint8_t* work = WorkBlock();
  LoadBlock(Index, work);
  return work;
}

void TSFSAdvancedFileStream::DropKeptBlockFrom(int64_t First) {
  if (FKeptIndex >= First) FKeptIndex = -1;
}

bool TSFSAdvancedFileStream::BlockReadsBack(const TBlockHeader& Header, int64_t Offset) {
  BlockHeaders.Add(Header, Offset);
  bool sound = true;
  try {
    LoadBlock(BlockHeaders.ItemCount() - 1, WorkBlock());
  } catch (const Exception&) {
    sound = false;
  }
  BlockHeaders.SetCount(BlockHeaders.ItemCount() - 1);
  return sound;
}

void TSFSAdvancedFileStream::PrepareBufferForWriting(const uint8_t* Buffer, int32_t Size,
                                                     TBlockHeader& Header,
                                                     std::vector<uint8_t>& Packed) {
  Header.UncompressedSize = static_cast<uint32_t>(Size);
  Header.BlockCheck = ComputeCheckValue(Buffer, static_cast<uint32_t>(Size), ckCrc16);
  int32_t compressedSize = 0;
  if (!CompressBufferAt(Buffer, Size, Packed, BlockHeaderSize, FMethod, compressedSize) ||
      compressedSize <= 0 ||
      Packed.size() < BlockHeaderSize + static_cast<size_t>(compressedSize)) {
    throw Exception(
        "TSFSAdvancedFileStream.PrepareBufferForWriting - compression error in PrepareBuffer.");
  }
  Header.CompressedSize = static_cast<uint32_t>(compressedSize);
}

void TSFSAdvancedFileStream::DoProgress(double Percent) {
  // Sums of 100 / steps may pass 100 by a rounding step.
  if (OnProgress && !SuppressProgress) OnProgress(*this, std::min(Percent, 100.0));
}

void TSFSAdvancedFileStream::RaiseTooLarge(const char* Operation) const {
  throw Exception(AnsiString("TSFSAdvancedFileStream.") + Operation +
                  " - file too large: its compressed blocks would end past raw offset " +
                  IntToStr(MaxRawStreamEnd) + ".");
}

int32_t TSFSAdvancedFileStream::Read(void* Buffer, int32_t Count) {
  DoProgress(0);
  if (FMethod == 0) {
    const int32_t result = FInner->Read(Buffer, Count);
    DoProgress(100);
    return result;
  }
  int32_t total = 0;
  if (FPosition > FSize) return 0;
  const int64_t bs = FHeader.BlockSize;
  if (FPosition < FSize) {
    FCurrentBlock = static_cast<int32_t>(FPosition / bs);
    FProgressSteps = std::max<int64_t>(1, BlockHeaders.ItemCount() - FCurrentBlock);
    FProgressPercentage = 0;
  }
  auto* out = static_cast<uint8_t*>(Buffer);
  while (FPosition < FSize && total < Count) {
    DoProgress(static_cast<double>(FProgressPercentage));
    const int64_t o = FPosition % bs;
    int64_t n = std::min<int64_t>(bs - o, Count - total);
    n = std::min<int64_t>(n, FSize - FPosition);
    const bool known = FCurrentBlock >= 0 && FCurrentBlock < BlockHeaders.ItemCount();
    if (known && o == 0 && FCurrentBlock != FKeptIndex &&
        n == BlockHeader(FCurrentBlock).UncompressedSize) {
      // The whole block goes to the caller: decompressed straight there.
      LoadBlock(FCurrentBlock, out + total);
    } else {
      const uint8_t* block = KeptBlock(FCurrentBlock);
      if (o + n > BlockHeader(FCurrentBlock).UncompressedSize) RaiseDecompressionError();
      std::memcpy(out + total, block + o, static_cast<size_t>(n));
    }
    total += static_cast<int32_t>(n);
    if (total < Count) ++FCurrentBlock;
    FPosition += n;
    FProgressPercentage += 100.0L / FProgressSteps;
  }
  DoProgress(100);
  return total;
}

int32_t TSFSAdvancedFileStream::Write(const void* Buffer, int32_t Count) {
  DoProgress(0);
  if (FMethod == 0) {
    const int32_t result = FInner->Write(Buffer, Count);
    DoProgress(100);
    return result;
  }
  if (Count <= 0) return 0;
  if (FPosition > std::numeric_limits<int64_t>::max() - Count) RaiseTooLarge("Write");
  // A write beyond the end first fills the gap with zero bytes; the gap and
  // the data are laid out in one pass, so that nothing is written unless all
  // of it fits.
  WriteRange(std::min(FPosition, FSize), FPosition, static_cast<const uint8_t*>(Buffer),
             FPosition + Count, "Write");
  DoProgress(100);
  return Count;
}

void TSFSAdvancedFileStream::WriteRange(int64_t RangeStart, int64_t DataStart, const uint8_t* Data,
                                        int64_t End, const char* Operation) {
  const int64_t bs = FHeader.BlockSize;
  const int32_t oldCount = BlockHeaders.ItemCount();
  const int64_t first = RangeStart / bs;
  const int64_t last = (End - 1) / bs;
  const int64_t base = StreamHeaderSize + static_cast<int64_t>(FHeader.ExtraHeaderSize);
  // RangeStart is at most Size, which the blocks cover.
  if (first > oldCount) RaiseDecompressionError();
  const int64_t firstStart =
      first == 0
          ? base
          : static_cast<int64_t>(BlockHeader(static_cast<int32_t>(first) - 1).NextBlockOffset);

  // Every block takes at least its 16 header bytes: a file that cannot fit
  // even so is refused before any block is compressed.
  const int64_t newCount64 = std::max<int64_t>(oldCount, last + 1);
  if (newCount64 > std::numeric_limits<int32_t>::max() ||
      firstStart + (newCount64 - first) * BlockHeaderSize > MaxRawStreamEnd) {
    RaiseTooLarge(Operation);
  }
  const auto newCount = static_cast<int32_t>(newCount64);
  const int64_t newSize = std::max(FSize, End);
  bool moved = last > oldCount - 1;

  FProgressSteps = std::max<int64_t>(1, newCount - first);
  FProgressPercentage = 0;

  // Compress every block the write touches (and, once a block has grown,
  // every later block), reading old blocks from their old places.
  std::vector<TPlannedBlock> plan;
  size_t packs = 0;  // buffers of FPackPool in use
  auto nextPack = [&]() -> size_t {
    if (FPackPool.size() <= packs) FPackPool.emplace_back();
    return packs++;
  };
  // The pool keeps two buffers for the next call; a write that held more
  // gives the rest back.
  struct TPoolTrim {
    std::vector<std::vector<uint8_t>>& Pool;
    ~TPoolTrim() {
      if (Pool.size() > 2) Pool.resize(2);
    }
  } trim{FPackPool};
  bool zeroPacked = false;  // a whole new block of zeros, compressed once
  size_t zeroPack = 0;
  TBlockHeader zeroHeader{};
  int64_t prevNext = firstStart;
  for (int64_t i = first; i < newCount && (moved || i <= last); ++i) {
    DoProgress(static_cast<double>(FProgressPercentage));
    const auto index = static_cast<int32_t>(i);
    const int64_t blockStart = i * bs;
    const bool isFinal = index == newCount - 1;
    const auto len = static_cast<int32_t>(isFinal && newSize % bs != 0 ? newSize % bs : bs);
    const TBlockHeader old = index < oldCount ? BlockHeader(index) : TBlockHeader{};

    TPlannedBlock pb;
    pb.Index = index;
    pb.Header = old;
    const bool onlyZeros =
        index >= oldCount && blockStart >= RangeStart && blockStart + bs <= DataStart;
    if (onlyZeros && len == bs) {
      // Gaps of whole blocks compress alike: one buffer serves them all.
      if (!zeroPacked) {
        uint8_t* zeros = WorkBlock();
        std::memset(zeros, 0, static_cast<size_t>(bs));
        zeroPack = nextPack();
        PrepareBufferForWriting(zeros, len, zeroHeader, FPackPool[zeroPack]);
        zeroPacked = true;
      }
      pb.Header.UncompressedSize = zeroHeader.UncompressedSize;
      pb.Header.BlockCheck = zeroHeader.BlockCheck;
      pb.Header.CompressedSize = zeroHeader.CompressedSize;
      pb.Pack = zeroPack;
    } else {
      // The new bytes of this block: [from, to) of the file, from Data.
      int64_t from = blockStart;
      int64_t to = blockStart;
      if (i <= last) {
        from = std::max(blockStart, DataStart);
        to = std::max(from, std::min(blockStart + bs, End));
      }
      // An existing block is read even when the new bytes cover it: a block
      // that cannot be read fails the write as before.
      const uint8_t* oldBytes = index < oldCount ? OldBlock(index) : nullptr;
      const uint8_t* source;
      if (from == blockStart && to - blockStart == len) {
        // Covered by the new bytes: compressed straight from the caller's.
        source = Data + (from - DataStart);
      } else {
        // Old bytes (or zeros past them), then the new bytes over them.
        uint8_t* work = WorkBlock();
        const size_t kept = index < oldCount ? old.UncompressedSize : 0;
        if (oldBytes != nullptr && oldBytes != work) std::memcpy(work, oldBytes, kept);
        if (kept < static_cast<size_t>(len)) {
          std::memset(work + kept, 0, static_cast<size_t>(len) - kept);
        }
        if (from < to) {
          std::memcpy(work + (from - blockStart), Data + (from - DataStart),
                      static_cast<size_t>(to - from));
        }
        source = work;
      }
      pb.Pack = nextPack();
      PrepareBufferForWriting(source, len, pb.Header, FPackPool[pb.Pack]);
    }

    // A block that stays or shrinks goes back in place (leaving a gap before
    // the next one); one that grows moves itself and every later block.
    pb.Offset = prevNext;
    const int64_t end =
        pb.Offset + BlockHeaderSize + static_cast<int64_t>(pb.Header.CompressedSize);
    pb.Next = old.NextBlockOffset;
    if (isFinal) pb.Next = end;
    if (pb.Header.CompressedSize > old.CompressedSize) moved = true;
    if (moved && !isFinal) pb.Next = end;
    if (end > MaxRawStreamEnd || pb.Next > MaxRawStreamEnd) RaiseTooLarge(Operation);
    prevNext = pb.Next;
    plan.push_back(pb);
    FProgressPercentage += 100.0L / FProgressSteps;
  }

  // The kept block goes before any byte of the blocks planned changes.
  DropKeptBlockFrom(first);

  // Room for the new layout is secured before any old byte is overwritten:
  // a full disk then fails the write with the file as it was. The blocks go
  // out from the last to the first (when one block grows, every later one
  // moves up, so a write broken off half way leaves the blocks before the
  // ones written readable), and the stream takes the new layout only once
  // every block is on disk. Each block goes out in one transfer: its header
  // is put into the room in front of its compressed bytes.
  int64_t newEnd = 0;
  for (const TPlannedBlock& pb : plan) {
    newEnd = std::max(newEnd,
                      pb.Offset + BlockHeaderSize + static_cast<int64_t>(pb.Header.CompressedSize));
  }
  const int64_t oldEnd = FInner->GetSize();
  if (newEnd > oldEnd) SecureRoom(oldEnd, newEnd);
  try {
    for (auto it = plan.rbegin(); it != plan.rend(); ++it) {
      DoProgress(static_cast<double>(FProgressPercentage));
      TBlockHeader header = it->Header;
      header.NextBlockOffset = static_cast<uint32_t>(it->Next);
      std::vector<uint8_t>& pack = FPackPool[it->Pack];
      std::memcpy(pack.data(), &header, BlockHeaderSize);
      FInner->Seek(it->Offset, soBeginning);
      FInner->WriteBuffer(pack.data(),
                          BlockHeaderSize + static_cast<int32_t>(header.CompressedSize));
    }
  } catch (...) {
    if (newEnd > oldEnd) GiveRoomBack(oldEnd);
    throw;
  }

  BlockHeaders.SetCount(newCount);
  for (TPlannedBlock& pb : plan) {
    pb.Header.NextBlockOffset = static_cast<uint32_t>(pb.Next);
    BlockHeaders.SetRecord(pb.Index, pb.Header);
    BlockHeaders.Keys(pb.Index) = pb.Offset;
  }
  FSize = newSize;
  FPosition = End;
  FCurrentBlock = static_cast<int32_t>(std::min<int64_t>(FPosition / bs, newCount));
  FHeader.BlockCount = static_cast<uint32_t>(newCount);
  SaveStreamHeader();
}

void TSFSAdvancedFileStream::SecureRoom(int64_t OldEnd, int64_t NewEnd) {
  FInner->SetSize(NewEnd);
  if (FInner->GetSize() < NewEnd) {
    GiveRoomBack(OldEnd);
    throw EWriteError("Stream write error");
  }
}

void TSFSAdvancedFileStream::GiveRoomBack(int64_t OldEnd) {
  try {
    if (FInner->GetSize() > OldEnd) FInner->SetSize(OldEnd);
  } catch (const std::exception&) {
    // The bytes beyond the old end belong to no block; they may stay.
  }
}

int64_t TSFSAdvancedFileStream::Seek(int64_t Offset, uint16_t Origin) {
  if (FMethod == 0) return FInner->Seek(Offset, Origin);
  switch (Origin) {
    case soBeginning:
      FPosition = Offset;
      break;
    case soCurrent:
      FPosition = SaturatedAdd(FPosition, Offset);
      break;
    case soEnd:
      FPosition = SaturatedAdd(FSize, Offset);
      break;
    default:
      break;
  }
  if (FPosition <= 0) {
    FPosition = 0;
    FCurrentBlock = 0;
  } else {
    FCurrentBlock = FSize != 0
                        ? static_cast<int32_t>(std::min<int64_t>(
                              FPosition / FHeader.BlockSize, std::numeric_limits<int32_t>::max()))
                        : 0;
  }
  return FPosition;
}

void TSFSAdvancedFileStream::SetSize(int64_t NewSize) {
  if (FMethod == 0) {
    FInner->SetSize(NewSize);
    return;
  }
  if (NewSize < 0) NewSize = 0;
  if (NewSize == FSize) return;

  if (NewSize > FSize) {
    const int64_t position = FPosition;
    Seek(0, soEnd);
    const int64_t ext = NewSize - FSize;
    const bool suppressed = SuppressProgress;
    SuppressProgress = true;
    try {
      WriteRange(FSize, NewSize, nullptr, NewSize, "SetSize");
    } catch (...) {
      // A growth that fails leaves the position where it was.
      SuppressProgress = suppressed;
      Seek(position, soBeginning);
      throw;
    }
    SuppressProgress = suppressed;
    if (FSize != NewSize) {
      throw Exception("TSFSAdvancedFileStream.SetSize - error extending file. NewSize = " +
                      IntToStr(NewSize) + ", extSize = " + IntToStr(ext));
    }
    return;
  }

  // Shrinking: blocks past the new end go, the block it falls into is cut.
  const int64_t bs = FHeader.BlockSize;
  const auto k = static_cast<int32_t>(NewSize / bs);
  const auto r = static_cast<int32_t>(NewSize % bs);
  if (k >= BlockHeaders.ItemCount()) RaiseDecompressionError();
  TBlockHeader rewritten{};
  if (FPackPool.empty()) FPackPool.emplace_back();
  std::vector<uint8_t>& pack = FPackPool.front();
  if (r > 0) PrepareBufferForWriting(OldBlock(k), r, rewritten, pack);
  // Blocks from k on change or go: the kept block goes first.
  DropKeptBlockFrom(k);
  const int64_t cutAt = BlockHeaders.Keys(k);
  const int64_t end = cutAt + BlockHeaderSize + static_cast<int64_t>(rewritten.CompressedSize);
  if (r > 0 && end > MaxRawStreamEnd) RaiseTooLarge("SetSize");

  // The cut block goes to disk first (in its old place, with room secured
  // when it grew), then the stream header with the new count, and only then
  // are the raw bytes behind it dropped.
  const int32_t keep = k + (r > 0 ? 1 : 0);
  if (r > 0) {
    rewritten.NextBlockOffset = static_cast<uint32_t>(end);
    const int64_t oldEnd = FInner->GetSize();
    if (end > oldEnd) SecureRoom(oldEnd, end);
    std::memcpy(pack.data(), &rewritten, BlockHeaderSize);
    try {
      FInner->Seek(cutAt, soBeginning);
      FInner->WriteBuffer(pack.data(),
                          BlockHeaderSize + static_cast<int32_t>(rewritten.CompressedSize));
    } catch (...) {
      if (end > oldEnd) GiveRoomBack(oldEnd);
      throw;
    }
  }
  BlockHeaders.SetCount(keep);
  if (r > 0) BlockHeaders.SetRecord(k, rewritten);
  FHeader.BlockCount = static_cast<uint32_t>(keep);
  FSize = NewSize;
  SaveStreamHeader();
  FInner->SetSize(r > 0 ? end : cutAt);
  if (FPosition > FSize) Seek(0, soEnd);
}

}  // namespace zk
