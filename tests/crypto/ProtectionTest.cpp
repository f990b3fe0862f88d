// The protection chain: actions, chaining, buffers, streams and strings
// through the chain, files processed in place or into another file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "container/crypto/Protection.h"
#include "platform/rtl/FileStream.h"
#include "tests/crypto/ProtectionTestSupport.h"

namespace zk {
namespace {

using testing::Pattern;
using testing::ProtectionFile;
using testing::TXorProtection;
using testing::Xored;

// A fresh protection allows all five actions, whose bits fill the mask 0x1F; narrowing the mask to
// ActionBit(paDecode) makes IsAllowed refuse encoding.
TEST(Protection, ActionsAndDefaults) {
  TXorProtection p('a', 1, nullptr, nullptr);
  EXPECT_EQ(p.AllowedActions, 0x1F);
  for (auto a : {paEncode, paDecode, paScramble, paDigest, paWipe}) EXPECT_TRUE(p.IsAllowed(a));
  p.AllowedActions = ActionBit(paDecode);
  EXPECT_FALSE(p.IsAllowed(paEncode));
  EXPECT_TRUE(p.IsAllowed(paDecode));
  EXPECT_EQ(p.NextProtection(), nullptr);
}

TEST(Protection, CircularChainsAreRefusedAndLeftAsTheyWere) {
  auto a = std::make_shared<TXorProtection>('a', 1, nullptr, nullptr);
  auto b = std::make_shared<TXorProtection>('b', 2, a, nullptr);
  auto c = std::make_shared<TXorProtection>('c', 3, b, nullptr);
  try {
    // Linking a to itself, or to c whose chain already reaches a through b, closes a loop and
    // raises EProtection; after the refusal a's link is still null.
    a->SetNextProtection(a);
    FAIL();
  } catch (const EProtection& e) {
    EXPECT_EQ(e.Message, "Circular Protection detected, Protection Object is invalid.");
  }
  EXPECT_THROW(a->SetNextProtection(c), EProtection);
  EXPECT_EQ(a->NextProtection(), nullptr);
  EXPECT_EQ(b->NextProtection(), a);
  // Setting the same value again, or breaking the chain, is fine.
  EXPECT_NO_THROW(c->SetNextProtection(b));
  EXPECT_NO_THROW(b->SetNextProtection(nullptr));
  EXPECT_NO_THROW(a->SetNextProtection(c));
}

// The link is a shared_ptr: the next protection outlives its local variable while linked, and
// unlinking frees it.
TEST(Protection, ChainHoldsCountedReferences) {
  std::weak_ptr<TProtection> weak;
  {
    auto head = std::make_shared<TXorProtection>('a', 1, nullptr, nullptr);
    {
      auto next = std::make_shared<TXorProtection>('b', 2, nullptr, nullptr);
      weak = next;
      head->SetNextProtection(next);
    }
    EXPECT_FALSE(weak.expired());
    head->SetNextProtection(nullptr);
    EXPECT_TRUE(weak.expired());
  }
}

TEST(Protection, BufferPassesThroughTheChainInOrder) {
  std::string log;
  auto b = std::make_shared<TXorProtection>('b', 0x0F, nullptr, &log);
  TXorProtection a('a', 0xF0, b, &log);
  std::string data = Pattern(10);
  EXPECT_EQ(a.ProcessBuffer(data.data(), 10, paEncode), 10);
  EXPECT_EQ(data, Xored(Pattern(10), 0xFF));
  // Each log entry is the name, the step letter and the action number (paEncode is 0). Both
  // protections begin head first, the chunk passes a then b, and the ends run in reverse order.
  // The keys 0xF0 and 0x0F together XOR each byte with 0xFF.
  EXPECT_EQ(log, "aB0 bB0 aC0 bC0 bE0 aE0 ");
}

// The log still ends with E when the chunk throws, so EndProcess runs after a failure from both
// ProcessBuffer and ProcessStream.
TEST(Protection, EndProcessRunsAfterAnError) {
  std::string log;
  TXorProtection a('a', 1, nullptr, &log);
  a.ThrowInChunk = true;
  char byte = 0;
  EXPECT_THROW(a.ProcessBuffer(&byte, 1, paScramble), Exception);
  EXPECT_EQ(log, "aB2 aC2 aE2 ");
  log.clear();
  TMemoryStream m;
  m.WriteBuffer("xyz", 3);
  EXPECT_THROW(a.ProcessStream(&m, nullptr, -1, paEncode), Exception);
  EXPECT_EQ(log, "aB0 aC0 aE0 ");
}

TEST(Protection, StreamInPlaceInChunksOf4096) {
  TXorProtection a('a', 0x33, nullptr, nullptr);
  const std::string data = Pattern(10000);
  TMemoryStream m;
  m.WriteBuffer(data.data(), 10000);
  a.ProcessStream(&m, nullptr, -1, paEncode);
  // In-place processing goes in chunks of at most 4096 bytes: 10000 = 4096 + 4096 + 1808, and the
  // stream keeps its size.
  EXPECT_EQ(a.Chunks, (std::vector<int32_t>{4096, 4096, 1808}));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m.Memory()), 10000), Xored(data, 0x33));
  EXPECT_EQ(m.GetSize(), 10000);
}

TEST(Protection, StreamFromPositionIntoAnotherStream) {
  TXorProtection a('a', 0x01, nullptr, nullptr);
  TMemoryStream src, dst;
  src.WriteBuffer("abcdef", 6);
  src.SetPosition(2);
  dst.WriteBuffer("XY", 2);
  // ProcessStream reads Size bytes from the source's current position (2, so "cde") and writes
  // them at the destination's position, after "XY". The source keeps its bytes, and its position
  // moves to 2+3=5.
  a.ProcessStream(&src, &dst, 3, paEncode);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dst.Memory()), 5), "XY" + Xored("cde", 1));
  EXPECT_EQ(src.GetPosition(), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(src.Memory()), 6), "abcdef");
  // Asking for more than there is stops at the end.
  TMemoryStream dst2;
  src.SetPosition(4);
  // From position 4 only two bytes are left, so the request for 100 writes 2; a size of -1, as
  // above, runs to the end.
  a.ProcessStream(&src, &dst2, 100, paEncode);
  EXPECT_EQ(dst2.GetSize(), 2);
  // No source: nothing happens.
  EXPECT_NO_THROW(a.ProcessStream(nullptr, &dst2, -1, paEncode));
}

TEST(Protection, DigestOnlyReads) {
  TXorProtection a('a', 0x55, nullptr, nullptr);
  TMemoryStream src, dst;
  src.WriteBuffer("hello", 5);
  // paDigest only passes the chunks to the protection: the destination gets nothing and the source
  // keeps its bytes.
  a.ProcessStream(&src, &dst, -1, paDigest);
  EXPECT_EQ(a.Digested, 5u);
  EXPECT_EQ(dst.GetSize(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(src.Memory()), 5), "hello");
}

// Format 16 encodes the processed bytes as BytesToFormat(...,16), and the default format
// round-trips bytes that include NULs; text that format 16 cannot read raises EStringFormat.
TEST(Protection, StringRoundTripsThroughFormats) {
  TXorProtection a('a', 0x5A, nullptr, nullptr);
  EXPECT_EQ(a.ProcessString("", paEncode, 16), "");
  const AnsiString coded = a.ProcessString("abc", paEncode, 16);
  EXPECT_EQ(coded, BytesToFormat(Xored("abc", 0x5A), 16));
  EXPECT_EQ(a.ProcessString(coded, paDecode, 16), "abc");
  const AnsiString mime = a.ProcessString(std::string("\0\1\2", 3), paEncode);
  EXPECT_EQ(a.ProcessString(mime, paDecode), std::string("\0\1\2", 3));
  EXPECT_THROW(a.ProcessString("not hex!", paDecode, 16), EStringFormat);
}

TEST_F(ProtectionFile, IntoAReplacedDestination) {
  TXorProtection a('a', 0x77, nullptr, nullptr);
  const std::string data = Pattern(5000);
  Put(PathOf("src"), data);
  Put(PathOf("dst"), Pattern(9000));  // longer: must be cut
  // Processing into another file replaces it: the older 9000-byte destination becomes exactly the
  // 5000 processed bytes, and the source is unchanged.
  a.ProcessFile(PathOf("src"), PathOf("dst"), paEncode);
  EXPECT_EQ(Get(PathOf("dst")), Xored(data, 0x77));
  EXPECT_EQ(Get(PathOf("src")), data);
}

TEST_F(ProtectionFile, InPlaceWhenNoOrTheSameDestination) {
  TXorProtection a('a', 0x11, nullptr, nullptr);
  const std::string data = Pattern(4097);
  Put(PathOf("f"), data);
  // An empty destination, or the source path itself, works in place; 4097 bytes leave a last chunk
  // of one byte.
  a.ProcessFile(PathOf("f"), "", paEncode);
  EXPECT_EQ(Get(PathOf("f")), Xored(data, 0x11));
  a.ProcessFile(PathOf("f"), PathOf("f"), paDecode);
  EXPECT_EQ(Get(PathOf("f")), data);
}

TEST_F(ProtectionFile, AnotherSpellingOfTheSourceWorksInPlace) {
  TXorProtection a('a', 0x22, nullptr, nullptr);
  const std::string data = Pattern(6000);
  Put(PathOf("f"), data);
  const std::string other = (FDir / "." / "f").string();
  // A path spelled through "." counts as the same file, so both directions work in place and the
  // data comes back.
  a.ProcessFile(PathOf("f"), other, paEncode);
  EXPECT_EQ(Get(PathOf("f")), Xored(data, 0x22));
  a.ProcessFile(other, PathOf("f"), paDecode);
  EXPECT_EQ(Get(PathOf("f")), data);
}

TEST_F(ProtectionFile, DigestOfAReadOnlyFile) {
  TXorProtection a('a', 0x11, nullptr, nullptr);
  Put(PathOf("ro"), "abc");
  std::filesystem::permissions(PathOf("ro"), std::filesystem::perms::owner_read);
  // A digest names the source as the destination too, yet an owner-read-only file can be digested,
  // so this path only reads it.
  a.ProcessFile(PathOf("ro"), PathOf("ro"), paDigest);
  EXPECT_EQ(a.Digested, 3u);
}

TEST_F(ProtectionFile, DigestReadsOnlyAndMissingSourceRaises) {
  TXorProtection a('a', 0x11, nullptr, nullptr);
  Put(PathOf("f"), "abcdef");
  a.ProcessFile(PathOf("f"), "", paDigest);
  EXPECT_EQ(a.Digested, 6u);
  EXPECT_EQ(Get(PathOf("f")), "abcdef");
  // A missing source raises EFOpenError before any destination file is created.
  EXPECT_THROW(a.ProcessFile(PathOf("missing"), PathOf("out"), paEncode), EFOpenError);
  EXPECT_FALSE(std::filesystem::exists(PathOf("out")));
}

TEST_F(ProtectionFile, FileStreamBasics) {
  {
    TFileStream f(PathOf("s"), fmCreate);
    EXPECT_EQ(f.Write("0123456789", 10), 10);
    EXPECT_EQ(f.GetSize(), 10);
    // SetSize cuts the file to 4 bytes and moves the position there, so the read from 1 returns
    // only the 3 bytes left.
    f.SetSize(4);
    EXPECT_EQ(f.GetPosition(), 4);
    f.SetPosition(1);
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 8), 3);
    EXPECT_EQ(std::string(buf, 3), "123");
  }
  TFileStream r(PathOf("s"), fmOpenRead);
  EXPECT_EQ(r.GetSize(), 4);
  // A stream opened read-only refuses writes by returning 0 instead of raising; SameFile matches
  // another spelling of the path but not a missing file.
  EXPECT_EQ(r.Write("x", 1), 0);
  try {
    TFileStream missing(PathOf("none"), fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message.rfind("Cannot open file \"", 0), 0u) << e.Message;
  }
  EXPECT_TRUE(r.SameFile(PathOf("s")));
  EXPECT_TRUE(r.SameFile((FDir / "." / "s").string()));
  EXPECT_FALSE(r.SameFile(PathOf("none")));
}

}  // namespace
}  // namespace zk
