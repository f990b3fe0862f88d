/*
 * Implements the byte-store operations that follow from a subclass's Seek, Read, Write, Open and
 * Close. Position and size come from Seek with origin 0 (beginning), 1 (current) or 2 (end). The
 * exact transfers turn a short count into an exception, and CopyFrom builds on them. Scatter and
 * gather seek once, then move the pieces through Read or Write in order. Reopen keeps the position
 * across Close and Open.
 */
#include "container/storage/SFSAbstractFile.h"

#include <algorithm>
#include <vector>

#include "platform/rtl/Exception.h"

namespace zk {

TSFSAbstractFile::TSFSAbstractFile(AnsiString FileName, bool ReadOnly, bool Exclusive)
    : FFileName(std::move(FileName)), FExclusive(Exclusive), FReadOnly(ReadOnly) {}

void TSFSAbstractFile::SetExclusive(bool Value) {
  FExclusive = Value;
}
void TSFSAbstractFile::SetPosition(int64_t Value) {
  Seek(Value, 0);
}
int64_t TSFSAbstractFile::GetPosition() {
  return Seek(0, 1);
}
void TSFSAbstractFile::SetReadOnly(bool Value) {
  FReadOnly = Value;
}

int64_t TSFSAbstractFile::GetSize() {
  const int64_t position = Seek(0, 1);
  const int64_t size = Seek(0, 2);
  Seek(position, 0);
  return size;
}

void TSFSAbstractFile::ReadBuffer(void* Buffer, int32_t Count) {
  if (Count != 0 && Read(Buffer, Count) != Count)
    throw Exception("TSFSAbstractFile.ReadBuffer - Stream read error");
}

void TSFSAbstractFile::WriteBuffer(const void* Buffer, int32_t Count) {
  if (Count != 0 && Write(Buffer, Count) != Count)
    throw Exception("TSFSAbstractFile.WriteBuffer - Stream write error");
}

namespace {

template <class Slice, class Move>
int32_t MovePieces(const Slice* Slices, int32_t Count, Move move) {
  int32_t total = 0;
  for (int32_t i = 0; i < Count; ++i) {
    if (Slices[i].Count <= 0) continue;
    const int32_t n = move(Slices[i]);
    // A failure after some bytes moved reports those bytes; -1 comes back only when nothing moved
    // yet. Example: pieces of 10 and 20 bytes, the second Write fails, so the result is 10.
    if (n < 0) return total > 0 ? total : -1;
    total += n;
    // A short piece ends the transfer, so the total is always one run of bytes starting at Offset.
    if (n < Slices[i].Count) break;
  }
  return total;
}

}  // namespace

int32_t TSFSAbstractFile::ReadScatter(int64_t Offset, const os::TReadSlice* Slices, int32_t Count) {
  // A seek that lands anywhere but Offset counts as a failed call, and no piece is moved.
  if (Offset < 0 || Seek(Offset, 0) != Offset) return -1;
  return MovePieces(Slices, Count,
                    [this](const os::TReadSlice& s) { return Read(s.Buffer, s.Count); });
}

int32_t TSFSAbstractFile::WriteGather(int64_t Offset, const os::TWriteSlice* Slices,
                                      int32_t Count) {
  if (Offset < 0 || Seek(Offset, 0) != Offset) return -1;
  return MovePieces(Slices, Count,
                    [this](const os::TWriteSlice& s) { return Write(s.Buffer, s.Count); });
}

int64_t TSFSAbstractFile::CopyFrom(TSFSAbstractFile& Source, int64_t Count) {
  constexpr int64_t ChunkSize = 61440;
  if (Count == 0) {
    Source.SetPosition(0);
    // Source is rewound first, so the whole of it is copied. An empty Source gives Count 0, which
    // returns 0 on the next line.
    Count = Source.GetSize();
  }
  // A negative Count, such as a failed GetSize of -1, is returned as it is, and nothing is copied.
  if (Count <= 0) return Count;
  // The buffer is at most 61440 bytes. Example: Count 100000 is copied as 61440 bytes and then
  // 38560 bytes.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(Count, ChunkSize)));
  for (int64_t remaining = Count; remaining > 0;) {
    const auto n =
        static_cast<int32_t>(std::min<int64_t>(remaining, static_cast<int64_t>(buffer.size())));
    // A short read throws, and the chunks already written stay in this file.
    Source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    remaining -= n;
  }
  return Count;
}

void TSFSAbstractFile::Reopen() {
  // The position is taken while the file is still open, because Close ends the store's handle.
  const int64_t position = GetPosition();
  Close();
  Open(false);
  SetPosition(position);
}

}  // namespace zk
