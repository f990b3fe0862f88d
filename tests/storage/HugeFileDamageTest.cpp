// The multi-part file over damaged or hostile part files, and over a store
// that fails: broken chains end where the damage is, files that are not parts
// are never renamed, rewritten or deleted, and failures are reported.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "container/storage/ContainerMagic.h"
#include "container/storage/SFSHugeFile.h"
#include "platform/os/testing/FakeFileSystem.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/support/SharedFileSystem.h"

namespace zk {
namespace {

using testing::Exists;
using testing::FileSizeOf;
using testing::HeaderOf;
using testing::NextNameOf;
using testing::PatchBytes;
using testing::Pattern;
using testing::ReadBytes;
using testing::TSharedFileSystem;
using testing::TTempDir;
using testing::WriteBytes;
using TOp = os::testing::TFakeFileSystem::TOp;

// A chain of three parts of 380 bytes holding 250 bytes: 100, 100 and 50
// data bytes in plan.dat, plan.dat1 and plan.dat2.
std::vector<uint8_t> MakeThreeParts(const std::string& name) {
  auto data = Pattern(250);
  std::copy(ContainerMagic.begin(), ContainerMagic.end(), data.begin());
  // The last argument is the part size: 380 bytes, of which 280 are header, leaving 100 data bytes
  // per part. So 250 bytes become 100, 100 and 50. The data is made to begin with ContainerMagic.
  TSFSHugeFile file(name, false, true, false, 380);
  EXPECT_TRUE(file.Open(true, false));
  file.WriteBuffer(data.data(), 250);
  return data;
}

void SetPartSize(const std::string& path, int64_t value) {
  // The part size is stored 8 bytes into the header; this copies the int64 in the host's byte
  // order.
  PatchBytes(path, 8, &value, 8);
}

void SetNextName(const std::string& path, const std::string& name) {
  // The next-part name field starts 16 bytes into the header and is zero-filled first. A name as
  // long as the field or longer fills it with no terminating zero.
  char field[PartNameFieldSize] = {};
  std::memcpy(field, name.data(), std::min(name.size(), sizeof field));
  PatchBytes(path, 16, field, sizeof field);
}

void Resize(const std::string& path, int64_t size) {
  // resize_file truncates the file, or extends it with zero bytes.
  std::filesystem::resize_file(path, static_cast<uintmax_t>(size));
}

// The logical size a read-only open that accepts a broken chain gives, or -1
// when the open fails. A plain open of a damaged chain always fails.
int64_t SizeOfBrokenOpen(const std::string& name) {
  {
    TSFSHugeFile strict(name, true, false, false, -1);
    // Every damage in the table must make the plain open fail, even when the broken open below
    // accepts the chain.
    EXPECT_FALSE(strict.Open(false, false));
  }
  TSFSHugeFile file(name, true, false, false, -1);
  // The second argument of Open accepts a broken chain. If even that fails, no parts may remain
  // attached.
  if (!file.Open(false, true)) {
    EXPECT_EQ(file.PartCount(), 0);
    return -1;
  }
  // All of it reads.
  std::vector<uint8_t> bytes(static_cast<size_t>(file.GetSize()) + 10);
  EXPECT_EQ(file.Read(bytes.data(), static_cast<int32_t>(bytes.size())), file.GetSize());
  return file.GetSize();
}

struct TDamage {
  const char* what;
  std::function<void(const std::string& name)> damage;
  int64_t size;  // -1: the first part is refused (corrupted header)
};

class BrokenChain : public ::testing::TestWithParam<TDamage> {};

TEST_P(BrokenChain, EndsAtTheDamagedPart) {
  TTempDir dir;
  const auto name = dir / "plan.dat";
  MakeThreeParts(name);
  GetParam().damage(name);
  EXPECT_EQ(SizeOfBrokenOpen(name), GetParam().size);
}

// Each size is the data bytes of the parts that survive, at 100 per part. For example, a middle
// part cut to 300 bytes keeps 300 - 280 = 20, giving 100 + 20 = 120. A part longer than 380, or a
// last part shorter than its 280-byte header, ends the chain before that part.
const TDamage Damages[] = {
    {"first part size 379", [](const std::string& n) { SetPartSize(n, 379); }, -1},
    {"first part size 0", [](const std::string& n) { SetPartSize(n, 0); }, -1},
    {"first part size -1", [](const std::string& n) { SetPartSize(n, -1); }, -1},
    {"first part size max",
     [](const std::string& n) { SetPartSize(n, std::numeric_limits<int64_t>::max()); }, -1},
    {"first part size min",
     [](const std::string& n) { SetPartSize(n, std::numeric_limits<int64_t>::min()); }, -1},
    {"second part size 379", [](const std::string& n) { SetPartSize(n + "1", 379); }, 100},
    {"second part size max",
     [](const std::string& n) { SetPartSize(n + "1", std::numeric_limits<int64_t>::max()); }, 100},
    {"first name without NUL", [](const std::string& n) { SetNextName(n, std::string(261, 'a')); },
     -1},
    {"second name without NUL",
     [](const std::string& n) { SetNextName(n + "1", std::string(261, 'a')); }, 100},
    {"first part names itself", [](const std::string& n) { SetNextName(n, "plan.dat"); }, 100},
    {"second part names the first", [](const std::string& n) { SetNextName(n + "1", "plan.dat"); },
     200},
    {"second part names itself in capitals",
     [](const std::string& n) { SetNextName(n + "1", "PLAN.DAT1"); }, 200},
    {"name leaves the folder", [](const std::string& n) { SetNextName(n + "1", "../plan.dat2"); },
     200},
    {"name with a backslash", [](const std::string& n) { SetNextName(n + "1", "sub\\plan.dat2"); },
     200},
    {"name of the parent", [](const std::string& n) { SetNextName(n + "1", ".."); }, 200},
    {"second signature", [](const std::string& n) { PatchBytes(n + "1", 5, "\x21", 1); }, 100},
    {"last part without a whole header", [](const std::string& n) { Resize(n + "2", 279); }, 200},
    {"short middle part", [](const std::string& n) { Resize(n + "1", 300); }, 120},
    {"long middle part", [](const std::string& n) { Resize(n + "1", 400); }, 100},
    {"long last part", [](const std::string& n) { Resize(n + "2", 381); }, 200},
    {"long single part",
     [](const std::string& n) {
       // An empty next name makes plan.dat the only part.
       SetNextName(n, "");
       // One byte beyond the part size gets the sole part refused.
       Resize(n, 381);
     },
     -1},
    {"missing middle part", [](const std::string& n) { std::filesystem::remove(n + "1"); }, 100},
    {"folder for a part",
     [](const std::string& n) {
       std::filesystem::remove(n + "2");
       // A folder where plan.dat2 should be ends the chain after two parts.
       std::filesystem::create_directory(n + "2");
     },
     200},
    {"non-regular file for a part",
     [](const std::string& n) {
       std::filesystem::remove(n + "2");
       testing::MakeNonRegularFile(n + "2");
     },
     200},
    {"header offset beyond the part size",
     [](const std::string& n) {
       // Prepending 1000 bytes pushes the header to offset 1000, while the stored part size is
       // still 380.
       auto bytes = Pattern(1000);
       auto part = ReadBytes(n);
       bytes.insert(bytes.end(), part.begin(), part.end());
       WriteBytes(n, bytes);
     },
     -1},
};

// Test names may hold only letters, digits and underscores, so each other character becomes '_';
// for example, "first part size -1" becomes first_part_size__1.
INSTANTIATE_TEST_SUITE_P(Damage, BrokenChain, ::testing::ValuesIn(Damages), [](const auto& param) {
  std::string s;
  for (const char* p = param.param.what; *p; ++p)
    s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return s;
});

TEST(HugeFileDamage, DeleteStopsAtAFileThatIsNoPart) {
  TTempDir dir;
  const auto name = dir / "plan.dat";
  MakeThreeParts(name);
  WriteBytes(dir / "victim.txt", Pattern(500));
  // The second part now names a file that is not a part.
  SetNextName(name + "1", "victim.txt");
  TSFSHugeFile file(name, false, true, false, -1);
  // Deletion removes the two real parts, then stops at victim.txt and reports failure, leaving its
  // bytes unchanged.
  EXPECT_FALSE(file.DeleteFiles());
  EXPECT_FALSE(Exists(name));
  EXPECT_FALSE(Exists(name + "1"));
  EXPECT_EQ(ReadBytes(dir / "victim.txt"), Pattern(500));
}

TEST(HugeFileDamage, CreatingOverAnUnrelatedFileDeletesNothingElse) {
  TTempDir dir;
  const auto name = dir / "plan.dat";
  // Read as a part header, this file would name victim.txt.
  auto junk = Pattern(600);
  // The 11 bytes include the terminating zero and land in the next-name field at offset 16.
  std::memcpy(junk.data() + 16, "victim.txt", 11);
  WriteBytes(name, junk);
  WriteBytes(dir / "victim.txt", Pattern(50));
  TSFSHugeFile file(name, false, true, false, 380);
  ASSERT_TRUE(file.Open(true, false));
  // Creating over the file cuts it to a bare 280-byte header without following the name it held.
  EXPECT_EQ(FileSizeOf(name), 280);
  EXPECT_EQ(ReadBytes(dir / "victim.txt"), Pattern(50));
}

TEST(HugeFileDamage, RenameAfterABrokenChainOpenLeavesForeignFilesAlone) {
  TTempDir dir;
  const auto name = dir / "plan.dat";
  MakeThreeParts(name);
  WriteBytes(dir / "plan.dat.txt", Pattern(300));
  SetNextName(name + "1", "plan.dat.txt");
  TSFSHugeFile file(name, true, false, false, -1);
  ASSERT_TRUE(file.Open(false, true));
  EXPECT_EQ(file.GetSize(), 200);
  file.Close();
  // The two real parts are renamed but the foreign file is not, so the call returns false.
  // new.dat1 still names plan.dat.txt.
  EXPECT_FALSE(file.RenameFile("new.dat"));
  EXPECT_TRUE(Exists(dir / "new.dat"));
  EXPECT_TRUE(Exists(dir / "new.dat1"));
  EXPECT_EQ(NextNameOf(dir / "new.dat1"), "plan.dat.txt");
  EXPECT_EQ(ReadBytes(dir / "plan.dat.txt"), Pattern(300));
  EXPECT_FALSE(Exists(dir / "new.dat.txt"));
}

TEST(HugeFileDamage, RenameOfAFileThatIsNoPartDoesNothing) {
  TTempDir dir;
  const auto name = dir / "plan.dat";
  WriteBytes(name, Pattern(400));
  TSFSHugeFile file(name, false, true, false, -1);
  // With no part header, both rename and delete return false and touch nothing.
  EXPECT_FALSE(file.RenameFile("new.dat"));
  EXPECT_EQ(ReadBytes(name), Pattern(400));
  EXPECT_FALSE(Exists(dir / "new.dat"));
  EXPECT_FALSE(file.DeleteFiles());
  EXPECT_TRUE(Exists(name));
}

TEST(HugeFileDamage, APartThatCannotBeCreatedFailsTheGrowth) {
  TTempDir dir;
  const auto name = dir / "plan.dat";
  os::testing::TFakeFileSystem fs;
  // Only the creation of the second part fails, with ENOSPC.
  fs.Fault = [&](TOp op, const AnsiString& path) {
    return op == TOp::Create && path == name + "1" ? ENOSPC : 0;
  };
  os::TScopedService<os::IFileSystem> scope(fs);
  TSharedFileSystem shared;  // the part headers are read while the chain is open
  TSFSHugeFile file(name, false, true, false, 380);
  ASSERT_TRUE(file.Open(true, false));
  // Growth stops at the first part's capacity of 100. The position moves to that end and no link
  // is written.
  file.SetSize(150);
  EXPECT_EQ(file.GetSize(), 100);
  EXPECT_EQ(file.GetPosition(), 100);
  EXPECT_EQ(file.PartCount(), 1);
  EXPECT_FALSE(Exists(name + "1"));
  EXPECT_EQ(NextNameOf(name), "");
  auto data = Pattern(10);
  // At position 100 nothing fits. From 95, only the 5 bytes up to 100 are written.
  EXPECT_EQ(file.Write(data.data(), 10), 0);
  file.SetPosition(95);
  EXPECT_EQ(file.Write(data.data(), 10), 5);
  EXPECT_EQ(file.GetSize(), 100);
  try {
    file.WriteBuffer(data.data(), 10);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "TSFSHugeFile.WriteBuffer - Stream write error");
  }
  // Past the end, a write that would need a new part writes nothing and leaves the size alone.
  file.SetPosition(300);
  EXPECT_EQ(file.Write(data.data(), 10), 0);
  EXPECT_EQ(file.GetSize(), 100);
}

TEST(HugeFileDamage, AFailedLinkRemovesTheNewPart) {
  // The write that fails is either the one linking the new name into plan.dat or the one to
  // plan.dat1. It is armed only after the first 100 bytes are in.
  for (const bool failPrevious : {true, false}) {
    TTempDir dir;
    const auto name = dir / "plan.dat";
    os::testing::TFakeFileSystem fs;
    bool armed = false;
    const auto target = failPrevious ? name : name + "1";
    fs.Fault = [&](TOp op, const AnsiString& path) {
      return armed && op == TOp::Write && path == target ? EIO : 0;
    };
    os::TScopedService<os::IFileSystem> scope(fs);
    TSFSHugeFile file(name, false, true, false, 380);
    ASSERT_TRUE(file.Open(true, false));
    auto data = Pattern(100);
    file.WriteBuffer(data.data(), 100);
    armed = true;
    // Either failure must remove plan.dat1 and leave plan.dat unlinked, so a strict reopen still
    // finds a valid 100-byte chain.
    file.SetSize(150);
    EXPECT_EQ(file.PartCount(), 1) << failPrevious;
    EXPECT_EQ(file.GetSize(), 100);
    EXPECT_FALSE(Exists(name + "1"));
    armed = false;
    file.Close();
    EXPECT_EQ(NextNameOf(name), "");
    ASSERT_TRUE(file.Open(false, false));
    EXPECT_EQ(file.GetSize(), 100);
  }
}

TEST(HugeFileDamage, AFullDiskStopsTheGrowthWithTheSystemError) {
  TTempDir dir;
  const auto name = dir / "plan.dat";
  os::testing::TFakeFileSystem fs;
  // The physical limit of 2000 bytes includes the 280-byte header. Logical size 1000 is 1280
  // physical bytes, but 5000 would need 5280.
  fs.SizeLimit = 2000;
  os::TScopedService<os::IFileSystem> scope(fs);
  TSFSHugeFile file(name, false, true, false, MaxPartSize);
  ASSERT_TRUE(file.Open(true, false));
  file.SetSize(1000);
  try {
    file.SetSize(5000);
    FAIL() << "no error";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, os::DiskFullErrorCode());
  }
  EXPECT_EQ(file.GetSize(), 1000);
  EXPECT_EQ(file.GetPosition(), 1000);
  // A write that runs into the limit is short, past it nothing.
  auto data = Pattern(1000);
  file.SetPosition(1800);
  // Writing at 1800 would start at physical byte 2080, which is past the limit, so nothing is
  // written.
  EXPECT_EQ(file.Write(data.data(), 1000), 0);
  EXPECT_EQ(file.GetSize(), 1000);
  file.SetPosition(1000);
  // From 1000, only 2000 - 280 - 1000 = 720 bytes fit.
  EXPECT_EQ(file.Write(data.data(), 1000), 720);
  EXPECT_EQ(file.GetSize(), 1720);
  EXPECT_EQ(file.GetPosition(), 1720);
}

TEST(HugeFileDamage, AFailedPartTransferIsAShortTransfer) {
  TTempDir dir;
  const auto name = dir / "plan.dat";
  const auto data = MakeThreeParts(name);
  os::testing::TFakeFileSystem fs;
  // Close only holds a value no transfer uses while the chain opens; the real fault op is chosen
  // later.
  TOp failing = TOp::Close;  // nothing fails while opening
  fs.Fault = [&](TOp op, const AnsiString& path) {
    return op == failing && path == name + "1" ? EIO : 0;
  };
  os::TScopedService<os::IFileSystem> scope(fs);
  TSFSHugeFile file(name, false, true, false, -1);
  ASSERT_TRUE(file.Open(false, false));
  failing = TOp::Read;
  std::vector<uint8_t> got(250);
  // The read stops after the first part's 100 bytes, because reading plan.dat1 fails.
  EXPECT_EQ(file.Read(got.data(), 250), 100);
  EXPECT_EQ(file.GetPosition(), 100);
  EXPECT_EQ(0, std::memcmp(got.data(), data.data(), 100));
  failing = TOp::Write;
  file.SetPosition(50);
  // From 50, the 50 bytes up to the end of plan.dat are written, and the rest fails on plan.dat1.
  // The size stays 250.
  EXPECT_EQ(file.Write(got.data(), 100), 50);
  EXPECT_EQ(file.GetPosition(), 100);
  EXPECT_EQ(file.GetSize(), 250);
}

TEST(HugeFileDamage, AFirstPartThatCannotBeReadIsNoChain) {
  TTempDir dir;
  const auto name = dir / "plan.dat";
  MakeThreeParts(name);
  os::testing::TFakeFileSystem fs;
  fs.Fault = [&](TOp op, const AnsiString& path) {
    return op == TOp::Read && path == name ? EIO : 0;
  };
  os::TScopedService<os::IFileSystem> scope(fs);
  TSFSHugeFile file(name, true, false, false, -1);
  // If the first part cannot be read, the open fails even when a broken chain is accepted.
  EXPECT_FALSE(file.Open(false, true));
  EXPECT_EQ(file.PartCount(), 0);
}

TEST(HugeFileDamage, NamesThatDoNotFitInTheHeader) {
  TTempDir dir;
  // In memory the long names never reach the disk.
  const std::string longName(260, 'a');
  TSFSHugeFile file(dir / longName, false, true, true, 380);
  ASSERT_TRUE(file.Open(true, false));
  auto data = Pattern(150);
  // The second part's name would be 260 'a' + "1" = 261 characters, which the header does not
  // take. So growth stops at one part with 100 bytes written.
  EXPECT_EQ(file.Write(data.data(), 150), 100);
  EXPECT_EQ(file.PartCount(), 1);

  TSFSHugeFile chain(dir / "m.dat", false, true, true, 380);
  ASSERT_TRUE(chain.Open(true, false));
  chain.WriteBuffer(data.data(), 150);
  // Renaming to 260 characters fails because "…b1" would be 261; part 1 keeps the name m.dat1.
  EXPECT_FALSE(chain.RenameFile(std::string(260, 'b')));
  EXPECT_EQ(chain.Part(1).FileName(), dir / "m.dat1");

  TSFSHugeFile fits(dir / "m.dat", false, true, true, 380);
  ASSERT_TRUE(fits.Open(true, false));
  fits.WriteBuffer(data.data(), 150);
  // With 259 characters, the part name is 260 long and the rename succeeds.
  EXPECT_TRUE(fits.RenameFile(std::string(259, 'b')));
  EXPECT_EQ(fits.Part(1).FileName(), dir / (std::string(259, 'b') + "1"));
}

TEST(HugeFileDamage, ExtremePositionsNeitherOverflowNorGrow) {
  TTempDir dir;
  const auto name = dir / "plan.dat";
  {
    TSFSHugeFile file(name, false, true, false, MaxPartSize);
    ASSERT_TRUE(file.Open(true, false));
    auto data = Pattern(100);
    std::copy(ContainerMagic.begin(), ContainerMagic.end(), data.begin());
    file.WriteBuffer(data.data(), 100);
  }
  auto bytes = Pattern(1000);
  auto part = ReadBytes(name);
  bytes.insert(bytes.end(), part.begin(), part.end());
  // The 1000 prefix bytes move the header, so the open must find it at offset 1000.
  WriteBytes(name, bytes);
  TSFSHugeFile file(name, false, true, false, -1);
  ASSERT_TRUE(file.Open(false, false));
  ASSERT_EQ(file.HeaderOffset(), 1000);
  const int64_t max = std::numeric_limits<int64_t>::max();
  uint8_t byte = 1;
  EXPECT_EQ(file.Seek(max, 0), max);
  // From max, a further max would overflow; the position stays at max.
  EXPECT_EQ(file.Seek(max, 1), max);
  // A read at such a position raises, and a write there writes nothing.
  EXPECT_THROW(file.Read(&byte, 1), Exception);
  EXPECT_EQ(file.Write(&byte, 1), 0);
  EXPECT_EQ(file.GetSize(), 100);
  // From the end, 100 - max stays in range. A further -max would be 100 - 2·max, so the result is
  // held at the int64 minimum.
  EXPECT_EQ(file.Seek(-max, 2), 100 - max);
  EXPECT_EQ(file.Seek(-max, 1), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(file.Write(&byte, 1), 0);
  // The disk file is still 1000 + 280 + 100 = 1380 bytes.
  EXPECT_EQ(FileSizeOf(name), 1380);
}

}  // namespace
}  // namespace zk
