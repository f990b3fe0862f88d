// The compressed block stream over memory and sparse stores: the raw layout,
// reading, writing, moving blocks, resizing, progress, and damaged or hostile
// raw bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "container/api/AdvancedFileStream.h"
#include "container/compress/SFSCompress.h"
#include "container/crypto/CheckValue.h"
#include "tests/api/StreamTestSupport.h"

namespace zk {
namespace {

using namespace zk::testing;

// 524288 bytes; every block but the last holds exactly this many uncompressed bytes, as
// ExpectSoundChain checks, so offsets like BS1 + 5 fall inside block 1.
constexpr int64_t BS1 = 524288;   // block size of method 1
constexpr int64_t BS2 = 1048576;  // block size of method 2

// The three messages LoadBlock raises; tests compare whole strings, so the wording here must match
// the stream's wording exactly.
const char* const DecompressionError = "TSFSAdvancedFileStream.LoadBlock - decompression error.";
const char* const InvalidSizeError =
    "TSFSAdvancedFileStream.LoadBlock - decompression error, invalid size.";
const char* const CrcError = "TSFSAdvancedFileStream.LoadBlock - decompression crc error.";

// Used where a damage case may trip any of the three load checks first, depending on how the
// corrupted bytes decompress.
bool IsLoadBlockError(const std::string& Message) {
  return Message == DecompressionError || Message == InvalidSizeError || Message == CrcError;
}

// A memory store whose reads can be cut short and whose writes refused.
class TFaultyMemoryStream : public TMemoryStream {
 public:
  // Cuts one byte off any read longer than a block header, so header reads of 16 bytes or fewer
  // still succeed while reads of compressed bytes come up short.
  bool ShortReads = false;
  // Makes every write report 0 bytes stored without touching the memory.
  bool RefuseWrites = false;

  int32_t Read(void* Buffer, int32_t Count) override {
    // Example: a read of 16 passes unchanged; a read of 500 asks the base class for only 499.
    if (ShortReads && Count > BlockHeaderSize) --Count;
    return TMemoryStream::Read(Buffer, Count);
  }
  int32_t Write(const void* Buffer, int32_t Count) override {
    return RefuseWrites ? 0 : TMemoryStream::Write(Buffer, Count);
  }
};

// Creates a new file over an empty memory store with mode 0xFFFF; the constructor writes the
// stream header at once, so even an unwritten method-1 file is 128 raw bytes.
std::unique_ptr<TSFSAdvancedFileStream> NewStream(uint8_t Method) {
  return std::make_unique<TSFSAdvancedFileStream>(std::make_unique<TMemoryStream>(), "f.dat",
                                                  0xFFFF, Method);
}

// Opens existing raw bytes; mode 2 lets the stream repair a broken chain in place, mode 0 leaves
// the raw bytes untouched. The method comes from the header, so 0 is passed.
std::unique_ptr<TSFSAdvancedFileStream> OpenStream(const std::vector<uint8_t>& Raw,
                                                   uint16_t Mode = 2) {
  return std::make_unique<TSFSAdvancedFileStream>(MemoryWith(Raw), "f.dat", Mode, 0);
}

// Relies on the inner store being a TMemoryStream; dynamic_cast on a reference throws
// std::bad_cast otherwise, so this only suits streams built by NewStream or OpenStream.
std::vector<uint8_t> RawOf(TSFSAdvancedFileStream& S) {
  return BytesOf(dynamic_cast<TMemoryStream&>(S.InnerStream()));
}

void WriteAll(TStream& S, const std::vector<uint8_t>& Data) {
  // An empty vector issues no write call at all.
  if (!Data.empty()) S.WriteBuffer(Data.data(), static_cast<int32_t>(Data.size()));
}

// The raw bytes a new file holds after Data is written with Method in one call.
std::vector<uint8_t> Stored(uint8_t Method, const std::vector<uint8_t>& Data) {
  auto s = NewStream(Method);
  WriteAll(*s, Data);
  return RawOf(*s);
}

// Compresses Data on its own, outside the stream, so tests can compare the stored block bytes with
// it; the buffer is trimmed to the size CompressBuffer reports.
std::vector<uint8_t> Compressed(const std::vector<uint8_t>& Data, uint8_t Method) {
  std::vector<uint8_t> out;
  int32_t size = 0;
  EXPECT_TRUE(CompressBuffer(Data.data(), static_cast<int32_t>(Data.size()), out, Method, size));
  out.resize(static_cast<size_t>(size));
  return out;
}

// The chain as the stream holds it agrees with itself and with the raw bytes.
void ExpectSoundChain(TSFSAdvancedFileStream& S) {
  // Every NextBlockOffset must stay within this raw size.
  const int64_t raw = S.InnerStream().GetSize();
  // Block 0 starts right behind the fixed header and any extra header: 128 + 0 in a new file.
  int64_t expectedStart = StreamHeaderSize + S.Header().ExtraHeaderSize;
  int64_t size = 0;
  // Walks the chain in order; each block must start where its predecessor's NextBlockOffset
  // points, which may leave a gap behind the compressed bytes but never runs past the raw end.
  for (int32_t i = 0; i < S.BlockCount(); ++i) {
    const TBlockHeader h = S.BlockHeader(i);
    EXPECT_EQ(S.BlockOffset(i), expectedStart) << "block " << i;
    EXPECT_GE(h.NextBlockOffset, S.BlockOffset(i) + BlockHeaderSize + h.CompressedSize);
    EXPECT_LE(h.NextBlockOffset, raw);
    // Only the last block may hold fewer than BlockSize bytes.
    if (i + 1 < S.BlockCount()) {
      EXPECT_EQ(h.UncompressedSize, S.Header().BlockSize);
    }
    size += h.UncompressedSize;
    expectedStart = h.NextBlockOffset;
  }
  // The header's count and the sum of block sizes must both agree with the chain the stream
  // walked.
  EXPECT_EQ(S.Header().BlockCount, static_cast<uint32_t>(S.BlockCount()));
  EXPECT_EQ(S.GetSize(), size);
}

// ---- layout ----

TEST(AdvancedFileStream, Method0LeavesNoStreamHeader) {
  // Method 0 stores the bytes as they are, with no header; reopening bytes without the signature
  // gives a plain method-0 stream of the same size.
  const std::vector<uint8_t> data = TextBytes(3000, 1);
  auto s = NewStream(0);
  WriteAll(*s, data);
  EXPECT_EQ(s->Method(), 0);
  EXPECT_EQ(RawOf(*s), data);

  auto again = OpenStream(data);
  EXPECT_EQ(again->Method(), 0);
  EXPECT_EQ(again->GetSize(), 3000);
  EXPECT_EQ(ReadAll(*again), data);
}

TEST(AdvancedFileStream, ShortOrUnsignedRawBytesPassThrough) {
  // 127 bytes is one short of the 128-byte stream header, so the signature alone does not make it
  // a compressed stream.
  std::vector<uint8_t> shortSigned = Stored(1, TextBytes(500, 2));
  shortSigned.resize(127);
  std::vector<uint8_t> unsignedRaw = Stored(1, TextBytes(500, 2));
  // Changing byte 3 breaks the four-byte signature, so the bytes are taken as plain content.
  unsignedRaw[3] = 0x02;
  for (const auto& raw : {shortSigned, unsignedRaw, std::vector<uint8_t>{}}) {
    auto s = OpenStream(raw);
    EXPECT_EQ(s->Method(), 0);
    EXPECT_EQ(s->GetSize(), static_cast<int64_t>(raw.size()));
    EXPECT_EQ(ReadAll(*s), raw);
  }
}

TEST(AdvancedFileStream, UnsoundSignedStreamHeaderIsRefused) {
  const std::vector<uint8_t> good = Stored(1, TextBytes(1000, 3));
  struct Case {
    const char* What;
    size_t At;
    // Fields sit at offset 4 (BlockSize), 20 (Method, one byte) and 23 (ExtraHeaderSize).
    int Width;  // 1 or 4 bytes
    int64_t Value;
  };
  const Case cases[] = {
      {"BlockSize 0", 4, 4, 0},
      {"BlockSize above 1.5 MiB", 4, 4, 1572865},
      {"Method 0", 20, 1, 0},
      {"Method 10", 20, 1, 10},
      {"negative ExtraHeaderSize", 23, 4, -1},
      {"ExtraHeaderSize beyond the raw size", 23, 4, static_cast<int64_t>(good.size()) + 1},
  };
  // A damaged header behind the signature is never taken for the content of
  // an uncompressed file, whether the stream may write or not; nothing is
  // written either.
  for (const Case& c : cases) {
    std::vector<uint8_t> raw = good;
    if (c.Width == 1) {
      raw[c.At] = static_cast<uint8_t>(c.Value);
    } else {
      Put32(raw, c.At, static_cast<uint32_t>(c.Value));
    }
    // Both a read-only and a writable open must refuse the header; the store is kept outside
    // through TStreamRef so its bytes can be checked after the constructor throws.
    for (uint16_t mode : {0, 2}) {
      auto store = MemoryWith(raw);
      EXPECT_EQ(MessageOf([&] {
                  TSFSAdvancedFileStream s(std::make_unique<TStreamRef>(*store), "f.dat", mode, 0);
                }),
                "TSFSAdvancedFileStream.LoadBlockHeaders - damaged stream header, fileName = "
                "\"f.dat\".")
          << c.What;
      EXPECT_EQ(BytesOf(*store), raw) << c.What;
    }
  }

  // The limits themselves are taken.
  std::vector<uint8_t> widest = good;
  // 1572864 is exactly 1.5 MiB, the largest block size accepted; even read-only, the file still
  // opens as method 1 with its 1000 bytes.
  Put32(widest, 4, 1572864);
  auto s = OpenStream(widest, 0);
  EXPECT_EQ(s->Method(), 1);
  EXPECT_EQ(s->GetSize(), 1000);
}

TEST(AdvancedFileStream, TenBytesWithMethod2GiveExactLayout) {
  const std::vector<uint8_t> data = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  const std::vector<uint8_t> raw = Stored(2, data);
  const std::vector<uint8_t> packed = Compressed(data, 2);
  const auto c = static_cast<uint32_t>(packed.size());
  // 128-byte stream header plus a 16-byte block header plus c compressed bytes.
  ASSERT_EQ(raw.size(), 144 + c);

  EXPECT_EQ(std::vector<uint8_t>(raw.begin(), raw.begin() + 4),
            (std::vector<uint8_t>{0x0A, 0x12, 0x06, 0x01}));
  // BlockSize of method 2 at offset 4, then 0 at offset 8 and BlockCount 1 at offset 12.
  EXPECT_EQ(Get32(raw, 4), 1048576u);
  EXPECT_EQ(Get32(raw, 8), 0u);
  EXPECT_EQ(Get32(raw, 12), 1u);
  EXPECT_EQ(Get32(raw, 16), 0x40000000u);
  // Method byte at offset 20; ExtraHeaderSize at offset 23 is 0, and the rest up to 128 is zero
  // filled.
  EXPECT_EQ(raw[20], 2);
  EXPECT_EQ(raw[21], 0);
  EXPECT_EQ(raw[22], 0);
  EXPECT_EQ(Get32(raw, 23), 0u);
  for (size_t i = 27; i < 128; ++i) EXPECT_EQ(raw[i], 0) << i;

  // Block header at 128: CompressedSize, UncompressedSize, the CRC16 check of the uncompressed
  // bytes, and NextBlockOffset pointing just past this block's own compressed bytes.
  EXPECT_EQ(Get32(raw, 128), c);
  EXPECT_EQ(Get32(raw, 132), 10u);
  EXPECT_EQ(Get32(raw, 136), ComputeCheckValue(data.data(), 10, ckCrc16));
  EXPECT_EQ(Get32(raw, 140), 144 + c);
  EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 144, raw.end()), packed);
  EXPECT_EQ(raw[144], 0x78);

  EXPECT_EQ(ReadAll(*OpenStream(raw)), data);
}

TEST(AdvancedFileStream, OneBlockPlusOneByteMakesTwoBlocks) {
  // BS2 + 1 bytes: block 0 is full at 1048576, block 1 holds the single extra byte.
  const std::vector<uint8_t> data = TextBytes(BS2 + 1, 4);
  auto s = NewStream(2);
  WriteAll(*s, data);
  ASSERT_EQ(s->BlockCount(), 2);
  EXPECT_EQ(s->BlockHeader(0).UncompressedSize, 1048576u);
  EXPECT_EQ(s->BlockHeader(1).UncompressedSize, 1u);
  ExpectSoundChain(*s);

  auto again = OpenStream(RawOf(*s));
  EXPECT_EQ(again->BlockCount(), 2);
  EXPECT_EQ(ReadAll(*again), data);
}

TEST(AdvancedFileStream, ReadsAtAcrossAndBeyondTheEnd) {
  const std::vector<uint8_t> data = TextBytes(1000, 5);
  auto s = OpenStream(Stored(1, data));
  uint8_t buf[100];
  // Reading at the end returns 0; a seek past the end is allowed and reads there also return 0.
  EXPECT_EQ(s->Seek(0, soEnd), 1000);
  EXPECT_EQ(s->Read(buf, 100), 0);
  EXPECT_EQ(s->Seek(990, soBeginning), 990);
  ASSERT_EQ(s->Read(buf, 100), 10);
  EXPECT_EQ(0, std::memcmp(buf, data.data() + 990, 10));
  EXPECT_EQ(s->Seek(1000, soCurrent), 2000);
  EXPECT_EQ(s->Read(buf, 100), 0);
  // Trace: after reading 10 bytes at 990 the position is 1000, +1000 gives 2000, and -5000 from
  // there would be -3000, which is clamped to 0.
  EXPECT_EQ(s->Seek(-5000, soCurrent), 0);
  EXPECT_EQ(s->Seek(-1, soEnd), 999);
  EXPECT_EQ(s->Seek(0, 7), 999);  // an unknown origin leaves the position
  EXPECT_EQ(s->GetSize(), 1000);
  EXPECT_EQ(s->GetPosition(), 999);
}

TEST(AdvancedFileStream, ReadAcrossBlocksReturnsEveryByte) {
  const std::vector<uint8_t> data = TextBytes(3 * BS1 + 77, 6);
  auto s = OpenStream(Stored(1, data));
  // Starting 3 bytes before the end of block 0, a read of BS1 + 10 bytes spans blocks 0, 1 and 2
  // and ends at 2 * BS1 + 7, inside block 2.
  s->Seek(BS1 - 3, soBeginning);
  const std::vector<uint8_t> got = ReadBytes(*s, BS1 + 10);
  EXPECT_EQ(got, std::vector<uint8_t>(data.begin() + BS1 - 3, data.begin() + 2 * BS1 + 7));
  EXPECT_EQ(s->GetPosition(), 2 * BS1 + 7);
  EXPECT_EQ(s->CurrentBlock(), 2);
  EXPECT_EQ(ReadAll(*s), data);
}

// ---- writing ----

TEST(AdvancedFileStream, WritePastTheEndFillsTheGapWithZeros) {
  struct Case {
    int64_t Size;
    int64_t Gap;
  };
  // Cases: a gap inside one block; a gap in an empty file; a gap spanning several whole zero
  // blocks; an old end exactly on a block boundary; and BS1 - 1 with gap 1, which puts the byte at
  // index BS1, the first byte of a new block.
  const Case cases[] = {{1000, 5000}, {0, 5000}, {1000, 3 * BS1 + 7}, {BS1, 10}, {BS1 - 1, 1}};
  for (const Case& c : cases) {
    std::vector<uint8_t> expected = TextBytes(static_cast<size_t>(c.Size), 7);
    auto s = NewStream(1);
    WriteAll(*s, expected);
    // Seeking past the end does not grow the file; only the write does.
    EXPECT_EQ(s->Seek(c.Gap, soEnd), c.Size + c.Gap);
    const uint8_t x = 'x';
    EXPECT_EQ(s->Write(&x, 1), 1);
    // The model fills the gap with zeros just as the stream must.
    expected.resize(static_cast<size_t>(c.Size + c.Gap), 0);
    expected.push_back(x);
    EXPECT_EQ(s->GetSize(), c.Size + c.Gap + 1) << c.Size << "+" << c.Gap;
    EXPECT_EQ(s->GetPosition(), c.Size + c.Gap + 1);
    ExpectSoundChain(*s);
    EXPECT_EQ(ReadAll(*s), expected);
    EXPECT_EQ(ReadAll(*OpenStream(RawOf(*s))), expected) << c.Size << "+" << c.Gap;
  }
}

TEST(AdvancedFileStream, OverwriteWithWorseCompressingDataMovesLaterBlocks) {
  std::vector<uint8_t> expected = TextBytes(3 * BS1 + 500, 8);
  auto s = NewStream(1);
  WriteAll(*s, expected);
  // Text compresses well, so these offsets reflect small compressed blocks.
  const int64_t o1 = s->BlockOffset(1), o2 = s->BlockOffset(2), o3 = s->BlockOffset(3);

  const std::vector<uint8_t> noise = RandomBytes(100000, 9);
  // 100000 random bytes from BS1 + 1000 land inside block 1 and grow its compressed size, so
  // blocks 2 and 3 must move up while block 1 keeps its start.
  s->Seek(BS1 + 1000, soBeginning);
  WriteAll(*s, noise);
  std::copy(noise.begin(), noise.end(), expected.begin() + BS1 + 1000);

  EXPECT_EQ(s->BlockOffset(1), o1);
  EXPECT_GT(s->BlockOffset(2), o2);
  EXPECT_GT(s->BlockOffset(3), o3);
  // Moved blocks are packed: each starts right behind the previous block's compressed bytes, with
  // no gap.
  for (int32_t r = 2; r < s->BlockCount(); ++r) {
    const TBlockHeader prev = s->BlockHeader(r - 1);
    EXPECT_EQ(s->BlockOffset(r), s->BlockOffset(r - 1) + BlockHeaderSize + prev.CompressedSize);
  }
  ExpectSoundChain(*s);
  EXPECT_EQ(ReadAll(*s), expected);
  auto again = OpenStream(RawOf(*s));
  ExpectSoundChain(*again);
  EXPECT_EQ(ReadAll(*again), expected);
}

TEST(AdvancedFileStream, OverwriteWithBetterCompressingDataStaysInPlace) {
  // Random bytes barely compress, so zeros written over block 1 make it much smaller.
  std::vector<uint8_t> expected = RandomBytes(3 * BS1, 10);
  auto s = NewStream(1);
  WriteAll(*s, expected);
  const int64_t o2 = s->BlockOffset(2);
  const int64_t rawSize = s->InnerStream().GetSize();

  const std::vector<uint8_t> zeros(BS1, 0);
  s->Seek(BS1, soBeginning);
  WriteAll(*s, zeros);
  std::fill(expected.begin() + BS1, expected.begin() + 2 * BS1, 0);

  EXPECT_EQ(s->BlockOffset(2), o2);
  // The shrunk block is rewritten in place; its link still points at block 2's old start and the
  // raw size stays the same.
  EXPECT_EQ(s->BlockHeader(1).NextBlockOffset, o2);  // a gap is left behind block 1
  EXPECT_LT(s->BlockOffset(1) + BlockHeaderSize + s->BlockHeader(1).CompressedSize, o2);
  EXPECT_EQ(s->InnerStream().GetSize(), rawSize);
  ExpectSoundChain(*s);
  EXPECT_EQ(ReadAll(*OpenStream(RawOf(*s))), expected);
}

TEST(AdvancedFileStream, RandomOperationsMatchAModel) {
  // Fixed seed, so every run takes the same steps.
  std::mt19937 rng(11);
  std::vector<uint8_t> model;
  auto s = NewStream(1);
  for (int step = 0; step < 40; ++step) {
    // Kinds 0 to 5 write, 6 and 7 resize, 8 and 9 reopen from the raw bytes.
    const uint32_t kind = rng() % 10;
    if (kind < 6) {
      // The start may lie up to BS1 past the current end, so writes with a zero-filled gap are
      // covered too.
      const int64_t at = static_cast<int64_t>(rng() % (model.size() + BS1));
      // Lengths run from 1 byte up to 1.5 blocks.
      const size_t len = 1 + rng() % (3 * BS1 / 2);
      const std::vector<uint8_t> bytes =
          rng() % 2 ? TextBytes(len, rng()) : RandomBytes(len, rng());
      s->Seek(at, soBeginning);
      WriteAll(*s, bytes);
      const auto end = static_cast<size_t>(at) + len;
      if (model.size() < end) model.resize(end, 0);
      std::copy(bytes.begin(), bytes.end(), model.begin() + at);
    } else if (kind < 8) {
      const auto size = static_cast<int64_t>(rng() % (model.size() + BS1 + 1));
      s->SetSize(size);
      model.resize(static_cast<size_t>(size), 0);
    } else {
      // Reopens writable over a copy of the current raw bytes, replacing the stream so later steps
      // work on the reopened one.
      s = OpenStream(RawOf(*s));
    }
    ASSERT_EQ(s->GetSize(), static_cast<int64_t>(model.size())) << "step " << step;
    ExpectSoundChain(*s);
    // The full content is compared every eighth step; size and chain are checked every step.
    if (step % 8 == 7) {
      ASSERT_EQ(ReadAll(*s), model) << "step " << step;
    }
  }
  EXPECT_EQ(ReadAll(*OpenStream(RawOf(*s))), model);
}

TEST(AdvancedFileStream, EmptyAndZeroCountWritesChangeNothing) {
  auto s = NewStream(1);
  const std::vector<uint8_t> raw = RawOf(*s);
  // A new method-1 file holds only its 128-byte header.
  ASSERT_EQ(raw.size(), 128u);
  uint8_t b = 1;
  EXPECT_EQ(s->Write(&b, 0), 0);
  // Zero and negative counts both return 0 and write nothing.
  EXPECT_EQ(s->Write(&b, -1), 0);
  EXPECT_EQ(RawOf(*s), raw);
  EXPECT_EQ(s->GetSize(), 0);
  EXPECT_EQ(s->BlockCount(), 0);
  EXPECT_EQ(s->Read(&b, 1), 0);
}

// ---- resizing ----

TEST(AdvancedFileStream, SetSizeToWholeBlocksCutsTheRawBytes) {
  const std::vector<uint8_t> data = TextBytes(2 * BS1 + 1000, 12);
  auto s = NewStream(1);
  WriteAll(*s, data);
  ASSERT_EQ(s->BlockCount(), 3);
  const int64_t third = s->BlockOffset(2);

  // Cutting on a block boundary drops block 2 whole: the raw bytes end exactly where it started,
  // BlockCount at offset 12 becomes 2, and the position, which was at the old end, moves to the
  // new end.
  s->SetSize(2 * BS1);
  EXPECT_EQ(s->BlockCount(), 2);
  EXPECT_EQ(s->GetSize(), 2 * BS1);
  EXPECT_EQ(s->GetPosition(), 2 * BS1);
  std::vector<uint8_t> raw = RawOf(*s);
  EXPECT_EQ(static_cast<int64_t>(raw.size()), third);
  EXPECT_EQ(Get32(raw, 12), 2u);
  EXPECT_EQ(ReadAll(*OpenStream(raw)), std::vector<uint8_t>(data.begin(), data.begin() + 2 * BS1));

  // Cutting to 0 leaves just the 128-byte header with count 0.
  s->SetSize(0);
  raw = RawOf(*s);
  EXPECT_EQ(raw.size(), 128u);
  EXPECT_EQ(Get32(raw, 12), 0u);
  EXPECT_EQ(s->GetSize(), 0);
  EXPECT_EQ(OpenStream(raw)->GetSize(), 0);
}

TEST(AdvancedFileStream, SetSizeInsideABlockRewritesIt) {
  const std::vector<uint8_t> data = TextBytes(2 * BS1 + 1000, 13);
  auto s = NewStream(1);
  WriteAll(*s, data);
  s->Seek(100, soBeginning);
  // BS1 + 10 falls 10 bytes into block 1, which is rewritten to hold just those 10 bytes and
  // becomes the raw end.
  s->SetSize(BS1 + 10);
  ASSERT_EQ(s->BlockCount(), 2);
  const TBlockHeader h = s->BlockHeader(1);
  EXPECT_EQ(h.UncompressedSize, 10u);
  EXPECT_EQ(h.NextBlockOffset, s->BlockOffset(1) + BlockHeaderSize + h.CompressedSize);
  EXPECT_EQ(s->InnerStream().GetSize(), h.NextBlockOffset);
  EXPECT_EQ(s->GetPosition(), 100);  // a position inside the file stays
  ExpectSoundChain(*s);
  const std::vector<uint8_t> prefix(data.begin(), data.begin() + BS1 + 10);
  EXPECT_EQ(ReadAll(*s), prefix);
  EXPECT_EQ(ReadAll(*OpenStream(RawOf(*s))), prefix);

  s->SetSize(-5);  // a negative size empties the file
  EXPECT_EQ(s->GetSize(), 0);
}

TEST(AdvancedFileStream, SetSizeGrowsWithZerosWithoutProgress) {
  const std::vector<uint8_t> data = TextBytes(1000, 14);
  auto s = NewStream(1);
  WriteAll(*s, data);
  int calls = 0;
  s->OnProgress = [&](TStream&, double) { ++calls; };
  // Growing by two blocks writes zero-filled blocks without calling OnProgress, and
  // SuppressProgress still reads false afterwards.
  s->SetSize(1000 + 2 * BS1);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(s->SuppressProgress);
  EXPECT_EQ(s->GetSize(), 1000 + 2 * BS1);
  EXPECT_EQ(s->GetPosition(), 1000 + 2 * BS1);
  ExpectSoundChain(*s);
  std::vector<uint8_t> expected = data;
  expected.resize(1000 + 2 * BS1, 0);
  EXPECT_EQ(ReadAll(*OpenStream(RawOf(*s))), expected);
  EXPECT_EQ(ReadAll(*s), expected);
  EXPECT_GT(calls, 0);  // reading reports again
}

TEST(AdvancedFileStream, ProgressRunsFromZeroToHundred) {
  auto s = NewStream(1);
  std::vector<double> seen;
  // Every report names the stream itself as Sender.
  s->OnProgress = [&](TStream& Sender, double Percent) {
    EXPECT_EQ(&Sender, s.get());
    seen.push_back(Percent);
  };
  WriteAll(*s, TextBytes(3 * BS1, 15));
  // Pass 0 checks the reports of the three-block write, pass 1 those of a full read: at least 4
  // reports, starting at 0, ending at 100, never falling.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
    for (size_t i = 1; i < seen.size(); ++i) {
      EXPECT_GE(seen[i], seen[i - 1]);
      EXPECT_LE(seen[i], 100);
    }
    seen.clear();
    ReadAll(*s);
  }
  // With SuppressProgress set, a read reports nothing.
  s->SuppressProgress = true;
  seen.clear();
  ReadAll(*s);
  EXPECT_TRUE(seen.empty());
}

// ---- creation ----

TEST(AdvancedFileStream, NewFileWithAnUnknownMethodIsRefused) {
  // Method 10 is outside the known methods; a new file with it is refused in the constructor.
  EXPECT_EQ(MessageOf([] { NewStream(10); }),
            "TSFSAdvancedFileStream.Create - invalid compression method = 10.");
}

TEST(AdvancedFileStream, NewHeaderThatCannotBeWrittenRaises) {
  auto inner = std::make_unique<TFaultyMemoryStream>();
  // The constructor writes the header at once; a store that stores nothing makes it raise.
  inner->RefuseWrites = true;
  EXPECT_EQ(MessageOf([&] { TSFSAdvancedFileStream s(std::move(inner), "f", 0xFFFF, 2); }),
            "TSFSAdvancedFileStream.Create - error writing to data stream. May be data stream "
            "in read only mode.");
}

TEST(AdvancedFileStream, NoContainerIsRefused) {
  EXPECT_EQ(MessageOf([] {
              // The container overload refuses a null pointer before doing anything else.
              TSFSAdvancedFileStream s(static_cast<TSingleFileSystem*>(nullptr), "a", 0, "", "", "",
                                       0);
            }),
            "TSFSAdvancedFileStream.Create - SingleFileSystem = nil.");
}

// ---- damaged blocks ----

// Three blocks; the middle one is damaged by each case in turn.
TEST(AdvancedFileStream, DamagedBlockFailsOnlyWhereTouched) {
  const std::vector<uint8_t> data = TextBytes(2 * BS1 + 1000, 16);
  auto made = NewStream(1);
  WriteAll(*made, data);
  const std::vector<uint8_t> good = RawOf(*made);
  const size_t at = static_cast<size_t>(made->BlockOffset(1));
  // Block 1 header layout from at: CompressedSize at +0, UncompressedSize at +4, BlockCheck at +8,
  // NextBlockOffset at +12, compressed bytes from +16.
  const TBlockHeader h = made->BlockHeader(1);

  struct Case {
    const char* What;
    size_t Offset;
    uint32_t Value;
    bool Flip;             // XOR the byte at Offset with 0x55 instead
    const char* Expected;  // nullptr: any of the three LoadBlock messages
  };
  // Flipped compressed bytes or a short CompressedSize may be caught by the decompressor, the size
  // check or the CRC, so any load message is accepted; the header fields each map to one check.
  const Case cases[] = {
      {"compressed byte", at + 16 + h.CompressedSize / 2, 0, true, nullptr},
      {"first compressed byte", at + 16, 0, true, nullptr},
      {"BlockCheck", at + 8, h.BlockCheck ^ 1, false, CrcError},
      {"UncompressedSize 0", at + 4, 0, false, DecompressionError},
      {"UncompressedSize above BlockSize", at + 4, BS1 + 1, false, DecompressionError},
      {"UncompressedSize short, not last", at + 4, BS1 - 1, false, DecompressionError},
      {"CompressedSize 0", at, 0, false, DecompressionError},
      {"CompressedSize short", at, h.CompressedSize - 10, false, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> raw = good;
    if (c.Flip) {
      raw[c.Offset] ^= 0x55;
    } else {
      Put32(raw, c.Offset, c.Value);
    }
    for (uint16_t mode : {uint16_t{0}, uint16_t{2}}) {
      auto s = OpenStream(raw, mode);
      // The block count at open is still 3, so the damage shows only when block 1 itself is
      // loaded.
      ASSERT_EQ(s->BlockCount(), 3) << c.What;
      uint8_t buf[10];
      s->Seek(BS1 + 5, soBeginning);
      const std::string m = MessageOf([&] { s->Read(buf, 10); });
      if (c.Expected != nullptr) {
        EXPECT_EQ(m, c.Expected) << c.What;
      } else {
        EXPECT_TRUE(IsLoadBlockError(m)) << c.What << ": " << m;
      }
      // Blocks 0 and 2 still read correctly after block 1 failed.
      s->Seek(3, soBeginning);
      ASSERT_EQ(s->Read(buf, 10), 10) << c.What;
      EXPECT_EQ(0, std::memcmp(buf, data.data() + 3, 10));
      s->Seek(2 * BS1 + 990, soBeginning);
      ASSERT_EQ(s->Read(buf, 10), 10) << c.What;
      EXPECT_EQ(0, std::memcmp(buf, data.data() + 2 * BS1 + 990, 10));
      // A write or cut touching the damaged block fails with nothing written.
      if (mode == 2) {
        s->Seek(BS1 + 5, soBeginning);
        EXPECT_TRUE(IsLoadBlockError(MessageOf([&] { s->Write(buf, 1); }))) << c.What;
        EXPECT_TRUE(IsLoadBlockError(MessageOf([&] { s->SetSize(BS1 + 7); }))) << c.What;
        EXPECT_EQ(RawOf(*s), raw) << c.What;
        EXPECT_EQ(s->GetSize(), 2 * BS1 + 1000);
      }
    }
  }
}

TEST(AdvancedFileStream, DamagedLastBlockSizeNeverWidensTheFile) {
  const std::vector<uint8_t> data = TextBytes(BS1 + 100, 17);
  const std::vector<uint8_t> good = Stored(1, data);
  const size_t at = static_cast<size_t>(OpenStream(good)->BlockOffset(1));
  const std::vector<uint8_t> head(data.begin(), data.begin() + 10);
  uint8_t buf[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

  // Empty: the file ends where the block starts, and appending must
  // rewrite the damaged block, which fails with nothing written.
  std::vector<uint8_t> raw = good;
  // UncompressedSize 0 on the last block: the size counts only block 0, so it is BS1.
  Put32(raw, at + 4, 0);
  auto s = OpenStream(raw);
  EXPECT_EQ(s->GetSize(), BS1);
  s->Seek(0, soEnd);
  // Appending at BS1 must add to block 1, which has to be loaded and fails.
  EXPECT_EQ(MessageOf([&] { s->Write(buf, 10); }), DecompressionError);
  EXPECT_EQ(RawOf(*s), raw);
  s->Seek(0, soBeginning);
  EXPECT_EQ(ReadBytes(*s, 10), head);

  // Too large: the block counts as full, fails when read, and what is
  // appended after it stays readable.
  for (uint32_t bad : {static_cast<uint32_t>(BS1 + 1), 0xFFFFFFFFu}) {
    raw = good;
    // Above BlockSize, including 0xFFFFFFFF, the block counts as full, giving a size of 2 * BS1
    // rather than a huge one.
    Put32(raw, at + 4, bad);
    s = OpenStream(raw);
    EXPECT_EQ(s->GetSize(), 2 * BS1);
    s->Seek(BS1 + 1, soBeginning);
    EXPECT_EQ(MessageOf([&] { s->Read(buf, 10); }), DecompressionError);
    s->Seek(0, soEnd);
    // The append starts a new block 2 at offset 2 * BS1, so block 1 need not be loaded.
    EXPECT_EQ(s->Write(buf, 10), 10);
    auto again = OpenStream(RawOf(*s));
    again->Seek(2 * BS1, soBeginning);
    EXPECT_EQ(ReadBytes(*again, 10), std::vector<uint8_t>(buf, buf + 10));
    again->Seek(0, soBeginning);
    EXPECT_EQ(ReadBytes(*again, 10), head);
  }
}

TEST(AdvancedFileStream, CompressedBytesThatCannotBeReadInFullFail) {
  const std::vector<uint8_t> data = TextBytes(5000, 18);
  auto inner = std::make_unique<TFaultyMemoryStream>();
  const std::vector<uint8_t> raw = Stored(1, data);
  inner->WriteBuffer(raw.data(), static_cast<int32_t>(raw.size()));
  TFaultyMemoryStream* store = inner.get();
  TSFSAdvancedFileStream s(std::move(inner), "f", 0, 0);
  // Short reads start only after the stream has opened, so header loading succeeds and only the
  // compressed-byte read of block 0 comes up short.
  store->ShortReads = true;
  uint8_t buf[10];
  EXPECT_EQ(MessageOf([&] { s.Read(buf, 10); }), DecompressionError);
  // A failed load leaves the position at 0, and once reads are whole again the same stream reads
  // the block.
  EXPECT_EQ(s.GetPosition(), 0);
  store->ShortReads = false;
  EXPECT_EQ(s.Read(buf, 10), 10);
}

// ---- broken chains ----

TEST(AdvancedFileStream, BrokenChainIsCutOnlyWhenWritable) {
  const std::vector<uint8_t> data = TextBytes(2 * BS1 + 1000, 19);
  auto made = NewStream(1);
  WriteAll(*made, data);
  const int64_t third = made->BlockOffset(2);
  const std::vector<uint8_t> prefix(data.begin(), data.begin() + 2 * BS1);

  // The raw bytes are cut inside block 2's compressed bytes, inside its header, or exactly at its
  // start; each leaves only blocks 0 and 1 sound.
  for (int64_t keep : {third + 100, third + 8, third}) {
    std::vector<uint8_t> raw = RawOf(*made);
    raw.resize(static_cast<size_t>(keep));

    // Read-only: the broken block is dropped from the chain but nothing is written.
    auto reader = OpenStream(raw, 0);
    EXPECT_EQ(reader->BlockCount(), 2);
    EXPECT_EQ(reader->GetSize(), 2 * BS1);
    EXPECT_EQ(ReadAll(*reader), prefix);
    EXPECT_EQ(RawOf(*reader), raw);  // nothing written

    // Writable: the raw bytes are cut to block 2's start and BlockCount at offset 12 rewritten to
    // 2.
    auto writer = OpenStream(raw, 2);
    EXPECT_EQ(writer->BlockCount(), 2);
    const std::vector<uint8_t> cut = RawOf(*writer);
    EXPECT_EQ(static_cast<int64_t>(cut.size()), third);
    EXPECT_EQ(Get32(cut, 12), 2u);
    ExpectSoundChain(*writer);
    EXPECT_EQ(ReadAll(*OpenStream(cut, 0)), prefix);
  }
}

TEST(AdvancedFileStream, BadNextBlockOffsetEndsTheChainBehindASoundBlock) {
  const std::vector<uint8_t> data = TextBytes(2 * BS1 + 1000, 20);
  auto made = NewStream(1);
  WriteAll(*made, data);
  const std::vector<uint8_t> good = RawOf(*made);
  const size_t at = static_cast<size_t>(made->BlockOffset(1));
  const TBlockHeader h = made->BlockHeader(1);
  // The end of block 1's own compressed bytes, where a sound link would point.
  const uint32_t end = static_cast<uint32_t>(at + 16 + h.CompressedSize);
  const std::vector<uint8_t> twoBlocks(data.begin(), data.begin() + 2 * BS1);
  const std::vector<uint8_t> oneBlock(data.begin(), data.begin() + BS1);
  // Bad links: 0, pointing back at block 1 itself, one byte inside its own compressed bytes, one
  // past the raw end, and the largest 32-bit value.
  const uint32_t values[] = {0, static_cast<uint32_t>(at), end - 1,
                             static_cast<uint32_t>(good.size() + 1), 0xFFFFFFFF};
  for (uint32_t next : values) {
    std::vector<uint8_t> raw = good;
    Put32(raw, at + 12, next);
    // Block 1 itself is sound: it stays, the chain ends behind it.
    auto reader = OpenStream(raw, 0);
    EXPECT_EQ(reader->BlockCount(), 2) << next;
    EXPECT_EQ(ReadAll(*reader), twoBlocks) << next;
    EXPECT_EQ(RawOf(*reader), raw) << next;  // nothing written
    auto s = OpenStream(raw, 2);
    EXPECT_EQ(s->BlockCount(), 2) << next;
    // Writable: the raw bytes are cut to end, block 1's link is rewritten to end and the count to
    // 2.
    EXPECT_EQ(s->InnerStream().GetSize(), static_cast<int64_t>(end)) << next;
    EXPECT_EQ(ReadAll(*s), twoBlocks) << next;
    ExpectSoundChain(*s);
    const std::vector<uint8_t> mended = RawOf(*s);
    EXPECT_EQ(Get32(mended, at + 12), end) << next;
    EXPECT_EQ(Get32(mended, 12), 2u) << next;
    EXPECT_EQ(ReadAll(*OpenStream(mended, 0)), twoBlocks) << next;

    // With its compressed bytes damaged as well, the chain ends before it.
    raw[at + 16 + h.CompressedSize / 2] ^= 0x5A;
    auto cut = OpenStream(raw, 2);
    EXPECT_EQ(cut->BlockCount(), 1) << next;
    // Block 1 no longer checks out, so the writable open cuts the raw bytes at its start and keeps
    // only block 0.
    EXPECT_EQ(cut->InnerStream().GetSize(), static_cast<int64_t>(at)) << next;
    EXPECT_EQ(ReadAll(*cut), oneBlock) << next;
  }
}

TEST(AdvancedFileStream, CutNeverExtendsTheRawBytes) {
  std::vector<uint8_t> raw = Stored(1, TextBytes(1000, 21));
  // Block 0 would start past the raw end.
  Put32(raw, 23, static_cast<uint32_t>(raw.size() - 10));
  auto s = OpenStream(raw, 2);
  EXPECT_EQ(s->Method(), 1);
  EXPECT_EQ(s->BlockCount(), 0);
  EXPECT_EQ(s->GetSize(), 0);
  const std::vector<uint8_t> after = RawOf(*s);
  // So the length is kept and only the count at offset 12 is rewritten to 0.
  EXPECT_EQ(after.size(), raw.size());
  EXPECT_EQ(Get32(after, 12), 0u);
}

TEST(AdvancedFileStream, BlockCountBeyondTheChainIsCorrected) {
  const std::vector<uint8_t> data = TextBytes(BS1 + 10, 22);
  std::vector<uint8_t> raw = Stored(1, data);
  // The count says far more blocks than the chain holds; the walk stops at the two real ones.
  Put32(raw, 12, 0xFFFFFFFF);
  auto reader = OpenStream(raw, 0);
  EXPECT_EQ(reader->BlockCount(), 2);
  EXPECT_EQ(ReadAll(*reader), data);
  EXPECT_EQ(RawOf(*reader), raw);
  auto writer = OpenStream(raw, 2);
  EXPECT_EQ(writer->BlockCount(), 2);
  const std::vector<uint8_t> fixed = RawOf(*writer);
  // The writable open fixes the count at offset 12 without changing the length.
  EXPECT_EQ(fixed.size(), raw.size());
  EXPECT_EQ(Get32(fixed, 12), 2u);
}

TEST(AdvancedFileStream, HostileHeadersOpenQuicklyAndSafely) {
  // A tiny block size and a chain of many empty blocks: every step of the
  // chain moves forward, the load ends, and reads fail cleanly.
  std::vector<uint8_t> raw = Stored(1, TextBytes(100, 23));
  Put32(raw, 4, 1);            // BlockSize 1
  Put32(raw, 12, 0x7FFFFFFF);  // BlockCount
  for (int i = 0; i < 1000; ++i) {
    const size_t p = raw.size();
    raw.resize(p + 16, 0);
    // Each empty header links to the byte just after it, so every step moves forward exactly 16
    // bytes and the last one points at the raw end.
    Put32(raw, p + 12, static_cast<uint32_t>(p + 16));
  }
  // Link the real block to the chain of empty headers.
  Put32(raw, 128 + 12, static_cast<uint32_t>(raw.size() - 1000 * 16));
  auto s = OpenStream(raw, 0);
  // The real block plus the 1000 empty headers; the oversized count at offset 12 does not make the
  // load walk further.
  EXPECT_EQ(s->BlockCount(), 1001);
  uint8_t buf[4];
  EXPECT_EQ(MessageOf([&] { s->Read(buf, 4); }), DecompressionError);  // 100 bytes > BlockSize
  s->Seek(500, soBeginning);
  EXPECT_EQ(MessageOf([&] { s->Read(buf, 4); }), DecompressionError);  // CompressedSize 0
}

// ---- the 32-bit raw limit ----

// Block 1 of a two-block file is moved up so that, once Append is appended
// to the file, it ends Room bytes below the top of the 32-bit raw range.
class RawLimit : public ::testing::Test {
 protected:
  // Builds on a sparse store so raw offsets near the 32-bit limit need no real memory.
  void Build(int64_t Room) {
    Store = std::make_unique<TSparseStream>();
    // BS1 + 1000 bytes: block 0 full, block 1 holding 1000 bytes.
    Data = TextBytes(BS1 + 1000, 24);
    Append = RandomBytes(200, 25);
    {
      TSFSAdvancedFileStream s(std::make_unique<TStreamRef>(*Store), "big", 0xFFFF, 1);
      WriteAll(s, Data);
      Offset1 = s.BlockOffset(1);
      Block1 = s.BlockHeader(1);
    }
    // The compressed size block 1 gets with Append.
    std::vector<uint8_t> grown(Data.begin() + BS1, Data.end());
    grown.insert(grown.end(), Append.begin(), Append.end());
    GrownSize = static_cast<int64_t>(Compressed(grown, 1).size());
    // The appended bytes must grow block 1 by at least two bytes, so that before the append block
    // 1 ends at least 2 bytes below MaxRawStreamEnd - Room, and the file still fits even when Room
    // is -1.
    ASSERT_GT(GrownSize, Block1.CompressedSize + 1);

    const int64_t length = BlockHeaderSize + Block1.CompressedSize;
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    Store->Seek(Offset1, soBeginning);
    Store->ReadBuffer(bytes.data(), static_cast<int32_t>(length));
    // Placed here, block 1 plus its header, once grown by Append, ends Room bytes below
    // MaxRawStreamEnd.
    Target = MaxRawStreamEnd - Room - (BlockHeaderSize + GrownSize);
    // Block 1's own link must point just past its moved bytes.
    Put32(bytes, 12, static_cast<uint32_t>(Target + length));
    // Drops block 1's old copy before writing it high up.
    Store->SetSize(Offset1);
    Store->Seek(Target, soBeginning);
    Store->WriteBuffer(bytes.data(), static_cast<int32_t>(length));
    std::vector<uint8_t> link(4);
    Put32(link, 0, static_cast<uint32_t>(Target));
    // Block 0's header sits right behind the stream header, so its NextBlockOffset at +12 is
    // relinked to the moved block 1.
    Store->Seek(StreamHeaderSize + 12, soBeginning);
    Store->WriteBuffer(link.data(), 4);
  }
  std::unique_ptr<TSFSAdvancedFileStream> Open() {
    // Opened writable with the method taken from the header.
    return std::make_unique<TSFSAdvancedFileStream>(std::make_unique<TStreamRef>(*Store), "big", 2,
                                                    0);
  }

  std::unique_ptr<TSparseStream> Store;
  std::vector<uint8_t> Data;
  std::vector<uint8_t> Append;
  int64_t Offset1 = 0;
  TBlockHeader Block1{};
  int64_t GrownSize = 0;
  int64_t Target = 0;
};

TEST_F(RawLimit, AWriteEndingExactlyAtTheLimitIsStored) {
  // Room 0: the grown block 1 ends exactly at MaxRawStreamEnd, which is accepted; its link becomes
  // 0xFFFFFFFF.
  Build(0);
  auto s = Open();
  ASSERT_EQ(s->BlockCount(), 2);
  EXPECT_EQ(s->BlockOffset(1), Target);
  EXPECT_EQ(ReadAll(*s), Data);
  s->Seek(0, soEnd);
  WriteAll(*s, Append);
  EXPECT_EQ(s->BlockHeader(1).NextBlockOffset, 0xFFFFFFFFu);
  EXPECT_EQ(Store->GetSize(), MaxRawStreamEnd);
  std::vector<uint8_t> expected = Data;
  expected.insert(expected.end(), Append.begin(), Append.end());
  EXPECT_EQ(ReadAll(*Open()), expected);
}

TEST_F(RawLimit, AWriteEndingPastTheLimitIsRefusedBeforeWriting) {
  // Room -1: the grown block would end one byte past the limit.
  Build(-1);
  auto s = Open();
  ASSERT_EQ(s->BlockCount(), 2);
  const auto before = Store->Snapshot();
  const std::string tooLarge =
      "TSFSAdvancedFileStream.Write - file too large: its compressed blocks would end past raw "
      "offset 4294967295.";
  s->Seek(0, soEnd);
  EXPECT_EQ(MessageOf([&] { WriteAll(*s, Append); }), tooLarge);
  // A gap write and a far write are refused the same way.
  const uint8_t bang = '!';
  s->Seek(3 * BS1, soBeginning);
  EXPECT_EQ(MessageOf([&] { s->Write(&bang, 1); }), tooLarge);
  // A position of 2^50 lies far beyond any raw offset the 32-bit links can hold.
  s->Seek(int64_t{1} << 50, soBeginning);
  EXPECT_EQ(MessageOf([&] { s->Write(&bang, 1); }), tooLarge);
  EXPECT_EQ(MessageOf([&] { s->SetSize(s->GetSize() + 10 * BS1); }),
            "TSFSAdvancedFileStream.SetSize - file too large: its compressed blocks would end "
            "past raw offset 4294967295.");
  // A refused SetSize leaves the position from the earlier seek, and no raw byte changed through
  // any refusal.
  EXPECT_EQ(s->GetPosition(), int64_t{1} << 50);
  EXPECT_TRUE(Store->Snapshot() == before);
  EXPECT_EQ(s->GetSize(), BS1 + 1000);
  EXPECT_EQ(ReadAll(*s), Data);

  // What still fits is stored.
  s->Seek(0, soEnd);
  // A one-byte append grows block 1 by less than the two-byte margin, so it still fits.
  EXPECT_EQ(s->Write(&bang, 1), 1);
  s->SetSize(BS1 + 500);
  EXPECT_LE(Store->GetSize(), MaxRawStreamEnd);
  EXPECT_EQ(ReadAll(*Open()), std::vector<uint8_t>(Data.begin(), Data.begin() + BS1 + 500));
}

}  // namespace
}  // namespace zk
