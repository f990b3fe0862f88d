// Scattered reads and gathered writes of the file-system interface: on the
// system's own file system (readv/writev on POSIX, one buffer and one call on
// Windows), through the interface's base that any file system inherits, and
// through the file-system double, which counts, fails and cuts them short as
// one transfer each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "platform/os/FileSystem.h"
#include "platform/os/testing/FakeFileSystem.h"
#include "tests/support/TempDir.h"

namespace zk::os {
namespace {

using testing::TFakeFileSystem;

std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

class FileTransferTest : public ::testing::Test {
 protected:
  TFileHandle Create(IFileSystem& fs) {
    return fs.Open(Temp / "t.bin", TFileAccess::ReadWrite, TFileShare::Exclusive,
                   TFileCreation::CreateAlways);
  }

  zk::testing::TTempDir Temp{"zk-fs"};
  TFileHandle H = InvalidFileHandle;
  // A header, an empty piece, and a body: the pieces of one page transfer.
  std::vector<uint8_t> Head = Bytes(32, 0);
  std::vector<uint8_t> Body = Bytes(5000, 100);
  std::vector<TWriteSlice> Out{{Head.data(), 32}, {nullptr, 0}, {Body.data(), 5000}};
};

// The same transfers through the system's own calls and through the base
// implementation (called explicitly on the system's file system).
TEST_F(FileTransferTest, PiecesMoveAsOneBufferAtTheirOffset) {
  for (bool base : {false, true}) {
    SCOPED_TRACE(base ? "base" : "system");
    IFileSystem& fs = IFileSystem::Default();
    auto write = [&](int64_t at, const TWriteSlice* s, int32_t n) {
      return base ? fs.IFileSystem::WriteGather(H, at, s, n) : fs.WriteGather(H, at, s, n);
    };
    auto read = [&](int64_t at, const TReadSlice* s, int32_t n) {
      return base ? fs.IFileSystem::ReadScatter(H, at, s, n) : fs.ReadScatter(H, at, s, n);
    };
    H = Create(fs);
    ASSERT_NE(H, InvalidFileHandle);
    EXPECT_EQ(fs.Write(H, "xy", 2), 2);
    // Past the end: the file grows, the gap reads as zeros.
    EXPECT_EQ(write(6, Out.data(), 3), 5032);
    EXPECT_EQ(write(6, Out.data(), 0), 0);
    EXPECT_EQ(fs.Seek(H, 0, 2), 5038);
    ASSERT_EQ(fs.Seek(H, 0, 0), 0);
    char start[6];
    ASSERT_EQ(fs.Read(H, start, 6), 6);
    EXPECT_EQ(std::string(start, 6), std::string("xy\0\0\0\0", 6));

    // Read back split elsewhere; the last piece reaches past the end of the
    // file and is filled only as far as the file goes.
    std::vector<uint8_t> a(10), b(4000), c(2000, 0xEE);
    const TReadSlice in[] = {{a.data(), 10}, {b.data(), 4000}, {c.data(), 2000}};
    EXPECT_EQ(read(6, in, 3), 5032);
    std::vector<uint8_t> got(a);
    got.insert(got.end(), b.begin(), b.end());
    got.insert(got.end(), c.begin(), c.begin() + 1022);
    std::vector<uint8_t> want(Head);
    want.insert(want.end(), Body.begin(), Body.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(c[1022], 0xEE);
    EXPECT_EQ(read(5038, in, 3), 0);  // at the end
    ASSERT_TRUE(fs.Close(H));
  }
}

TEST_F(FileTransferTest, PiecesBeyondOneTransferAreRefused) {
  IFileSystem& fs = IFileSystem::Default();
  H = Create(fs);
  ASSERT_NE(H, InvalidFileHandle);
  const TWriteSlice tooMany[] = {{Body.data(), INT32_MAX}, {Body.data(), 1}};
  EXPECT_EQ(fs.WriteGather(H, 0, tooMany, 2), -1);
  EXPECT_EQ(fs.IFileSystem::WriteGather(H, 0, tooMany, 2), -1);
  const TWriteSlice negative[] = {{Body.data(), 4}, {Body.data(), -1}};
  EXPECT_EQ(fs.WriteGather(H, 0, negative, 2), -1);
  EXPECT_EQ(fs.WriteGather(H, -1, Out.data(), 3), -1);
  EXPECT_EQ(fs.IFileSystem::WriteGather(H, -1, Out.data(), 3), -1);
  EXPECT_EQ(fs.Seek(H, 0, 2), 0);
  ASSERT_TRUE(fs.Close(H));
}

// The base seeks and makes one Read or Write of its own, so a file system
// that only has those (the double here, called through the base) sees one
// transfer.
TEST_F(FileTransferTest, TheBaseMakesOneTransfer) {
  TFakeFileSystem fake;
  H = Create(fake);
  ASSERT_NE(H, InvalidFileHandle);
  EXPECT_EQ(fake.IFileSystem::WriteGather(H, 0, Out.data(), 3), 5032);
  EXPECT_EQ(fake.Calls[TFakeFileSystem::TOp::Write], 1);
  std::vector<uint8_t> a(32), b(5000);
  const TReadSlice in[] = {{a.data(), 32}, {b.data(), 5000}};
  EXPECT_EQ(fake.IFileSystem::ReadScatter(H, 0, in, 2), 5032);
  EXPECT_EQ(fake.Calls[TFakeFileSystem::TOp::Read], 1);
  EXPECT_EQ(fake.Calls[TFakeFileSystem::TOp::Seek], 2);
  EXPECT_EQ(a, Head);
  EXPECT_EQ(b, Body);
  fake.Close(H);
}

TEST_F(FileTransferTest, TheDoubleFailsAndLimitsAGatheredWriteAsOneWrite) {
  TFakeFileSystem fake;
  H = Create(fake);
  ASSERT_NE(H, InvalidFileHandle);
  int writes = 0;
  fake.Fault = [&](TFakeFileSystem::TOp op, const AnsiString&) {
    return op == TFakeFileSystem::TOp::Write && ++writes == 1 ? EIO : 0;
  };
  EXPECT_EQ(fake.WriteGather(H, 0, Out.data(), 3), -1);
  EXPECT_EQ(fake.LastError(), EIO);
  EXPECT_EQ(fake.Seek(H, 0, 2), 0);

  // A full disk cuts the transfer inside the second piece, then refuses.
  fake.SizeLimit = 1000;
  EXPECT_EQ(fake.WriteGather(H, 0, Out.data(), 3), 1000);
  EXPECT_EQ(fake.LastError(), DiskFullErrorCode());
  EXPECT_EQ(fake.WriteGather(H, 1000, Out.data(), 3), -1);
  EXPECT_EQ(fake.LastError(), DiskFullErrorCode());
  EXPECT_EQ(fake.Calls[TFakeFileSystem::TOp::Write], 3);

  std::vector<uint8_t> back(1000);
  const TReadSlice in[] = {{back.data(), 1000}};
  EXPECT_EQ(fake.ReadScatter(H, 0, in, 1), 1000);
  EXPECT_TRUE(std::equal(Head.begin(), Head.end(), back.begin()));
  EXPECT_TRUE(std::equal(back.begin() + 32, back.end(), Body.begin()));
  fake.Close(H);
}

}  // namespace
}  // namespace zk::os
