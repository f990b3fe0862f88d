// Finding where the chain begins inside a first part file: the search that
// decides candidates in its read buffer finds exactly what a check of every
// candidate through the file finds, on crafted files full of near misses,
// with one read per chunk instead of file calls per candidate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "container/storage/ContainerMagic.h"
#include "container/storage/PartHeader.h"
#include "container/storage/SFSHugeFile.h"
#include "container/storage/SFSMemoryFile.h"

namespace zk {
namespace {

constexpr int64_t Chunk = 65535;  // the bytes the search reads at a time

// A memory part that counts the calls made on it.
class TCountingPart : public TSFSMemoryFile {
 public:
  explicit TCountingPart(const std::vector<uint8_t>& Bytes) : TSFSMemoryFile("p", false, false) {
    Open(true);
    if (!Bytes.empty()) Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    Seek(0, 0);
  }
  int32_t Read(void* Buffer, int32_t Count) override {
    ++Calls;
    return TSFSMemoryFile::Read(Buffer, Count);
  }
  int64_t Seek(int64_t Offset, uint16_t Origin) override {
    ++Calls;
    return TSFSMemoryFile::Seek(Offset, Origin);
  }
  int Calls = 0;
};

// The search as written down: every place where the four bytes 09 0A 0B 0C
// lie within one chunk is checked through the file, in order.
int64_t CheckEveryCandidate(TSFSHugeFile& Owner, TSFSAbstractFile& Part) {
  const std::vector<uint8_t> bytes = [&] {
    std::vector<uint8_t> all(static_cast<size_t>(Part.GetSize()));
    Part.Seek(0, 0);
    if (!all.empty()) Part.Read(all.data(), static_cast<int32_t>(all.size()));
    return all;
  }();
  const int64_t size = static_cast<int64_t>(bytes.size());
  for (int64_t start = 0; start < size; start += Chunk) {
    const int64_t end = std::min(size, start + Chunk);
    for (int64_t j = start; j + 3 < end; ++j) {
      if (std::equal(PartSignature.begin(), PartSignature.begin() + 4, bytes.begin() + j) &&
          Owner.CheckHeaderAt(Part, j))
        return j;
    }
  }
  return 0;
}

void Put(std::vector<uint8_t>& Bytes, int64_t At, const uint8_t* Data, size_t Size) {
  for (size_t i = 0; i < Size && At + static_cast<int64_t>(i) < static_cast<int64_t>(Bytes.size());
       ++i)
    Bytes[static_cast<size_t>(At) + i] = Data[i];
}
void PutSignature(std::vector<uint8_t>& Bytes, int64_t At, size_t Length = 6) {
  Put(Bytes, At, PartSignature.data(), Length);
}
void PutMagic(std::vector<uint8_t>& Bytes, int64_t At, size_t Length = ContainerMagicSize) {
  Put(Bytes, At + PartHeaderSize, ContainerMagic.data(), Length);
}
// A sound candidate: signature and, 280 bytes on, the magic.
void PutHeader(std::vector<uint8_t>& Bytes, int64_t At) {
  PutSignature(Bytes, At);
  PutMagic(Bytes, At);
}

struct TCase {
  const char* Name;
  std::vector<uint8_t> Bytes;
  int64_t Expected;
};

std::vector<TCase> CraftedFiles() {
  std::vector<TCase> cases;
  auto add = [&](const char* name, size_t size, int64_t expected, auto&& craft) {
    std::vector<uint8_t> bytes(size, 0x5A);
    craft(bytes);
    cases.push_back({name, std::move(bytes), expected});
  };
  add("empty", 0, 0, [](auto&) {});
  add("header at 0", 5000, 0, [](auto& b) { PutHeader(b, 0); });
  add("behind a prefix", 5000, 1234, [](auto& b) { PutHeader(b, 1234); });
  add("wrong magic, then a sound one", 9000, 4000, [](auto& b) {
    PutSignature(b, 100);
    PutMagic(b, 100, 7);
    PutHeader(b, 4000);
  });
  add("four bytes of the signature only", 9000, 3000, [](auto& b) {
    PutSignature(b, 200, 4);
    PutMagic(b, 200);
    PutSignature(b, 300, 5);
    PutMagic(b, 300);
    PutHeader(b, 3000);
  });
  add("magic in the next chunk", 3 * Chunk, Chunk - 100,
      [](auto& b) { PutHeader(b, Chunk - 100); });
  add("signature in the last bytes of a chunk", 3 * Chunk, Chunk - 4,
      [](auto& b) { PutHeader(b, Chunk - 4); });
  add("signature split between chunks", 3 * Chunk, 2 * Chunk + 7, [](auto& b) {
    PutHeader(b, Chunk - 2);
    PutHeader(b, 2 * Chunk + 7);
  });
  add("header cut by the end of the file", 6000, 0, [](auto& b) { PutHeader(b, 6000 - 287); });
  add("header that just fits", 6000, 6000 - 288, [](auto& b) { PutHeader(b, 6000 - 288); });
  add("candidates everywhere, none sound", 4 * Chunk + 77, 0, [](auto& b) {
    for (size_t at = 0; at + 8 <= b.size(); at += 8) {
      PutSignature(b, static_cast<int64_t>(at));
      b[at + 6] = ContainerMagic[0];
      b[at + 7] = ContainerMagic[1];
    }
  });
  add("candidates everywhere, one sound near the end", 4 * Chunk, 4 * Chunk - 1000, [](auto& b) {
    for (size_t at = 0; at + 4 <= b.size(); at += 4) PutSignature(b, static_cast<int64_t>(at), 4);
    PutHeader(b, 4 * Chunk - 1000);
  });
  return cases;
}

TEST(HeaderSearch, FindsWhatACheckOfEveryCandidateFinds) {
  for (const TCase& c : CraftedFiles()) {
    SCOPED_TRACE(c.Name);
    TSFSHugeFile owner("p", false, false, true, int64_t{1} << 20);
    TCountingPart part(c.Bytes);
    const int64_t reference = CheckEveryCandidate(owner, part);
    EXPECT_EQ(reference, c.Expected);
    part.Calls = 0;
    owner.FindHeaderOffset(part);
    EXPECT_EQ(owner.HeaderOffset(), reference);
    // The part is left at its start.
    EXPECT_EQ(part.GetPosition(), 0);
  }
}

TEST(HeaderSearch, CandidatesInTheBufferCostNoFileCalls) {
  std::vector<uint8_t> bytes(4 * Chunk, 0);
  for (size_t at = 0; at + 8 <= bytes.size(); at += 8)
    PutSignature(bytes, static_cast<int64_t>(at));
  TSFSHugeFile owner("p", false, false, true, int64_t{1} << 20);
  TCountingPart part(bytes);
  owner.FindHeaderOffset(part);
  EXPECT_EQ(owner.HeaderOffset(), 0);
  // Four chunks (one read each, and a seek and a size query around them);
  // only the few candidates that reach past a chunk go to the file.
  EXPECT_LT(part.Calls, 100);
}

}  // namespace
}  // namespace zk
