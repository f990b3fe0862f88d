// Disk and memory backing files.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "container/storage/SFSDiskFile.h"
#include "container/storage/SFSMemoryFile.h"
#include "platform/os/testing/FakeFileSystem.h"
#include "tests/storage/StorageTestSupport.h"

namespace zk {
namespace {

using testing::Exists;
using testing::FileSizeOf;
using testing::Pattern;
using testing::ReadBytes;
using testing::TTempDir;
using testing::WriteBytes;

constexpr int64_t GiB = int64_t{1} << 30;

TEST(DiskFile, OpenExistingOfMissingFileFailsWithoutRaising) {
  TTempDir dir;
  // The second and third constructor arguments are the read-only and exclusive flags, as
  // ReadOnly() and Exclusive() show in the tests below; Open(false) opens an existing file, and
  // Open(true) creates one.
  TSFSDiskFile file(dir / "missing.dat", false, false);
  // Opening a missing file returns false rather than raising, and it must not create the file.
  EXPECT_FALSE(file.Open(false));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(Exists(dir / "missing.dat"));
}

TEST(DiskFile, CreateEmptiesAnExistingFile) {
  TTempDir dir;
  // The 1000 bytes written beforehand let the check below show that Open(true) cuts an existing
  // file to zero length.
  WriteBytes(dir / "a.dat", Pattern(1000));
  TSFSDiskFile file(dir / "a.dat", false, false);
  ASSERT_TRUE(file.Open(true));
  EXPECT_EQ(file.GetSize(), 0);
  EXPECT_EQ(FileSizeOf(dir / "a.dat"), 0);
}

TEST(DiskFile, WriteReadSeekRoundTrip) {
  TTempDir dir;
  TSFSDiskFile file(dir / "a.dat", false, false);
  ASSERT_TRUE(file.Open(true));
  auto data = Pattern(5000);
  EXPECT_EQ(file.Write(data.data(), 5000), 5000);
  EXPECT_EQ(file.GetPosition(), 5000);
  // Origin 1 seeks from the current position: 5000 - 1000 = 4000. Origin 2 seeks from the end:
  // 5000 - 10 = 4990. Origin 0 seeks from the start.
  EXPECT_EQ(file.Seek(-1000, 1), 4000);
  EXPECT_EQ(file.Seek(-10, 2), 4990);
  file.SetPosition(100);
  std::vector<uint8_t> got(200);
  file.ReadBuffer(got.data(), 200);
  EXPECT_EQ(got, std::vector<uint8_t>(data.begin() + 100, data.begin() + 300));
  // Reading at the end gives 0; a failed seek gives -1.
  file.SetPosition(5000);
  // At the end, Read returns 0 bytes, which is not an error.
  EXPECT_EQ(file.Read(got.data(), 10), 0);
  // A target before the start fails, and Seek returns -1 instead of moving.
  EXPECT_EQ(file.Seek(-1, 0), -1);
}

TEST(DiskFile, WriteOfZeroBytesCutsTheFileAtThePosition) {
  TTempDir dir;
  TSFSDiskFile file(dir / "a.dat", false, false);
  ASSERT_TRUE(file.Open(true));
  auto data = Pattern(1000);
  file.WriteBuffer(data.data(), 1000);
  file.SetPosition(300);
  // On a disk file, a zero-byte Write truncates at the current position, so 300 of the 1000 bytes
  // remain and the position stays at 300.
  EXPECT_EQ(file.Write(data.data(), 0), 0);
  EXPECT_EQ(file.GetSize(), 300);
  EXPECT_EQ(file.GetPosition(), 300);
  file.Close();
  EXPECT_EQ(ReadBytes(dir / "a.dat"), std::vector<uint8_t>(data.begin(), data.begin() + 300));
}

TEST(MemoryFile, WriteOfZeroBytesChangesNothing) {
  TSFSMemoryFile file("mem.dat", false, false);
  ASSERT_TRUE(file.Open(true));
  auto data = Pattern(1000);
  file.WriteBuffer(data.data(), 1000);
  file.SetPosition(300);
  // The memory file treats the same zero-byte Write as a no-op, so its size stays 1000.
  EXPECT_EQ(file.Write(data.data(), 0), 0);
  EXPECT_EQ(file.GetSize(), 1000);
  EXPECT_EQ(file.GetPosition(), 300);
}

TEST(DiskFile, SizeBeyondFourGiBKeepsThePosition) {
  TTempDir dir;
  TSFSDiskFile file(dir / "big.dat", false, false);
  ASSERT_TRUE(file.Open(true));
  // Growing the file sets the position to the new end (5 GiB + 7). The file is sparse, so no 5 GiB
  // of data is written.
  file.SetSize(5 * GiB + 7);  // sparse
  EXPECT_EQ(file.GetPosition(), 5 * GiB + 7);
  // This offset is 4 GiB + 12345 = 4294979641, which does not fit in 32 bits, so the write and
  // read below cover 64-bit positioning.
  const int64_t at = 4 * GiB + 12345;
  file.SetPosition(at);
  auto data = Pattern(100, at);
  file.WriteBuffer(data.data(), 100);
  file.SetPosition(at + 50);
  // GetSize must not move the position, which is still at + 50 when checked next.
  EXPECT_EQ(file.GetSize(), 5 * GiB + 7);
  EXPECT_EQ(file.GetPosition(), at + 50);
  std::vector<uint8_t> got(50);
  file.ReadBuffer(got.data(), 50);
  EXPECT_EQ(got, std::vector<uint8_t>(data.begin() + 50, data.end()));
  // Shrinking to 10 bytes must reach the file on disk, not only the object's idea of its size.
  file.SetSize(10);
  EXPECT_EQ(FileSizeOf(dir / "big.dat"), 10);
}

TEST(DiskFile, SettingReadOnlyToItsValueKeepsTheFileOpen) {
  TTempDir dir;
  TSFSDiskFile file(dir / "a.dat", false, false);
  ASSERT_TRUE(file.Open(true));
  auto data = Pattern(100);
  file.WriteBuffer(data.data(), 100);
  // The fake file system is installed only after the file is open, so its counters see just what
  // the two setters do.
  os::testing::TFakeFileSystem fs;
  os::TScopedService<os::IFileSystem> scope(fs);
  const auto handle = file.Handle();
  // Both setters get the value the file already has, so there must be no close and reopen, and the
  // handle must stay the same.
  file.SetReadOnly(false);
  file.SetExclusive(false);
  EXPECT_EQ(file.Handle(), handle);
  EXPECT_EQ(fs.Calls[os::testing::TFakeFileSystem::TOp::Close], 0);
  EXPECT_EQ(fs.Calls[os::testing::TFakeFileSystem::TOp::Open], 0);
}

TEST(DiskFile, ChangingReadOnlyReopensAtTheSamePositionWithTheNewAccess) {
  TTempDir dir;
  TSFSDiskFile file(dir / "a.dat", false, false);
  ASSERT_TRUE(file.Open(true));
  auto data = Pattern(100);
  file.WriteBuffer(data.data(), 100);
  file.SetPosition(42);
  // Changing the flag on an open file reopens it with read-only access at the same position, 42.
  // Writes then fail: Write returns -1 and WriteBuffer raises.
  file.SetReadOnly(true);
  EXPECT_TRUE(file.IsOpen());
  EXPECT_TRUE(file.ReadOnly());
  EXPECT_EQ(file.GetPosition(), 42);
  EXPECT_EQ(file.Write(data.data(), 10), -1);
  EXPECT_THROW(file.WriteBuffer(data.data(), 10), Exception);
  file.SetReadOnly(false);
  EXPECT_EQ(file.GetPosition(), 42);
  EXPECT_EQ(file.Write(data.data(), 10), 10);
}

TEST(DiskFile, AFlagThatCannotBeAppliedIsUndoneAndRaised) {
  TTempDir dir;
  // This opens read-only; the file is created on disk before Open(false) is called.
  TSFSDiskFile file(dir / "a.dat", true, false);
  WriteBytes(dir / "a.dat", Pattern(100));
  ASSERT_TRUE(file.Open(false));
  file.SetPosition(60);
  os::testing::TFakeFileSystem fs;
  // Only the open for writing is refused.
  bool refuse = true;
  // The fault hook returns an errno. Only the first Open, the one for writing, is refused with
  // EACCES, so the later reopen with the old read-only access succeeds.
  fs.Fault = [&](auto op, const AnsiString&) {
    if (op == os::testing::TFakeFileSystem::TOp::Open && refuse) {
      refuse = false;
      return EACCES;
    }
    return 0;
  };
  os::TScopedService<os::IFileSystem> scope(fs);
  try {
    // A refused change must raise EOSError carrying the system code. It must also restore the old
    // flag and leave the file open at position 60.
    file.SetReadOnly(false);
    FAIL() << "no error";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, EACCES);
    // The system's own text of the code.
    EXPECT_EQ(e.Message, os::MakeOSError(EACCES).Message);
  }
  EXPECT_TRUE(file.ReadOnly());
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(file.GetPosition(), 60);
}

TEST(DiskFile, AFlagSetOnAClosedFileWaitsForTheNextOpen) {
  TTempDir dir;
  TSFSDiskFile file(dir / "a.dat", false, false);
  // Setting a flag on a closed file neither opens nor creates it.
  file.SetReadOnly(true);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(Exists(dir / "a.dat"));
}

TEST(DiskFile, ExclusiveOpenKeepsOthersOut) {
  TTempDir dir;
  WriteBytes(dir / "a.dat", Pattern(10));
  TSFSDiskFile first(dir / "a.dat", false, true);
  ASSERT_TRUE(first.Open(false));
  TSFSDiskFile second(dir / "a.dat", true, false);
  // The shared opener is refused while the exclusive one holds the file.
  EXPECT_FALSE(second.Open(false));
  first.Close();
  ASSERT_TRUE(second.Open(false));
  // A shared opener keeps an exclusive one out, but not another shared one.
  TSFSDiskFile third(dir / "a.dat", true, false);
  EXPECT_TRUE(third.Open(false));
  // With two shared holders open, the exclusive opener is now refused.
  EXPECT_FALSE(first.Open(false));
  // Switching an open file to exclusive while others hold it fails and
  // leaves it shared and open.
  EXPECT_THROW(third.SetExclusive(true), EOSError);
  EXPECT_FALSE(third.Exclusive());
  EXPECT_TRUE(third.IsOpen());
}

TEST(DiskFile, SetSizeFailureRaisesTheOperatingSystemError) {
  TTempDir dir;
  TSFSDiskFile file(dir / "a.dat", false, false);
  ASSERT_TRUE(file.Open(true));
  os::testing::TFakeFileSystem fs;
  // The fake refuses to grow any file past 1000 bytes. Growing to exactly 1000 succeeds, and 1001
  // fails with the disk-full code.
  fs.SizeLimit = 1000;
  os::TScopedService<os::IFileSystem> scope(fs);
  file.SetSize(1000);
  try {
    file.SetSize(1001);
    FAIL() << "no error";
  } catch (const EOSError& e) {
    // The code the full disk of the double reports, with the system's text.
    EXPECT_EQ(e.ErrorCode, os::DiskFullErrorCode());
    EXPECT_EQ(e.Message, os::MakeOSError(os::DiskFullErrorCode()).Message);
  }
  // The failed resize leaves the file on disk at 1000 bytes.
  EXPECT_EQ(FileSizeOf(dir / "a.dat"), 1000);
}

TEST(DiskFile, SetSizeOfAReadOnlyOrClosedFileRaises) {
  TTempDir dir;
  WriteBytes(dir / "a.dat", Pattern(10));
  TSFSDiskFile file(dir / "a.dat", true, false);
  ASSERT_TRUE(file.Open(false));
  // A resize raises EOSError both on a read-only open and on a closed file; the file keeps its 10
  // bytes.
  EXPECT_THROW(file.SetSize(5), EOSError);
  file.Close();
  EXPECT_THROW(file.SetSize(5), EOSError);
  EXPECT_EQ(FileSizeOf(dir / "a.dat"), 10);
}

TEST(BackingFile, ReadBufferAndWriteBufferNeedTheWholeCount) {
  TTempDir dir;
  TSFSDiskFile disk(dir / "a.dat", false, false);
  ASSERT_TRUE(disk.Open(true));
  TSFSMemoryFile memory("mem", false, false);
  ASSERT_TRUE(memory.Open(true));
  // Both kinds of file are driven through the base class, so the rule must hold for each of them.
  for (TSFSAbstractFile* file :
       {static_cast<TSFSAbstractFile*>(&disk), static_cast<TSFSAbstractFile*>(&memory)}) {
    auto data = Pattern(10);
    file->WriteBuffer(data.data(), 10);
    std::vector<uint8_t> got(20);
    // At the end: 0 bytes never raise, more do.
    file->ReadBuffer(got.data(), 0);
    file->SetPosition(5);
    try {
      // From position 5 only 5 of the 10 bytes remain, so asking for 6 raises with the base
      // class's read error message.
      file->ReadBuffer(got.data(), 6);
      FAIL() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, "TSFSAbstractFile.ReadBuffer - Stream read error");
    }
  }
  disk.Close();
  TSFSDiskFile readOnly(dir / "a.dat", true, false);
  ASSERT_TRUE(readOnly.Open(false));
  uint8_t byte = 0;
  // Writing zero bytes to a read-only file does not raise; writing one byte does.
  readOnly.WriteBuffer(&byte, 0);
  try {
    readOnly.WriteBuffer(&byte, 1);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "TSFSAbstractFile.WriteBuffer - Stream write error");
  }
}

// A memory file that records the sizes it is asked to read.
class TRecordingFile : public TSFSMemoryFile {
 public:
  using TSFSMemoryFile::TSFSMemoryFile;
  // Every count passed to Read is recorded before the call is forwarded, so the test can check how
  // CopyFrom splits the copy into chunks.
  int32_t Read(void* Buffer, int32_t Count) override {
    Reads.push_back(Count);
    return TSFSMemoryFile::Read(Buffer, Count);
  }
  std::vector<int32_t> Reads;
};

TEST(BackingFile, CopyFromCopiesInChunksOf61440Bytes) {
  TRecordingFile source("src", false, false);
  ASSERT_TRUE(source.Open(true));
  auto data = Pattern(250000);
  source.WriteBuffer(data.data(), 250000);
  source.SetPosition(1000);
  TTempDir dir;
  TSFSDiskFile target(dir / "t.dat", false, false);
  ASSERT_TRUE(target.Open(true));
  // The copy starts at the source's current position, 1000. It reads 200000 bytes as 3 × 61440 =
  // 184320 plus 200000 - 184320 = 15680, and the target gets bytes 1000 to 200999.
  EXPECT_EQ(target.CopyFrom(source, 200000), 200000);
  EXPECT_EQ(source.Reads, (std::vector<int32_t>{61440, 61440, 61440, 15680}));
  target.Close();
  EXPECT_EQ(ReadBytes(dir / "t.dat"),
            std::vector<uint8_t>(data.begin() + 1000, data.begin() + 201000));
}

TEST(BackingFile, CopyFromWithCountZeroCopiesTheWholeSource) {
  TSFSMemoryFile source("src", false, false);
  ASSERT_TRUE(source.Open(true));
  auto data = Pattern(70000);
  source.WriteBuffer(data.data(), 70000);
  TSFSMemoryFile target("dst", false, false);
  ASSERT_TRUE(target.Open(true));
  // The source's position is at its end, 70000, after the write. A count of 0 still copies all
  // 70000 bytes, so the copy starts from the source's beginning.
  EXPECT_EQ(target.CopyFrom(source, 0), 70000);
  EXPECT_EQ(target.GetSize(), 70000);
  std::vector<uint8_t> got(70000);
  target.SetPosition(0);
  target.ReadBuffer(got.data(), 70000);
  EXPECT_EQ(got, data);
  // A copy that runs past the end of the source raises the read error.
  source.SetPosition(69000);
  // From position 69000 only 1000 bytes remain, so a copy of 2000 raises.
  EXPECT_THROW(target.CopyFrom(source, 2000), Exception);
}

TEST(MemoryFile, OnlyCreationIsAvailable) {
  TSFSMemoryFile file("mem", false, false);
  try {
    // Opening an existing memory file always raises, with the message checked below.
    file.Open(false);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "TSFSMemoryFile.Open - File cannot be open, only creation is available.");
  }
  // Closed: transfers fail, a resize raises.
  uint8_t byte = 0;
  // On a closed memory file, Read, Write and Seek return -1, while SetSize raises.
  EXPECT_EQ(file.Read(&byte, 1), -1);
  EXPECT_EQ(file.Write(&byte, 1), -1);
  EXPECT_EQ(file.Seek(0, 0), -1);
  EXPECT_THROW(file.SetSize(10), Exception);
}

TEST(MemoryFile, ClosingDiscardsTheBytes) {
  TSFSMemoryFile file("mem", false, false);
  ASSERT_TRUE(file.Open(true));
  auto data = Pattern(100);
  file.WriteBuffer(data.data(), 100);
  // SetSize can shrink the memory file, here from 100 to 40.
  file.SetSize(40);
  EXPECT_EQ(file.GetSize(), 40);
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  // After Close, a new creation starts empty, so the earlier bytes are gone.
  ASSERT_TRUE(file.Open(true));
  EXPECT_EQ(file.GetSize(), 0);
}

TEST(DiskFile, DestroyingAnOpenFileFlushesAndClosesIt) {
  TTempDir dir;
  os::testing::TFakeFileSystem fs;
  // The fake is installed before the file opens, so it counts the calls made by the destructor.
  os::TScopedService<os::IFileSystem> scope(fs);
  {
    TSFSDiskFile file(dir / "a.dat", false, true);
    ASSERT_TRUE(file.Open(true));
    auto data = Pattern(300);
    file.WriteBuffer(data.data(), 300);
  }
  // The destructor flushes exactly once and closes exactly once, and all 300 bytes reach the disk.
  EXPECT_EQ(fs.Calls[os::testing::TFakeFileSystem::TOp::Flush], 1);
  EXPECT_EQ(fs.Calls[os::testing::TFakeFileSystem::TOp::Close], 1);
  EXPECT_EQ(ReadBytes(dir / "a.dat"), Pattern(300));
  // The exclusive lock went with the handle.
  TSFSDiskFile again(dir / "a.dat", false, true);
  // The exclusive opener succeeds, which shows the destroyed file released its handle.
  EXPECT_TRUE(again.Open(false));
}

TEST(DiskFile, ReopenKeepsThePosition) {
  TTempDir dir;
  TSFSDiskFile file(dir / "a.dat", false, false);
  ASSERT_TRUE(file.Open(true));
  auto data = Pattern(100);
  file.WriteBuffer(data.data(), 100);
  file.SetPosition(77);
  // Reopen keeps both the position (77) and the size (100).
  file.Reopen();
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(file.GetPosition(), 77);
  EXPECT_EQ(file.GetSize(), 100);
}

}  // namespace
}  // namespace zk
