// The multi-part file: mapping, growth and shrinking, chains over small
// parts, the foreign prefix, renaming and deleting, memory mode, the volume
// rule.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "container/storage/ContainerMagic.h"
#include "container/storage/SFSHugeFile.h"
#include "platform/os/AnsiCodePage.h"
#include "platform/os/testing/FakeFileSystem.h"
#include "platform/os/testing/FakeSystemInfo.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/support/SharedFileSystem.h"

namespace zk {
namespace {

using testing::Exists;
using testing::FileSizeOf;
using testing::HeaderOf;
using testing::NextNameOf;
using testing::Pattern;
using testing::ReadBytes;
using testing::TSharedFileSystem;
using testing::TTempDir;
using testing::WriteBytes;

constexpr int64_t GiB = int64_t{1} << 30;
constexpr int64_t Floppy = 1457664;

// Sizes the buffer from GetSize and reads from position 0 with ReadBuffer, which throws on a short
// read, so this returns the whole logical content or fails. It leaves the position at the end of
// the file.
std::vector<uint8_t> ReadAll(TSFSHugeFile& file) {
  std::vector<uint8_t> bytes(static_cast<size_t>(file.GetSize()));
  file.SetPosition(0);
  file.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

// A new chain holding Data, starting with the container magic as a
// container's would.
void MakeChain(const AnsiString& name, int64_t partSize, std::vector<uint8_t> data) {
  // The magic is written only when the data has room for it. The chain is complete once the local
  // file object is destroyed at the end of this function, because callers then inspect the part
  // files directly.
  if (data.size() >= ContainerMagicSize)
    std::copy(ContainerMagic.begin(), ContainerMagic.end(), data.begin());
  TSFSHugeFile file(name, false, true, false, partSize);
  ASSERT_TRUE(file.Open(true, false));
  file.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
}

// Overwrites the first bytes with the container magic. Unlike MakeChain it does not check the
// length, so callers pass at least ContainerMagicSize bytes.
std::vector<uint8_t> WithMagic(std::vector<uint8_t> data) {
  std::copy(ContainerMagic.begin(), ContainerMagic.end(), data.begin());
  return data;
}

// Every part spends 280 bytes on its header. The smallest accepted part size of 380 therefore
// leaves 100 data bytes, and 379 is refused at construction time.
TEST(HugeFile, PartSizeBelowTheMinimumIsRefused) {
  try {
    TSFSHugeFile file("/tmp/x.dat", false, false, false, 379);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "File part size is too small. Minimal part size is 380");
  }
  TSFSHugeFile file("/tmp/x.dat", false, false, false, 380);
  EXPECT_EQ(file.PartDataSize(), 100);
}

// A new empty chain is one file holding only its 280-byte header. 250 bytes then split as 100, 100
// and 50, giving files of 380, 380 and 330 bytes.
TEST(HugeFile, SmallestPartsHoldOneHundredDataBytes) {
  TTempDir dir;
  const auto name = dir / "plan.dat";
  TSFSHugeFile file(name, false, true, false, 380);
  ASSERT_TRUE(file.Open(true, false));
  EXPECT_EQ(file.GetSize(), 0);
  EXPECT_EQ(FileSizeOf(name), 280);
  auto data = Pattern(250);
  file.WriteBuffer(data.data(), 250);
  EXPECT_EQ(file.PartCount(), 3);
  EXPECT_EQ(FileSizeOf(name), 380);
  EXPECT_EQ(FileSizeOf(name + "1"), 380);
  EXPECT_EQ(FileSizeOf(name + "2"), 330);
  EXPECT_EQ(ReadAll(file), data);
}

// With 1280-byte parts each part holds 1000 data bytes. Logical x maps to part x / 1000 at offset
// x % 1000, for example 12345 gives part 12, offset 345.
TEST(HugeFile, MapPositionSplitsTheLogicalSpace) {
  TSFSHugeFile file("/tmp/x.dat", false, false, false, 1280);
  int64_t k = -1, o = -1;
  struct Case {
    int64_t x, k, o;
  } cases[] = {{0, 0, 0},      {999, 0, 999}, {1000, 1, 0},
               {1999, 1, 999}, {2000, 2, 0},  {12345, 12, 345}};
  for (const auto& c : cases) {
    file.MapPosition(c.x, k, o);
    EXPECT_EQ(k, c.k) << c.x;
    EXPECT_EQ(o, c.o) << c.x;
  }
  // Nothing overflows at the far end of the space.
  TSFSHugeFile unlimited("/tmp/x.dat", false, false, false, MaxPartSize);
  // MaxPartSize minus the 280-byte header leaves 9223372036854775526 data bytes per part. The
  // largest int64 therefore lands in part 1 at 9223372036854775807 - 9223372036854775526 = 281.
  unlimited.MapPosition(std::numeric_limits<int64_t>::max(), k, o);
  EXPECT_EQ(k, 1);
  EXPECT_EQ(o, 281);
}

TEST(HugeFile, FloppySizedPartsMakeAChain) {
  TTempDir dir;
  const auto name = dir / "plan.dat";
  // Each floppy-sized part holds 1457664 - 280 = 1457384 data bytes. Three full parts plus 5000
  // bytes need a fourth part.
  const auto data = WithMagic(Pattern(3 * 1457384 + 5000));
  {
    TSFSHugeFile file(name, false, true, false, Floppy);
    ASSERT_TRUE(file.Open(true, false));
    file.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(file.PartCount(), 4);
  }
  // Every full part is exactly the requested part size and records that size in its own header.
  for (const char* suffix : {"", "1", "2"}) {
    EXPECT_EQ(FileSizeOf(name + suffix), Floppy) << suffix;
    EXPECT_EQ(HeaderOf(name + suffix).PartSize, Floppy);
  }
  EXPECT_EQ(FileSizeOf(name + "3"), 5000 + 280);
  // Each header names the next part by its bare file name, without the folder. The last part's
  // link is empty.
  EXPECT_EQ(NextNameOf(name), "plan.dat1");
  EXPECT_EQ(NextNameOf(name + "1"), "plan.dat2");
  EXPECT_EQ(NextNameOf(name + "2"), "plan.dat3");
  EXPECT_EQ(NextNameOf(name + "3"), "");
  // The part size comes from the first header, whatever the caller asks for.
  TSFSHugeFile file(name, true, false, false, -1);
  ASSERT_TRUE(file.Open(false, false));
  EXPECT_EQ(file.PartSize(), Floppy);
  EXPECT_EQ(file.GetSize(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(ReadAll(file), data);
  // A read across a part boundary.
  std::vector<uint8_t> got(1000);
  // The read starts 500 bytes before the end of part 0's data and finishes 500 bytes into part 1.
  file.SetPosition(1457384 - 500);
  file.ReadBuffer(got.data(), 1000);
  EXPECT_EQ(0, std::memcmp(got.data(), data.data() + 1457384 - 500, 1000));
}

TEST(HugeFile, PartNamesTakenByOtherFilesAreSkipped) {
  TTempDir dir;
  TSharedFileSystem shared;  // the part headers are read while the chain is open
  const auto name = dir / "plan.dat";
  // The existing plan.dat1 is not part of the chain. Growing must step over it to plan.dat2 and
  // leave its three bytes untouched.
  WriteBytes(name + "1", {1, 2, 3});
  TSFSHugeFile file(name, false, true, false, 380);
  ASSERT_TRUE(file.Open(true, false));
  auto data = Pattern(150);
  file.WriteBuffer(data.data(), 150);
  EXPECT_EQ(NextNameOf(name), "plan.dat2");
  EXPECT_EQ(ReadBytes(name + "1"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(FileSizeOf(name + "2"), 330);
  // Reopening follows the header link to plan.dat2, so the skipped name does not break the chain.
  file.Close();
  ASSERT_TRUE(file.Open(false, false));
  EXPECT_EQ(ReadAll(file), data);
}

TEST(HugeFile, UnlimitedPartsOnNtfs) {
  TTempDir dir;
  os::testing::TFakeFileSystem fs;
  fs.FileSystemName = "NTFS";
  os::TScopedService<os::IFileSystem> scope(fs);
  const auto name = dir / "plan.dat";
  // Part size -1 takes the size from the volume rule. On NTFS that is MaxPartSize, so 6 GiB fits
  // in one part of 6 GiB plus the header.
  TSFSHugeFile file(name, false, true, false, -1);
  EXPECT_EQ(file.PartSize(), 9223372036854775806);
  ASSERT_TRUE(file.Open(true, false));
  file.SetSize(6 * GiB);
  EXPECT_EQ(file.PartCount(), 1);
  EXPECT_EQ(FileSizeOf(name), 6 * GiB + 280);
}

TEST(HugeFile, PositionsBeyondFourGiB) {
  TTempDir dir;
  TSharedFileSystem shared;  // the part headers are read while the chain is open
  const auto name = dir / "plan.dat";
  // Parts of 4 GiB - 1, as on FAT32: the data crosses a part boundary.
  const int64_t partSize = 4294967295;
  // Data bytes per part: 4294967295 - 280. Writing 10000 bytes from 3000 before that end puts 3000
  // in part 0 and 7000 in part 1.
  const int64_t firstData = partSize - 280;
  TSFSHugeFile file(name, false, true, false, partSize);
  ASSERT_TRUE(file.Open(true, false));
  auto magic = std::vector<uint8_t>(ContainerMagic.begin(), ContainerMagic.end());
  file.WriteBuffer(magic.data(), 8);
  const int64_t at = firstData - 3000;
  file.SetPosition(at);
  auto data = Pattern(10000, static_cast<uint64_t>(at));
  file.WriteBuffer(data.data(), 10000);  // grows sparsely up to at, then writes
  EXPECT_EQ(file.GetSize(), at + 10000);
  EXPECT_EQ(file.PartCount(), 2);
  EXPECT_EQ(FileSizeOf(name), partSize);
  EXPECT_EQ(FileSizeOf(name + "1"), 280 + 7000);
  // Part 1's data covers logical [firstData, 2 * firstData), roughly 4 GiB to 8 GiB. Writing at 5
  // GiB therefore extends part 1 sparsely and adds no third part.
  const int64_t far = 5 * GiB + 12345;
  file.SetPosition(far);
  auto more = Pattern(4096, static_cast<uint64_t>(far));
  file.WriteBuffer(more.data(), 4096);
  EXPECT_EQ(file.GetSize(), far + 4096);
  file.Close();

  // Opening with part size -1 reads the 4 GiB - 1 part size back from the first header.
  TSFSHugeFile again(name, true, false, false, -1);
  ASSERT_TRUE(again.Open(false, false));
  EXPECT_EQ(again.GetSize(), far + 4096);
  std::vector<uint8_t> got(10000);
  EXPECT_EQ(again.Seek(at, 0), at);
  again.ReadBuffer(got.data(), 10000);
  EXPECT_EQ(got, data);
  got.resize(4096);
  // Origin 2 seeks from the end: size far + 4096 minus 4096 gives far.
  EXPECT_EQ(again.Seek(-4096, 2), far);
  again.ReadBuffer(got.data(), 4096);
  EXPECT_EQ(got, more);
  // A hole reads as zeros.
  again.SetPosition(far - 10);
  got.assign(10, 0xFF);
  again.ReadBuffer(got.data(), 10);
  EXPECT_EQ(got, std::vector<uint8_t>(10, 0));
  // Shrinking back below the boundary deletes the second part.
  again.Close();
  // A chain opened read-only cannot be resized, so shrinking needs a writable object.
  TSFSHugeFile writable(name, false, true, false, -1);
  ASSERT_TRUE(writable.Open(false, false));
  writable.SetSize(100);
  EXPECT_EQ(writable.PartCount(), 1);
  EXPECT_FALSE(Exists(name + "1"));
  EXPECT_EQ(NextNameOf(name), "");
  // 100 data bytes plus the 280-byte header give 380. The first header's link is cleared along
  // with the deleted part.
  EXPECT_EQ(FileSizeOf(name), 380);
}

TEST(HugeFile, ForeignPrefixInTheFirstFile) {
  TTempDir dir;
  const auto name = dir / "plan.dat";
  const auto data = WithMagic(Pattern(500));
  // The chain is built normally first. Then 1000 unrelated bytes are put in front of the first
  // file, so its header starts at byte 1000.
  MakeChain(name, 2000, data);
  auto bytes = Pattern(1000, 77777);
  auto chain = ReadBytes(name);
  bytes.insert(bytes.end(), chain.begin(), chain.end());
  WriteBytes(name, bytes);

  TSFSHugeFile file(name, false, true, false, -1);
  ASSERT_TRUE(file.Open(false, false));
  EXPECT_EQ(file.HeaderOffset(), 1000);
  // The size excludes the prefix: only the 500 data bytes count.
  EXPECT_EQ(file.GetSize(), 500);
  EXPECT_EQ(ReadAll(file), data);
  // Logical offset 0 is byte 1280 of the file.
  const uint8_t x[2] = {0xAB, 0xCD};
  // The first eight logical bytes hold the magic, so these two bytes land at file bytes 1288 and
  // 1289.
  file.SetPosition(8);
  file.WriteBuffer(x, 2);
  // The first part now carries 2000 - 280 - 1000 = 720 bytes; growing past
  // that fills it to exactly 2000 bytes, prefix included.
  file.SetSize(1000);
  // 1000 logical bytes exceed part 0's 720, so the remaining 280 go to a new part 1 of 280 + 280
  // bytes.
  EXPECT_EQ(file.PartCount(), 2);
  file.Close();
  auto raw = ReadBytes(name);
  ASSERT_EQ(raw.size(), 2000u);
  EXPECT_TRUE(std::equal(ContainerMagic.begin(), ContainerMagic.end(), raw.begin() + 1280));
  EXPECT_EQ(raw[1288], 0xAB);
  EXPECT_EQ(raw[1289], 0xCD);
  // The prefix bytes survive growth and the write unchanged.
  EXPECT_EQ(std::vector<uint8_t>(raw.begin(), raw.begin() + 1000), Pattern(1000, 77777));
  // The second argument is the offset of the header in the file, needed because of the prefix.
  EXPECT_EQ(NextNameOf(name, 1000), "plan.dat1");
  EXPECT_EQ(FileSizeOf(name + "1"), 280 + 280);
  ASSERT_TRUE(file.Open(false, false));
  EXPECT_EQ(file.HeaderOffset(), 1000);
  EXPECT_EQ(file.GetSize(), 1000);
  // Deleting and renaming find the header behind the prefix too.
  ASSERT_TRUE(file.DeleteFiles() == false);  // the parts are open: refused
  file.Close();
  // Renaming works on the closed chain. It follows the header link behind the prefix and rewrites
  // it to the new part name.
  EXPECT_TRUE(file.RenameFile("moved.dat"));
  EXPECT_TRUE(Exists(dir / "moved.dat1"));
  EXPECT_EQ(NextNameOf(dir / "moved.dat", 1000), "moved.dat1");
  // Deleting also follows the link behind the prefix, so both files go.
  EXPECT_TRUE(file.DeleteFiles());
  EXPECT_FALSE(Exists(dir / "moved.dat"));
  EXPECT_FALSE(Exists(dir / "moved.dat1"));
}

TEST(HugeFile, ReadAtAndPastTheEnd) {
  TTempDir dir;
  const auto name = dir / "plan.dat";
  TSFSHugeFile file(name, false, true, false, 380);
  ASSERT_TRUE(file.Open(true, false));
  auto data = Pattern(150);
  file.WriteBuffer(data.data(), 150);
  std::vector<uint8_t> got(10);
  // A plain Read exactly at the size returns 0 and does not throw.
  file.SetPosition(150);
  EXPECT_EQ(file.Read(got.data(), 10), 0);
  // Starting past the size is an error for Read, unlike starting at the size.
  file.SetPosition(151);
  try {
    file.Read(got.data(), 10);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "TSFSHugeFile.Read - Stream read error.");
  }
  // Only 5 of the 10 bytes remain, and ReadBuffer demands all of them.
  file.SetPosition(145);
  try {
    file.ReadBuffer(got.data(), 10);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "TSFSHugeFile.ReadBuffer - Stream read error");
  }
  try {
    file.Seek(-1, 0);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "TSFSHugeFile.Seek - Offset < 0 from file beginning.");
  }
  // A relative seek before the start is kept but reaches no part.
  EXPECT_EQ(file.Seek(-1000, 1), 150 - 1000);  // the short read moved to 150
  EXPECT_THROW(file.Read(got.data(), 1), Exception);
  // At a negative position Write transfers nothing and reports 0 instead of throwing, and the size
  // stays 150.
  EXPECT_EQ(file.Write(got.data(), 1), 0);
  EXPECT_EQ(file.GetSize(), 150);
}

TEST(HugeFile, TheEndOfAFullLastPart) {
  TTempDir dir;
  TSharedFileSystem shared;  // the part headers are read while the chain is open
  const auto name = dir / "plan.dat";
  TSFSHugeFile file(name, false, true, false, 380);
  ASSERT_TRUE(file.Open(true, false));
  auto data = Pattern(200);
  // 200 bytes fill parts 0 and 1 exactly, 100 each.
  file.WriteBuffer(data.data(), 200);
  EXPECT_EQ(file.PartCount(), 2);  // both full, no third part yet
  std::vector<uint8_t> got(100);
  // Seek and Read there touch no part, and a read that runs up to it
  // returns what it has.
  EXPECT_EQ(file.Seek(0, 2), 200);
  EXPECT_EQ(file.Read(got.data(), 100), 0);
  file.SetPosition(150);
  // Only 50 of the requested 100 bytes lie before the end, and Read returns that count instead of
  // failing.
  EXPECT_EQ(file.Read(got.data(), 100), 50);
  EXPECT_EQ(file.GetPosition(), 200);
  EXPECT_EQ(file.PartCount(), 2);
  EXPECT_FALSE(Exists(name + "2"));
  // A write there first adds the next part.
  file.SetPosition(200);
  // 30 bytes in a new part give 280 + 30 = 310 bytes on disk, and part 1's header is linked to it.
  file.WriteBuffer(data.data(), 30);
  EXPECT_EQ(file.PartCount(), 3);
  EXPECT_EQ(FileSizeOf(name + "2"), 310);
  EXPECT_EQ(NextNameOf(name + "1"), "plan.dat2");
}

TEST(HugeFile, WriteBeyondTheSizeGrowsFirst) {
  TTempDir dir;
  const auto name = dir / "plan.dat";
  TSFSHugeFile file(name, false, true, false, 380);
  ASSERT_TRUE(file.Open(true, false));
  auto data = Pattern(20);
  // Positioning past the size does not grow the file by itself. The Write grows it to 250 first,
  // so the gap reads back as zeros.
  file.SetPosition(250);
  EXPECT_EQ(file.Write(data.data(), 20), 20);
  EXPECT_EQ(file.GetSize(), 270);
  EXPECT_EQ(file.GetPosition(), 270);
  // 270 bytes need parts of 100, 100 and 70.
  EXPECT_EQ(file.PartCount(), 3);
  std::vector<uint8_t> all = ReadAll(file);
  EXPECT_EQ(std::vector<uint8_t>(all.begin(), all.begin() + 250), std::vector<uint8_t>(250, 0));
  EXPECT_EQ(std::vector<uint8_t>(all.begin() + 250, all.end()), data);
}

TEST(HugeFile, SetSizeAddsAndDeletesParts) {
  TTempDir dir;
  TSharedFileSystem shared;  // the part headers are read while the chain is open
  const auto name = dir / "plan.dat";
  TSFSHugeFile file(name, false, true, false, 380);
  ASSERT_TRUE(file.Open(true, false));
  // The position 3 is below every size used later, yet each SetSize below moves it to the new
  // size.
  file.SetPosition(3);
  // Growing to a part boundary leaves a last part with only its header.
  file.SetSize(300);
  EXPECT_EQ(file.GetPosition(), 300);
  // 300 is exactly three full parts. The growth still creates part 3, holding only its 280-byte
  // header.
  EXPECT_EQ(file.PartCount(), 4);
  EXPECT_EQ(FileSizeOf(name + "3"), 280);
  // Shrinking to 150 keeps part 0 full and 50 bytes in part 1, so parts 2 and 3 are deleted and
  // part 1's link is cleared.
  file.SetSize(150);
  EXPECT_EQ(file.GetSize(), 150);
  EXPECT_EQ(file.GetPosition(), 150);
  EXPECT_EQ(file.PartCount(), 2);
  EXPECT_FALSE(Exists(name + "2"));
  EXPECT_FALSE(Exists(name + "3"));
  EXPECT_EQ(NextNameOf(name), "plan.dat1");
  EXPECT_EQ(NextNameOf(name + "1"), "");
  EXPECT_EQ(FileSizeOf(name + "1"), 330);
  // Setting the same size again still moves the position to it.
  file.SetSize(150);
  EXPECT_EQ(file.GetPosition(), 150);
  // Shrinking to 0 keeps part 0 as a header-only 280-byte file, not zero parts.
  file.SetSize(0);
  EXPECT_EQ(file.PartCount(), 1);
  EXPECT_EQ(FileSizeOf(name), 280);
  EXPECT_THROW(file.SetSize(-1), Exception);
}

TEST(HugeFile, DeleteLastPartNeedsTwoParts) {
  TTempDir dir;
  // A new chain has one part, and the last part can only be deleted when at least two exist.
  TSFSHugeFile file(dir / "plan.dat", false, true, false, 380);
  ASSERT_TRUE(file.Open(true, false));
  try {
    file.DeleteLastPartFile();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "TSFSHugeFile.DeleteLastPartFile - No parts to delete.");
  }
}

TEST(HugeFile, OpenWhileOpenOrWithPartsLeftOver) {
  TTempDir dir;
  const auto name = dir / "plan.dat";
  TSFSHugeFile file(name, false, true, false, 380);
  ASSERT_TRUE(file.Open(true, false));
  // A second Open on an open chain throws.
  try {
    file.Open(false, false);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "InternalOpen - \xCE\xC4\xBC\xFE\xD2\xD1\xB1\xBB\xB4\xF2\xBF\xAA.");
  }
  auto data = Pattern(150);
  file.WriteBuffer(data.data(), 150);
  file.Close();
  std::filesystem::remove(name + "1");
  // Without IgnoreBrokenChain the first part stays behind after the failure.
  EXPECT_FALSE(file.Open(false, false));
  EXPECT_FALSE(file.Opened());
  try {
    // Because part 0 is still held, the next Open throws instead of retrying. Close clears the
    // leftover part.
    file.Open(false, true);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "InternalOpen - File was not closed.");
  }
  file.Close();
  EXPECT_EQ(file.PartCount(), 0);
}

TEST(HugeFile, MissingSecondPart) {
  TTempDir dir;
  const auto name = dir / "plan.dat";
  const auto data = WithMagic(Pattern(150));
  MakeChain(name, 380, data);
  std::filesystem::remove(name + "1");
  {
    // Without the second Open argument a missing part makes even a read-only open fail.
    TSFSHugeFile file(name, true, false, false, -1);
    EXPECT_FALSE(file.Open(false, false));
  }
  TSFSHugeFile file(name, true, false, false, -1);
  // With the second argument true the read-only open succeeds and stops at the last sound part, so
  // only part 0's 100 bytes are visible.
  ASSERT_TRUE(file.Open(false, true));
  EXPECT_EQ(file.GetSize(), 100);
  EXPECT_EQ(ReadAll(file), std::vector<uint8_t>(data.begin(), data.begin() + 100));
  // Writing past the end does not bring a new part in the place of the lost one.
  file.SetPosition(100);
  // The chain stays truncated where it broke: the write past its end returns 0 and creates no
  // part.
  EXPECT_EQ(file.Write(data.data(), 10), 0);
  EXPECT_FALSE(Exists(name + "1"));
}

TEST(HugeFile, WritableOpenOfABrokenChainFails) {
  TTempDir dir;
  const auto name = dir / "plan.dat";
  MakeChain(name, 380, Pattern(250));
  std::filesystem::remove(name + "2");
  TSFSHugeFile file(name, false, true, false, -1);
  try {
    // A broken chain may not be opened for writing even with the second argument true. The message
    // names the last part whose link still resolves.
    file.Open(false, true);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message,
              "InternalOpen - Chain of part files is broken, it can only be opened read only. "
              "Last sound part is \"" +
                  name + "1\"");
  }
  // The failed open leaves nothing held and does not touch part 1's stale link to the deleted part
  // 2.
  EXPECT_FALSE(file.Opened());
  EXPECT_EQ(file.PartCount(), 0);
  EXPECT_EQ(NextNameOf(name + "1"), "plan.dat2");
  // The same object still opens it for reading after that.
  TSFSHugeFile reader(name, true, false, false, -1);
  ASSERT_TRUE(reader.Open(false, true));
  // Parts 0 and 1 hold 100 bytes each, so the truncated chain reads as 200 bytes.
  EXPECT_EQ(reader.GetSize(), 200);
}

TEST(HugeFile, RenameTheWholeChainWithinItsFolder) {
  TTempDir dir;
  const auto name = dir / "plan.dat";
  const auto data = WithMagic(Pattern(250));
  MakeChain(name, 380, data);
  // A later part whose name differs in case is renamed all the same.
  std::filesystem::rename(name + "2", dir / "PLAN.DAT2");
  {
    auto header = HeaderOf(name + "1");
    std::strcpy(header.NextPartName, "PLAN.DAT2");
    testing::PatchBytes(name + "1", 0, &header, sizeof header);
  }
  TSFSHugeFile file(name, false, true, false, -1);
  // Any folder part of the new name, written with either separator, is dropped. The parts stay in
  // their own folder and only their names change.
  EXPECT_TRUE(file.RenameFile("/elsewhere/other\\new.dat"));
  EXPECT_EQ(file.FileName(), dir / "new.dat");
  EXPECT_FALSE(Exists(name));
  EXPECT_FALSE(Exists(name + "1"));
  EXPECT_FALSE(Exists(dir / "PLAN.DAT2"));
  // Each part gets the new base name plus its index, and every header link is rewritten to match.
  EXPECT_EQ(NextNameOf(dir / "new.dat"), "new.dat1");
  EXPECT_EQ(NextNameOf(dir / "new.dat1"), "new.dat2");
  EXPECT_EQ(NextNameOf(dir / "new.dat2"), "");
  ASSERT_TRUE(file.Open(false, false));
  EXPECT_EQ(ReadAll(file), data);
}

TEST(HugeFile, RenameNeverReplacesAFile) {
  TTempDir dir;
  const auto name = dir / "plan.dat";
  MakeChain(name, 380, Pattern(150));
  WriteBytes(dir / "new.dat1", {9, 9});
  TSFSHugeFile file(name, false, true, false, -1);
  // new.dat1 already exists, so renaming part 1 onto it fails and the call returns false.
  EXPECT_FALSE(file.RenameFile("new.dat"));
  // Part 0 was renamed before the failure and keeps its new name.
  EXPECT_TRUE(Exists(dir / "new.dat"));
  // Part 0 was renamed, but its header link still names the old plan.dat1, so the chain stays
  // readable under the mixed names.
  EXPECT_EQ(NextNameOf(dir / "new.dat"), "plan.dat1");
  EXPECT_EQ(ReadBytes(dir / "new.dat1"), (std::vector<uint8_t>{9, 9}));
  TSFSHugeFile reopened(dir / "new.dat", true, false, false, -1);
  ASSERT_TRUE(reopened.Open(false, false));
  EXPECT_EQ(reopened.GetSize(), 150);
}

TEST(HugeFile, DeleteFilesRemovesEveryPart) {
  TTempDir dir;
  const auto name = dir / "plan.dat";
  MakeChain(name, 380, Pattern(250));
  // plan.dat9 follows the part naming but no header links to it.
  WriteBytes(name + "9", {1});
  TSFSHugeFile file(name, false, true, false, -1);
  EXPECT_TRUE(file.DeleteFiles());
  for (const char* suffix : {"", "1", "2"}) EXPECT_FALSE(Exists(name + suffix));
  EXPECT_TRUE(Exists(name + "9"));
  // With no chain left there is nothing to delete, and the call returns false.
  EXPECT_FALSE(file.DeleteFiles());
}

TEST(HugeFile, CreatingReplacesAnExistingChain) {
  TTempDir dir;
  const auto name = dir / "plan.dat";
  MakeChain(name, 380, Pattern(250));
  TSFSHugeFile file(name, false, true, false, 380);
  // Creating over an existing chain deletes its later parts and resets part 0 to a bare header.
  ASSERT_TRUE(file.Open(true, false));
  EXPECT_FALSE(Exists(name + "1"));
  EXPECT_FALSE(Exists(name + "2"));
  EXPECT_EQ(FileSizeOf(name), 280);
}

TEST(HugeFile, MemoryMode) {
  TTempDir dir;
  const auto name = dir / "mem.dat";
  auto data = Pattern(250);
  // The fourth constructor argument keeps the parts in memory, so nothing appears on disk.
  TSFSHugeFile file(name, false, true, true, 380);
  ASSERT_TRUE(file.Open(true, false));
  file.WriteBuffer(data.data(), 250);
  EXPECT_EQ(file.PartCount(), 3);
  EXPECT_FALSE(Exists(name));
  // Closing keeps the parts; opening again reuses them.
  file.Close();
  EXPECT_EQ(file.PartCount(), 3);
  // The retained in-memory parts are reopened instead of reading a file.
  ASSERT_TRUE(file.Open(false, false));
  EXPECT_EQ(file.GetSize(), 250);
  EXPECT_EQ(ReadAll(file), data);
  // Renaming in memory only changes the names the parts carry, including the folder of the
  // original name.
  EXPECT_TRUE(file.RenameFile("renamed.dat"));
  EXPECT_EQ(file.Part(1).FileName(), dir / "renamed.dat1");
  EXPECT_EQ(file.Part(2).FileName(), dir / "renamed.dat2");
  file.SetSize(120);
  EXPECT_EQ(file.PartCount(), 2);
  EXPECT_EQ(ReadAll(file), std::vector<uint8_t>(data.begin(), data.begin() + 120));
  // Deleting drops every in-memory part and writes nothing to the folder.
  EXPECT_TRUE(file.DeleteFiles());
  EXPECT_EQ(file.PartCount(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  file.Close();
  // With no in-memory parts left, RenameFile throws instead of looking on disk.
  try {
    file.RenameFile("x.dat");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "TSFSHugeFile.RenameFile - No memory files exist.");
  }
}

TEST(HugeFile, MemoryModeReadsADiskChainAndWritesNothingBack) {
  TTempDir dir;
  const auto name = dir / "plan.dat";
  const auto data = WithMagic(Pattern(250));
  MakeChain(name, 380, data);
  const auto before = ReadBytes(name + "1");
  {
    // A memory-mode object opened on an existing disk chain loads all three parts.
    TSFSHugeFile file(name, false, true, true, -1);
    ASSERT_TRUE(file.Open(false, false));
    EXPECT_EQ(file.PartCount(), 3);
    EXPECT_EQ(ReadAll(file), data);
    file.SetPosition(120);
    // The write, the growth to 400 and the Close change only the in-memory copy. Part 1 on disk
    // keeps its bytes and no part 3 is created.
    file.WriteBuffer(data.data(), 50);
    file.SetSize(400);
    file.Close();
  }
  EXPECT_EQ(ReadBytes(name + "1"), before);
  EXPECT_FALSE(Exists(name + "3"));
}

TEST(HugeFile, FlushAndCloseInDiskMode) {
  TTempDir dir;
  const auto name = dir / "plan.dat";
  os::testing::TFakeFileSystem fs;
  os::TScopedService<os::IFileSystem> scope(fs);
  TSFSHugeFile file(name, false, true, false, 380);
  ASSERT_TRUE(file.Open(true, false));
  auto data = Pattern(150);
  file.WriteBuffer(data.data(), 150);
  // The counts below then cover only Flush and Close.
  fs.Calls.clear();
  file.Flush();
  // Two parts, so one flush each.
  EXPECT_EQ(fs.Calls[os::testing::TFakeFileSystem::TOp::Flush], 2);
  file.Close();
  // Close in disk mode releases all parts, so the count and the size drop to 0 in contrast to
  // memory mode.
  EXPECT_EQ(file.PartCount(), 0);
  EXPECT_EQ(file.GetSize(), 0);
  EXPECT_EQ(fs.Calls[os::testing::TFakeFileSystem::TOp::Close], 2);
}

// Pieces reach each part in one transfer at its offset (no seek), cut where
// the part ends; the bytes are those of the same pieces written one by one.
TEST(HugeFile, PiecesGoToEachPartInOneTransfer) {
  TTempDir dir;
  os::testing::TFakeFileSystem fs;
  os::TScopedService<os::IFileSystem> scope(fs);
  using TOp = os::testing::TFakeFileSystem::TOp;
  // The second Pattern argument varies the content, so the two pieces differ from each other and
  // from the other tests.
  const auto head = Pattern(32, 7);
  const auto body = Pattern(120, 900);
  const std::vector<os::TWriteSlice> pieces{{head.data(), 32}, {body.data(), 120}};
  // Parts of 100 data bytes, so 152 bytes at 90 cover parts 0, 1 and 2: the
  // header straddles the first end of a part, the body the second.
  TSFSHugeFile gathered(dir / "a.dat", false, true, false, 380);
  TSFSHugeFile plain(dir / "b.dat", false, true, false, 380);
  // Both chains get the same 300-byte size and the same position before the comparison.
  for (TSFSHugeFile* file : {&gathered, &plain}) {
    ASSERT_TRUE(file->Open(true, false));
    file->SetSize(300);
    file->SetPosition(90);
  }
  fs.Calls.clear();
  // 152 bytes from 90 split by part as 10, 100 and 42, so exactly three writes. The header piece
  // is cut 10/22 and the body 78/42.
  ASSERT_EQ(gathered.WriteGather(90, pieces.data(), 2), 152);
  EXPECT_EQ(fs.Calls[TOp::Write], 3);
  EXPECT_EQ(fs.Calls[TOp::Seek], 0);
  // The position argument is explicit, and afterwards the position is its end: 90 + 152.
  EXPECT_EQ(gathered.GetPosition(), 242);
  for (const auto& piece : pieces) plain.WriteBuffer(piece.Buffer, piece.Count);
  EXPECT_EQ(ReadAll(gathered), ReadAll(plain));

  // Read back into pieces of other sizes: again one transfer per part.
  std::vector<uint8_t> a(70), b(82);
  const os::TReadSlice in[] = {{a.data(), 70}, {b.data(), 82}};
  gathered.SetPosition(0);
  fs.Calls.clear();
  // The read starts from the explicit position 90 even though the position was set to 0. The 70/82
  // pieces again regroup into 10, 100 and 42 bytes per part.
  ASSERT_EQ(gathered.ReadScatter(90, in, 2), 152);
  EXPECT_EQ(fs.Calls[TOp::Read], 3);
  EXPECT_EQ(fs.Calls[TOp::Seek], 0);
  EXPECT_EQ(gathered.GetPosition(), 242);
  a.insert(a.end(), b.begin(), b.end());
  std::vector<uint8_t> want(head);
  want.insert(want.end(), body.begin(), body.end());
  EXPECT_EQ(a, want);
}

TEST(VolumeRule, PartSizeByFileSystemName) {
  os::testing::TFakeFileSystem fs;
  os::testing::TFakeSystemInfo info;
  os::TScopedService<os::IFileSystem> fsScope(fs);
  os::TScopedService<os::ISystemInfo> infoScope(info);
  // UDF volumes use the reported free space as the part size.
  fs.FreeSpace = 123456789;
  struct Case {
    const char* name;
    const char* path;
    os::TOSVersion version;
    int64_t expected;
  } cases[] = {
      {"NTFS", "/data/plan.dat", {10, 0, 2}, 9223372036854775806},
      {"FAT32", "/data/plan.dat", {5, 1, 2}, 4294967295},
      {"FAT32", "/data/plan.dat", {5, 0, 2}, 4294967295},
      {"FAT32", "/data/plan.dat", {5, 2, 2}, 4294967295},
      {"FAT32", "/data/plan.dat", {4, 10, 1}, 2147483647},
      {"FAT32", "/data/plan.dat", {4, 0, 2}, 2147483647},
      {"FAT16", "/data/plan.dat", {10, 0, 2}, 2147483647},
      {"CDFS", "/data/plan.dat", {10, 0, 2}, 0},
      {"FS_UDF", "/data/plan.dat", {10, 0, 2}, 123456789},
      {"FAT", "A:\\plan.dat", {10, 0, 2}, 1457664},
      {"FAT", "B:\\docs\\plan.dat", {10, 0, 2}, 1457664},
      {"FAT", "a:\\plan.dat", {10, 0, 2}, 2147483647},
      {"FAT", "/media/floppy/plan.dat", {10, 0, 2}, 2147483647},
      {"ntfs", "/data/plan.dat", {10, 0, 2}, 0},
      {"UNKNOWN 0x9FA0", "/data/plan.dat", {10, 0, 2}, 0},
  };
  // The rule matches the file system name case-sensitively, so "ntfs" gives 0. FAT gives the
  // floppy size only for a path starting with an uppercase A: or B: drive. FAT32 gives 4294967295
  // on major version 5 and 2147483647 on version 4.
  for (const auto& c : cases) {
    fs.FileSystemName = c.name;
    info.Version = c.version;
    EXPECT_EQ(GetMaxPartSize(c.path), c.expected) << c.name << " " << c.path;
  }
  // The part size of a new chain comes from the rule.
  fs.FileSystemName = "FAT";
  info.Version = {10, 0, 2};
  // A new chain with part size -1 takes the floppy size from the rule.
  EXPECT_EQ(TSFSHugeFile("A:\\plan.dat", false, true, false, -1).PartSize(), 1457664);
  // A volume that cannot be asked gives 0, and a chain then 2147483647.
  fs.FileSystemName.reset();
  // Every volume query fails with EIO while other operations succeed.
  fs.Fault = [](auto op, const AnsiString&) {
    return op == os::testing::TFakeFileSystem::TOp::Volume ? EIO : 0;
  };
  EXPECT_EQ(GetMaxPartSize("/data/plan.dat"), 0);
  TSFSHugeFile file("/data/plan.dat", false, false, false, -1);
  // A chain given part size -1 on such a volume falls back to 2147483647 rather than 0.
  EXPECT_EQ(file.PartSize(), 2147483647);
}

TEST(VolumeRule, OperatingSystemGeneration) {
  os::testing::TFakeSystemInfo info;
  os::TScopedService<os::ISystemInfo> scope(info);
  struct Case {
    os::TOSVersion version;
    int generation;
  } cases[] = {{{3, 51, 2}, 4}, {{4, 0, 1}, 1}, {{4, 0, 2}, 5}, {{4, 10, 1}, 2}, {{4, 90, 1}, 3},
               {{5, 0, 2}, 6},  {{5, 1, 2}, 7}, {{5, 2, 2}, 8}, {{6, 1, 2}, 7},  {{10, 0, 2}, 7}};
  // Each major/minor/third-field combination maps to one generation, and 6.1 and 10.0 share
  // generation 7.
  for (const auto& c : cases) {
    info.Version = c.version;
    EXPECT_EQ(OSGeneration(), c.generation) << c.version.Major << "." << c.version.Minor;
  }
  // Combinations outside the table throw instead of guessing a generation.
  for (os::TOSVersion bad : {os::TOSVersion{4, 3, 2}, os::TOSVersion{2, 0, 2}}) {
    info.Version = bad;
    try {
      OSGeneration();
      FAIL() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, "Can't Identify OS version");
    }
  }
  // The real service, not the fake, reports major version 10 here.
  EXPECT_EQ(os::ISystemInfo::Default().OSVersion().Major, 10u);
}

TEST(VolumeRule, TheUsualLinuxFileSystemsGiveOnePart) {
  TTempDir dir;
  AnsiString name;
  ASSERT_TRUE(os::FileSystem().VolumeFileSystemName(dir / "plan.dat", name));
  // The test runs only where the temporary folder's volume reports the name NTFS, and is skipped
  // elsewhere.
  if (name != "NTFS") GTEST_SKIP() << "the temporary folder is on " << name;
  TSFSHugeFile file(dir / "plan.dat", false, true, false, -1);
  EXPECT_EQ(file.PartSize(), MaxPartSize);
}

}  // namespace
}  // namespace zk

namespace zk {
namespace {

// Seeks, reads, writes and resizes in a fixed pseudo-random order over small
// parts, checked against a plain byte vector after every step. Half of the
// reads and writes move the bytes as pieces (of up to 120 bytes, empty ones
// too) in one scattered or gathered transfer at the position.
void RunAgainstModel(bool inMemory) {
  TTempDir dir;
  TSFSHugeFile file(dir / "plan.dat", false, true, inMemory, 380);
  ASSERT_TRUE(file.Open(true, false));
  std::vector<uint8_t> model;
  int64_t position = 0;
  uint64_t seed = 12345;
  // A 64-bit linear congruential step, taking the top bits modulo bound, so every run replays the
  // same 3000 steps.
  auto next = [&](uint64_t bound) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return (seed >> 33) % bound;
  };
  for (int step = 0; step < 3000; ++step) {
    switch (next(5)) {
      case 0: {  // seek somewhere, now and then past the end
        // Up to 149 bytes past the end, so seeks beyond the size are covered.
        position = static_cast<int64_t>(next(model.size() + 150));
        ASSERT_EQ(file.Seek(position, 0), position);
        break;
      }
      case 1: {  // read, now and then into pieces
        // Reading from beyond the size throws, so the model skips it.
        if (position > static_cast<int64_t>(model.size())) break;
        // A length of 0 is possible and checks empty reads.
        std::vector<uint8_t> got(next(300));
        int32_t n;
        if (next(2) == 0) {
          n = file.Read(got.data(), static_cast<int32_t>(got.size()));
        } else {
          std::vector<os::TReadSlice> pieces;
          for (size_t at = 0; at < got.size();) {
            // next(120) may give 0, so empty pieces occur between non-empty ones.
            const size_t len = std::min<size_t>(next(120), got.size() - at);
            pieces.push_back({got.data() + at, static_cast<int32_t>(len)});
            at += len;
          }
          n = file.ReadScatter(position, pieces.data(), static_cast<int32_t>(pieces.size()));
        }
        // A read returns what lies between the position and the size, capped at the request.
        const int64_t expected = std::min<int64_t>(static_cast<int64_t>(got.size()),
                                                   static_cast<int64_t>(model.size()) - position);
        ASSERT_EQ(n, expected) << step;
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, model.begin() + position)) << step;
        position += n;
        break;
      }
      case 2:
      case 3: {  // write, growing when past the end
        // Between 1 and 400 bytes, so a write can span up to five 100-byte parts.
        auto data = Pattern(next(400) + 1, static_cast<uint64_t>(step) * 1000);
        if (next(2) == 0) {
          ASSERT_EQ(file.Write(data.data(), static_cast<int32_t>(data.size())),
                    static_cast<int32_t>(data.size()));
        } else {
          std::vector<os::TWriteSlice> pieces;
          for (size_t at = 0; at < data.size();) {
            const size_t len = std::min<size_t>(next(120), data.size() - at);
            pieces.push_back({data.data() + at, static_cast<int32_t>(len)});
            at += len;
          }
          ASSERT_EQ(file.WriteGather(position, pieces.data(), static_cast<int32_t>(pieces.size())),
                    static_cast<int32_t>(data.size()));
        }
        // A write past the end zero-fills the gap, as the file does.
        if (position + static_cast<int64_t>(data.size()) > static_cast<int64_t>(model.size()))
          model.resize(static_cast<size_t>(position) + data.size(), 0);
        std::copy(data.begin(), data.end(), model.begin() + position);
        position += static_cast<int64_t>(data.size());
        break;
      }
      case 4: {  // resize
        // Up to 499 bytes past the current size, covering growth as well as shrinking.
        const auto size = static_cast<int64_t>(next(model.size() + 500));
        file.SetSize(size);
        model.resize(static_cast<size_t>(size), 0);
        // SetSize moves the position to the new size.
        position = size;
        break;
      }
    }
    ASSERT_EQ(file.GetSize(), static_cast<int64_t>(model.size())) << step;
    ASSERT_EQ(file.GetPosition(), position) << step;
    // Parts hold 100 bytes each; a size on a part boundary may or may not
    // have a header-only part after it, depending on how it was reached.
    const int64_t size = static_cast<int64_t>(model.size());
    const int64_t parts = file.PartCount();
    // For example, size 250 needs three parts. Size 300 reached by growth has a fourth,
    // header-only part, while 300 reached by shrinking can have exactly three.
    if (size % 100 != 0)
      ASSERT_EQ(parts, size / 100 + 1) << step;
    else
      ASSERT_TRUE(parts == std::max<int64_t>(1, size / 100) || parts == size / 100 + 1) << step;
  }
  EXPECT_EQ(ReadAll(file), model);
}

TEST(HugeFile, RandomTransfersMatchAModelOnDisk) {
  RunAgainstModel(false);
}
TEST(HugeFile, RandomTransfersMatchAModelInMemory) {
  RunAgainstModel(true);
}

}  // namespace
}  // namespace zk

namespace zk {
namespace {

TEST(HugeFile, GbkNamesWithABackslashTrailByte) {
  TTempDir dir;
  // 0x81 0x5C is one GBK character whose trail byte is a backslash.
  const AnsiString shortName = "\x81\x5Cplan.dat";
  // A backslash is the separator here, and the trail byte inside the short name must not be taken
  // as one.
  const AnsiString name = dir.Path() + "\\" + shortName;
  auto data = Pattern(150);
  {
    TSFSHugeFile file(name, false, true, false, 380);
    ASSERT_TRUE(file.Open(true, false));
    file.WriteBuffer(data.data(), 150);
  }
  // The file is found under the whole short name converted to UTF-8, so the name was not split at
  // its trail byte.
  const auto utf8 = testing::Utf8Path(dir / os::AnsiToUtf8(shortName));
  EXPECT_EQ(FileSizeOf(utf8), 380);
  EXPECT_EQ(NextNameOf(utf8), shortName + "1");
  TSFSHugeFile file(name, false, true, false, -1);
  ASSERT_TRUE(file.Open(false, false));
  EXPECT_EQ(ReadAll(file), data);
  file.Close();
  // Renaming keeps the multibyte name whole, and the new link is the full name plus 1.
  EXPECT_TRUE(file.RenameFile("\x81\x5Cnew.dat"));
  EXPECT_EQ(NextNameOf(testing::Utf8Path(dir / os::AnsiToUtf8("\x81\x5Cnew.dat"))),
            "\x81\x5Cnew.dat1");
  EXPECT_TRUE(file.DeleteFiles());
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(HugeFile, AnExclusiveChainKeepsOtherOpenersOut) {
  TTempDir dir;
  const auto name = dir / "plan.dat";
  TSFSHugeFile owner(name, false, true, false, 380);
  ASSERT_TRUE(owner.Open(true, false));
  auto data = Pattern(150);
  owner.WriteBuffer(data.data(), 150);
  TSFSHugeFile other(name, true, false, false, -1);
  // While the first object holds the chain, another object cannot open it even read-only, and the
  // failed open holds no parts.
  EXPECT_FALSE(other.Open(false, true));
  EXPECT_EQ(other.PartCount(), 0);
  // Nor can the chain be replaced or deleted while it is open.
  TSFSHugeFile creator(name, false, true, false, 380);
  // Creating would delete the parts. It fails instead, and part 1 keeps its 330 bytes.
  EXPECT_FALSE(creator.Open(true, false));
  EXPECT_EQ(FileSizeOf(name + "1"), 330);
  owner.Close();
  // Once the owner closes, the same object that was refused opens the chain and reads all 150
  // bytes.
  ASSERT_TRUE(other.Open(false, false));
  EXPECT_EQ(ReadAll(other), data);
}

}  // namespace
}  // namespace zk
