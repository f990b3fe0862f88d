// The block a compressed stream keeps for reads: reads in pieces of any size
// decompress every block once; after a write or a resize that reaches the
// kept block, and after a write that failed part way, the next read shows
// what a stream opened afresh over the same raw bytes shows; and the
// decoder that reads old blocks back for a write changes no stored byte.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "container/api/AdvancedFileStream.h"
#include "container/compress/SFSZlib.h"
#include "tests/api/StreamTestSupport.h"

namespace zk {
namespace {

using namespace zk::testing;

constexpr int64_t BS1 = 524288;  // block size of method 1

// A memory store that can refuse its writes after a number of them.
class TLimitedMemory : public TMemoryStream {
 public:
  int WritesLeft = -1;  // -1: no limit

  int32_t Write(const void* Buffer, int32_t Count) override {
    if (WritesLeft == 0) return 0;
    if (WritesLeft > 0) --WritesLeft;
    return TMemoryStream::Write(Buffer, Count);
  }
};

// A stream over a store the test keeps.
std::unique_ptr<TSFSAdvancedFileStream> Over(TStream& Store, uint16_t Mode, uint8_t Method = 0) {
  return std::make_unique<TSFSAdvancedFileStream>(std::make_unique<TStreamRef>(Store), "f.dat",
                                                  Mode, Method);
}

// Store holding Data written with Method in one call.
void Fill(TMemoryStream& Store, uint8_t Method, const std::vector<uint8_t>& Data) {
  auto s = Over(Store, 0xFFFF, Method);
  s->WriteBuffer(Data.data(), static_cast<int32_t>(Data.size()));
}

// What one read of Count bytes at Position gives: the bytes or the error.
std::string ReadOutcome(TStream& S, int64_t Position, int64_t Count) {
  try {
    S.Seek(Position, soBeginning);
    const std::vector<uint8_t> bytes = ReadBytes(S, Count);
    return std::string(bytes.begin(), bytes.end());
  } catch (const Exception& e) {
    return "error: " + e.Message;
  }
}

// A stream opened afresh over a copy of the store's raw bytes.
std::unique_ptr<TSFSAdvancedFileStream> Fresh(TMemoryStream& Store) {
  return std::make_unique<TSFSAdvancedFileStream>(MemoryWith(BytesOf(Store)), "f.dat", 0, 0);
}

TEST(BlockCache, PiecesOfAnySizeDecodeEveryBlockOnce) {
  const std::vector<uint8_t> data = TextBytes(3 * BS1 + 1000, 1);
  TMemoryStream store;
  Fill(store, 1, data);
  for (int64_t piece : {int64_t{4096}, int64_t{65536}, int64_t{100000}, BS1 - 1, BS1, BS1 + BS1 / 2,
                        static_cast<int64_t>(data.size())}) {
    auto s = Over(store, 0);
    const int64_t before = s->BlocksDecoded();
    std::vector<uint8_t> read;
    std::vector<uint8_t> buffer(static_cast<size_t>(piece));
    while (const int32_t n = s->Read(buffer.data(), static_cast<int32_t>(piece))) {
      read.insert(read.end(), buffer.begin(), buffer.begin() + n);
    }
    EXPECT_TRUE(read == data) << "pieces of " << piece;
    EXPECT_EQ(s->BlocksDecoded() - before, 4) << "pieces of " << piece;
  }
}

TEST(BlockCache, OnlyTheLastBlockReadIsKept) {
  TMemoryStream store;
  Fill(store, 1, TextBytes(3 * BS1, 2));
  auto s = Over(store, 0);
  const int64_t start = s->BlocksDecoded();
  const struct {
    int64_t Position;
    int64_t Decoded;  // decodes so far
  } steps[] = {{BS1 + 10, 1}, {BS1 + 5, 1}, {2 * BS1 - 100, 1}, {10, 2}, {BS1 + 20, 3}};
  for (const auto& step : steps) {
    ReadOutcome(*s, step.Position, 50);
    EXPECT_EQ(s->BlocksDecoded() - start, step.Decoded) << "read at " << step.Position;
  }
}

TEST(BlockCache, ChangesAreSeenByTheNextRead) {
  const std::vector<uint8_t> data = TextBytes(3 * BS1 + 2000, 3);
  const int64_t size = static_cast<int64_t>(data.size());
  const std::vector<uint8_t> noise = RandomBytes(50000, 4);
  const std::vector<uint8_t> xs(700, 'X');
  // Each case changes the stream (block 1 is kept then) and the model alike.
  const struct {
    const char* What;
    std::function<void(TStream&, std::vector<uint8_t>&)> Change;
  } cases[] = {
      {"write into the kept block",
       [&](TStream& s, std::vector<uint8_t>& m) {
         s.Seek(BS1 + 100, soBeginning);
         s.WriteBuffer(xs.data(), 700);
         std::copy(xs.begin(), xs.end(), m.begin() + BS1 + 100);
       }},
      {"write before it that moves it",
       [&](TStream& s, std::vector<uint8_t>& m) {
         s.Seek(10, soBeginning);
         s.WriteBuffer(noise.data(), 50000);
         std::copy(noise.begin(), noise.end(), m.begin() + 10);
       }},
      {"write across it",
       [&](TStream& s, std::vector<uint8_t>& m) {
         s.Seek(BS1 - 20000, soBeginning);
         s.WriteBuffer(noise.data(), 50000);
         std::copy(noise.begin(), noise.end(), m.begin() + BS1 - 20000);
       }},
      {"write after it",
       [&](TStream& s, std::vector<uint8_t>& m) {
         s.Seek(2 * BS1 + 7, soBeginning);
         s.WriteBuffer(xs.data(), 700);
         std::copy(xs.begin(), xs.end(), m.begin() + 2 * BS1 + 7);
       }},
      {"write past the end",
       [&](TStream& s, std::vector<uint8_t>& m) {
         s.Seek(size + 5000, soBeginning);
         s.WriteBuffer(xs.data(), 10);
         m.resize(static_cast<size_t>(size + 5000), 0);
         m.insert(m.end(), xs.begin(), xs.begin() + 10);
       }},
      {"cut inside it",
       [&](TStream& s, std::vector<uint8_t>& m) {
         s.SetSize(BS1 + 50);
         m.resize(BS1 + 50);
       }},
      {"cut before it",
       [&](TStream& s, std::vector<uint8_t>& m) {
         s.SetSize(BS1 / 2);
         m.resize(BS1 / 2);
       }},
      {"cut at its start, then grown with zeros",
       [&](TStream& s, std::vector<uint8_t>& m) {
         s.SetSize(BS1);
         s.SetSize(3 * BS1);
         m.resize(BS1);
         m.resize(3 * BS1, 0);
       }},
  };
  for (const auto& c : cases) {
    TMemoryStream store;
    Fill(store, 1, data);
    auto s = Over(store, 2);
    std::vector<uint8_t> model = data;
    ReadOutcome(*s, BS1 + 90, 1000);  // keeps block 1
    c.Change(*s, model);
    const int64_t at = std::min<int64_t>(BS1 + 90, static_cast<int64_t>(model.size()));
    const int64_t count = std::min<int64_t>(1000, static_cast<int64_t>(model.size()) - at);
    EXPECT_EQ(ReadOutcome(*s, BS1 + 90, 1000),
              std::string(model.begin() + at, model.begin() + at + count))
        << c.What;
    EXPECT_TRUE(ReadAll(*s) == model) << c.What;
    EXPECT_TRUE(ReadAll(*Fresh(store)) == model) << c.What;
  }
}

TEST(BlockCache, AFailedWriteLeavesWhatTheRawBytesHold) {
  // A write into block 0 that grows it moves every later block; the blocks
  // go out from the last one on, and the store refuses the write after a
  // given number of them, block 1 being kept by a read before.
  const std::vector<uint8_t> data = TextBytes(4 * BS1, 5);
  const std::vector<uint8_t> noise = RandomBytes(60000, 6);
  for (int allowed : {0, 1, 2, 3}) {
    TLimitedMemory store;
    Fill(store, 1, data);
    auto s = Over(store, 2);
    ReadOutcome(*s, BS1 + 10, 100);
    store.WritesLeft = allowed;
    s->Seek(100, soBeginning);
    EXPECT_THROW(s->WriteBuffer(noise.data(), 60000), Exception) << allowed;
    store.WritesLeft = -1;
    // Blocks 0 and 1 keep their places in both; a fresh stream may cut its
    // chain where the moved blocks overwrote the old ones.
    auto fresh = Fresh(store);
    for (int64_t block = 0; block < 2; ++block) {
      EXPECT_EQ(ReadOutcome(*s, block * BS1 + 10, 100), ReadOutcome(*fresh, block * BS1 + 10, 100))
          << allowed << " writes allowed, block " << block;
    }
  }
}

TEST(BlockCache, TheDecoderThatReadsOldBlocksBackChangesNoStoredByte) {
  // Small writes into existing blocks read them back first; the bytes left
  // are the same whichever decoder read them.
  const std::vector<uint8_t> data = TextBytes(2 * BS1 + 3000, 7);
  std::vector<uint8_t> raw[2];
  for (int run = 0; run < 2; ++run) {
    SetInflater(run == 0 ? TInflater::Fast : TInflater::Zlib);
    TMemoryStream store;
    Fill(store, 2, data);
    auto s = Over(store, 2);
    for (int64_t at : {int64_t{5}, BS1 + 77, 2 * BS1 + 2999, int64_t{400000}}) {
      const std::vector<uint8_t> piece = TextBytes(3000, static_cast<uint32_t>(at));
      s->Seek(at, soBeginning);
      s->WriteBuffer(piece.data(), 3000);
    }
    s->SetSize(BS1 + 12345);
    raw[run] = BytesOf(store);
  }
  SetInflater(TInflater::Fast);
  EXPECT_TRUE(raw[0] == raw[1]);
}

}  // namespace
}  // namespace zk
