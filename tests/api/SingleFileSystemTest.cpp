// The container object: constructors, handles, reading and writing files
// inside a container, folders, file passwords and the no-space path.
#include <gtest/gtest.h>

#include <cstring>

#include "container/api/SingleFileSystem.h"
#include "container/engine/DIRManager.h"
#include "container/engine/PageFileManager.h"
#include "platform/os/testing/FakeFileSystem.h"
#include "platform/os/testing/FakePasswordPrompt.h"
#include "platform/rtl/Exception.h"
#include "tests/api/ContainerTestSupport.h"

namespace zk {
namespace {

using testing::Contains;
using testing::FileBytes;
using testing::GetFile;
using testing::kDataSize;
using testing::Pattern;
using testing::PutFile;
using testing::TContainerDir;

// Each test gets its own TContainerDir, so the container path in Name is fresh and unrelated to
// other tests; New makes the container and Open reopens what a test left behind.
class SingleFileSystemTest : public ::testing::Test {
 protected:
  TContainerDir Dir;
  // Name is built from Dir in its initializer, which works only because Dir is declared first and
  // so is constructed first.
  std::string Name = Dir / "box.sfs";

  std::unique_ptr<TSingleFileSystem> New(const AnsiString& password = {}, uint8_t compression = 0) {
    return TSingleFileSystem::Create(Name, ModeCreate, password, {}, {}, compression);
  }
  // Open passes no compression argument; a value given when opening is ignored anyway, as
  // NewContainerStoresCompressionOpeningIgnoresIt shows.
  std::unique_ptr<TSingleFileSystem> Open(uint16_t mode = ModeReadWrite,
                                          const AnsiString& password = {}) {
    return TSingleFileSystem::Create(Name, mode, password);
  }
};

// An open refused because another handle holds the container says so; it
// never calls a sound container damaged.
TEST_F(SingleFileSystemTest, AContainerHeldElsewhereIsInUseNotCorrupted) {
  // The returned pointer is a temporary destroyed at the end of this statement, so the new
  // container is closed before the exclusive holder opens it.
  New();
  {
    // The holder lives only inside these braces; leaving them releases the container for the
    // EXPECT_NO_THROW open below.
    auto holder = Open(ModeReadWrite | ModeExclusive);
    // Read-only and exclusive read-write attempts are refused too; an exception other than
    // EFileInUse escapes the try and fails the test.
    for (uint16_t mode : {ModeReadWrite, ModeReadOnly, uint16_t(ModeReadWrite | ModeExclusive)}) {
      try {
        Open(mode);
        ADD_FAILURE() << "opened beside an exclusive holder, mode " << mode;
      } catch (const EFileInUse& e) {
        // The message carries only the bare file name box.sfs, not the folder path held in Name.
        EXPECT_EQ(e.Message, "File box.sfs is in use by another program.");
      }
    }
  }
  // Let go, it opens; a header that fails its check is still "corrupted".
  EXPECT_NO_THROW(Open());
  auto bytes = testing::FileBytes(Name);
  // XOR with 0xFF flips every bit of one byte 100 bytes past the part header, so the header no
  // longer matches its stored check.
  bytes[testing::kPartHeaderSize + 100] ^= 0xFF;
  testing::WriteFileBytes(Name, bytes);
  try {
    Open();
    ADD_FAILURE() << "a damaged header opened";
  } catch (const EFileInUse&) {
    ADD_FAILURE() << "a damaged header was reported as in use";
  } catch (const Exception&) {
  }
}

TEST_F(SingleFileSystemTest, NewContainerStoresCompressionOpeningIgnoresIt) {
  {
    auto fs = New({}, 0x23);
    EXPECT_EQ(fs->GetCompression(), 0x23);
    EXPECT_FALSE(fs->IsEncrypted());
    EXPECT_FALSE(fs->ReadOnly);
    EXPECT_TRUE(fs->Exclusive);
    EXPECT_EQ(fs->Mode, ModeCreate);
  }
  // The 0x11 passed here does not replace the 0x23 stored at creation, and this open gains
  // ModeExclusive in Mode although only ModeReadWrite was asked for.
  auto fs = TSingleFileSystem::Create(Name, ModeReadWrite, {}, {}, {}, 0x11);
  EXPECT_EQ(fs->GetCompression(), 0x23);
  EXPECT_EQ(fs->Mode, ModeReadWrite | ModeExclusive);
  EXPECT_TRUE(fs->Exclusive);
}

TEST_F(SingleFileSystemTest, ReadOnlyOpenAndAppValue) {
  {
    auto fs = New();
    // The value is set through the creating handle and is still there after that handle closes and
    // the container is reopened read-only.
    fs->SetAppValue(0x12345678);
  }
  auto fs = Open(ModeReadOnly);
  EXPECT_TRUE(fs->ReadOnly);
  EXPECT_EQ(fs->GetAppValue(), 0x12345678u);
  // On a read-only container, creating a file gives sfsBadHandle and making a folder gives false;
  // neither throws.
  EXPECT_EQ(fs->OpenFile("\\new.txt", ModeCreate), sfsBadHandle);
  EXPECT_FALSE(fs->ForceDirectories("\\x"));
}

TEST_F(SingleFileSystemTest, UnencryptedContainerForgetsItsPassword) {
  New();
  // The password given to an unencrypted container is not kept: Password reads back empty.
  auto fs = Open(ModeReadWrite, "whatever");
  EXPECT_EQ(fs->Password, "");
}

TEST_F(SingleFileSystemTest, CreateExWithWrongPasswordRaisesBeforeOpening) {
  // The expected message is built from the folder path, a slash and the quoted form of the name,
  // not from Name itself.
  const auto name = testing::QuotedFileName();
  Name = Dir / name.Name;
  New("right");
  const std::string expected =
      "TSingleFileSystem.Create - invalid password specified, file name = \"" + Dir.Path() + "/" +
      name.Quoted + "\"";
  try {
    // Arguments after the mode: not in memory, password, compression 0, page size 4096, 8 pages
    // per extent, and -1 as the last value.
    TSingleFileSystem::CreateEx(Name, ModeReadWrite, false, "wrong", {}, {}, 0, 4096, 8, -1);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, expected);
  }
  // Create refuses the same way instead of reading with a wrong key.
  try {
    Open(ModeReadWrite, "wrong");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, expected);
  }
  // Even a read-only open with an empty password is refused for an encrypted container; only
  // "right" opens it.
  EXPECT_THROW(Open(ModeReadOnly, ""), Exception);
  EXPECT_NO_THROW(Open(ModeReadOnly, "right"));
}

TEST_F(SingleFileSystemTest, CreateExKeepsModeAndSettings) {
  {
    // Page size 544 and 4 pages per extent are read back from the page-file header, and
    // compression 7 from the container.
    auto fs = TSingleFileSystem::CreateEx(Name, ModeCreate, false, {}, {}, {}, 7, 544, 4, -1);
    EXPECT_EQ(int32_t{fs->PageFile().Header.PageSize}, 544);
    EXPECT_EQ(int32_t{fs->PageFile().Header.ExtentPageCount}, 4);
    EXPECT_EQ(fs->GetCompression(), 7);
    EXPECT_TRUE(PutFile(*fs, "\\a", Pattern(3000, 1)));
  }
  // Reopened with page size 4096 and compression 0, the 3000 bytes written with 544-byte pages
  // still read back unchanged.
  auto fs = TSingleFileSystem::CreateEx(Name, ModeReadWrite, false, {}, {}, {}, 0, 4096, 8, -1);
  // Unlike Create, which adds ModeExclusive to a read-write open, CreateEx keeps the mode exactly
  // as passed.
  EXPECT_FALSE(fs->Exclusive);  // no exclusive bit added
  EXPECT_EQ(GetFile(*fs, "\\a"), Pattern(3000, 1));
}

TEST_F(SingleFileSystemTest, MissingFileRaisesThePageFileMessage) {
  try {
    Open();
    FAIL();
  } catch (const Exception& e) {
    // The message quotes the full path in Name, not just the file name used in the in-use message.
    EXPECT_EQ(e.Message, "File '" + Name + "' not found");
  }
}

// The cases clamp each read to the bytes left in the 10000-byte file: at 9990 a request for 100
// gives 10, at 10000 or beyond it gives 0, and a count of 0 gives 0.
TEST_F(SingleFileSystemTest, ReadsAtAcrossAndBeyondTheEnd) {
  auto fs = New();
  const auto data = Pattern(10000, 2);
  ASSERT_TRUE(PutFile(*fs, "\\f", data));
  int32_t h = fs->OpenFile("\\f", ModeReadOnly);
  ASSERT_GE(h, 0);
  // The buffer is 20000 bytes so the over-long request fits; its 0xEE filler is never compared,
  // because only the first n bytes are checked.
  std::vector<uint8_t> buf(20000, 0xEE);
  struct Case {
    int64_t At;
    int32_t Count;
    int32_t Expected;
  } cases[] = {
      {0, 10000, 10000}, {0, 20000, 10000}, {9990, 100, 10},         {10000, 1, 0},
      {10001, 5, 0},     {4060, 10, 10},    {kDataSize, 4064, 4064}, {123, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fs->FileSeek(h, c.At, 0), c.At);
    const int32_t n = fs->FileRead(h, buf.data(), c.Count);
    EXPECT_EQ(n, c.Expected) << c.At << " " << c.Count;
    if (n > 0) {
      EXPECT_EQ(0, std::memcmp(buf.data(), data.data() + c.At, static_cast<size_t>(n)));
    }
    // The position moves by exactly the bytes read: after the short read at 9990 it stands at
    // 10000.
    EXPECT_EQ(fs->FileSeek(h, 0, 1), c.At + std::max(n, 0));
    // A short read or a read at the end is not an error, so LastError stays 0 after every case.
    EXPECT_EQ(fs->LastError, 0);
  }
  fs->CloseFile(h);
}

TEST_F(SingleFileSystemTest, WritesBeyondTheEndGrowTheFile) {
  auto fs = New();
  int32_t h = fs->OpenFile("\\g", ModeCreate);
  ASSERT_GE(h, 0);
  const auto tail = Pattern(100, 3);
  // The file is empty, so this seek goes 9000 bytes past its end; the write there grows it to 9100
  // bytes and the gap reads back as zeros.
  EXPECT_EQ(fs->FileSeek(h, 9000, 0), 9000);
  EXPECT_EQ(fs->FileWrite(h, tail.data(), 100), 100);
  EXPECT_EQ(fs->FileSeek(h, 0, 2), 9100);
  fs->FileSeek(h, 0, 0);
  std::vector<uint8_t> got(9100);
  EXPECT_EQ(fs->FileRead(h, got.data(), 9100), 9100);
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 9000), std::vector<uint8_t>(9000, 0));
  EXPECT_EQ(std::vector<uint8_t>(got.begin() + 9000, got.end()), tail);
  // Overwrite inside: partial pages are read, changed and written back.
  const auto mid = Pattern(5000, 4);
  // The overwrite covers bytes 2000 to 7000, entirely inside the file, so its size stays 9100.
  fs->FileSeek(h, 2000, 0);
  EXPECT_EQ(fs->FileWrite(h, mid.data(), 5000), 5000);
  EXPECT_EQ(fs->FileSeek(h, 0, 2), 9100);
  fs->CloseFile(h);
  auto all = GetFile(*fs, "\\g");
  ASSERT_EQ(all.size(), 9100u);
  EXPECT_TRUE(std::equal(mid.begin(), mid.end(), all.begin() + 2000));
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), all.begin() + 9000));
}

TEST_F(SingleFileSystemTest, SeekOriginsAndUnboundedPositions) {
  auto fs = New();
  ASSERT_TRUE(PutFile(*fs, "\\s", Pattern(5000, 5)));
  int32_t h = fs->OpenFile("\\s", ModeReadWrite);
  // Origin 0 counts from the start, 1 from the current position and 2 from the end; 5000 minus 10
  // gives 4990, plus 5 gives 4995.
  EXPECT_EQ(fs->FileSeek(h, 0, 2), 5000);
  EXPECT_EQ(fs->FileSeek(h, -10, 2), 4990);
  EXPECT_EQ(fs->FileSeek(h, 5, 1), 4995);
  EXPECT_EQ(fs->FileSeek(h, 77, 9), 4995);  // unknown origin
  // A negative position is accepted, but reads and writes there transfer nothing and leave it at
  // -100.
  EXPECT_EQ(fs->FileSeek(h, -100, 0), -100);
  uint8_t b[8] = {};
  EXPECT_EQ(fs->FileRead(h, b, 8), 0);
  EXPECT_EQ(fs->FileWrite(h, b, 8), 0);
  EXPECT_EQ(fs->FileSeek(h, 0, 1), -100);
  // A position whose page would be past the 2147483647th transfers nothing.
  const int64_t far = int64_t{2147483647} * kDataSize;
  EXPECT_EQ(fs->FileSeek(h, far, 0), far);
  EXPECT_EQ(fs->FileWrite(h, b, 8), 0);
  EXPECT_EQ(fs->FileSeek(h, 0, 2), 5000);
  // Seeking through an unknown handle returns 0 instead of throwing.
  EXPECT_EQ(fs->FileSeek(999, 0, 2), 0);  // unknown handle
  fs->CloseFile(h);
}

TEST_F(SingleFileSystemTest, SetFileSizeMovesThePositionAndRefusesReadOnlyHandles) {
  auto fs = New();
  ASSERT_TRUE(PutFile(*fs, "\\z", Pattern(9000, 6)));
  int32_t ro = fs->OpenFile("\\z", ModeReadOnly);
  // A read-only handle and an unknown handle (4711) are both refused with sfsBadHandle; a write
  // through the read-only handle returns 0.
  EXPECT_EQ(fs->SetFileSize(ro, 10), sfsBadHandle);
  EXPECT_EQ(fs->SetFileSize(4711, 10), sfsBadHandle);
  uint8_t b = 0;
  EXPECT_EQ(fs->FileWrite(ro, &b, 1), 0);
  fs->CloseFile(ro);

  int32_t h = fs->OpenFile("\\z", ModeReadWrite);
  // SetFileSize returns the new size and moves the position to it: 100 after shrinking, 20000
  // after growing.
  EXPECT_EQ(fs->SetFileSize(h, 100), 100);
  EXPECT_EQ(fs->FileSeek(h, 0, 1), 100);
  EXPECT_EQ(fs->SetFileSize(h, 20000), 20000);
  EXPECT_EQ(fs->FileSeek(h, 0, 1), 20000);
  EXPECT_EQ(fs->SetFileSize(h, -1), sfsBadHandle);
  fs->CloseFile(h);
  auto got = GetFile(*fs, "\\z");
  ASSERT_EQ(got.size(), 20000u);
  auto head = Pattern(9000, 6);
  EXPECT_TRUE(std::equal(head.begin(), head.begin() + 100, got.begin()));
  // After shrinking to 100 and growing to 20000, all 19900 bytes past 100 are zero, so the old
  // bytes 100 to 9000 do not come back.
  EXPECT_EQ(std::count(got.begin() + 100, got.end(), 0), 19900);
}

TEST_F(SingleFileSystemTest, HandleNumbersCountUpAndAreNeverReused) {
  auto fs = New();
  ASSERT_TRUE(PutFile(*fs, "\\h", {1, 2, 3}));  // handle 0
  int32_t a = fs->OpenFile("\\h", ModeReadOnly);
  int32_t b = fs->OpenFile("\\h", ModeReadOnly);
  // PutFile used handle 0, so the next two opens get 1 and 2.
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  fs->CloseFile(a);
  fs->CloseFile(a);  // unknown now: ignored
  // Handle 1 was closed, yet the next open gets 3; HandleCount of 2 means only b and this handle
  // are still open.
  EXPECT_EQ(fs->OpenFile("\\h", ModeReadOnly), 3);
  EXPECT_EQ(fs->HandleCount(), 2);
  // A missing file opened read-only gives -1.
  EXPECT_EQ(fs->OpenFile("\\missing", ModeReadOnly), -1);
}

TEST_F(SingleFileSystemTest, OpenFilesCannotBeDeletedOrReplaced) {
  auto fs = New();
  ASSERT_TRUE(PutFile(*fs, "\\o", Pattern(100, 7)));
  int32_t h = fs->OpenFile("\\o", ModeReadOnly);
  // While a handle is open the file can neither be deleted nor replaced: ModeCreate and CreateFile
  // both return sfsFileInUse.
  EXPECT_FALSE(fs->DeleteFile("\\o"));
  EXPECT_EQ(fs->OpenFile("\\o", ModeCreate), sfsFileInUse);
  EXPECT_EQ(fs->CreateFile("\\o"), sfsFileInUse);
  fs->CloseFile(h);
  EXPECT_EQ(GetFile(*fs, "\\o"), Pattern(100, 7));
  // Closed, it is replaced by an empty file.
  int32_t r = fs->OpenFile("\\o", ModeCreate);
  ASSERT_GE(r, 0);
  // Opening a closed existing file with ModeCreate truncates it, so the end is at 0.
  EXPECT_EQ(fs->FileSeek(r, 0, 2), 0);
  fs->CloseFile(r);
  EXPECT_TRUE(fs->DeleteFile("\\o"));
  EXPECT_FALSE(fs->FileExists("\\o"));
  EXPECT_FALSE(fs->DeleteFile("\\o"));
}

TEST_F(SingleFileSystemTest, DeleteRefusesFoldersThatStillHoldItems) {
  auto fs = New();
  ASSERT_TRUE(fs->ForceDirectories("\\a\\b"));
  ASSERT_TRUE(PutFile(*fs, "\\a\\b\\f", {9}));
  // DeleteFile also removes folders, but only empty ones; items go from the innermost out, and
  // CreateFile on a folder's name gives sfsFileInUse.
  EXPECT_FALSE(fs->DeleteFile("\\a"));
  EXPECT_FALSE(fs->DeleteFile("\\a\\b"));
  EXPECT_EQ(fs->CreateFile("\\a"), sfsFileInUse);
  EXPECT_TRUE(fs->DeleteFile("\\a\\b\\f"));
  EXPECT_TRUE(fs->DeleteFile("\\a\\b"));
  EXPECT_TRUE(fs->DeleteFile("\\a"));
  EXPECT_FALSE(fs->DirectoryExists("\\a"));
}

TEST_F(SingleFileSystemTest, FoldersAndCurrentFolder) {
  auto fs = New();
  // A new container starts in the root folder, written as a single backslash.
  EXPECT_EQ(fs->GetCurrentDir(), "\\");
  EXPECT_TRUE(fs->ForceDirectories("\\x\\y\\z"));
  EXPECT_TRUE(fs->DirectoryExists("\\x\\y"));
  EXPECT_TRUE(fs->ChangeDir("\\x\\y"));
  EXPECT_EQ(fs->GetCurrentDir(), "\\x\\y");
  // A name without a leading backslash resolves against the current folder set by ChangeDir.
  ASSERT_TRUE(PutFile(*fs, "rel.txt", {1, 2}));
  EXPECT_TRUE(fs->FileExists("\\x\\y\\rel.txt"));
  // FileExists is true for folders as well, while DirectoryExists is false for a file.
  EXPECT_TRUE(fs->FileExists("z"));  // folders count too
  EXPECT_FALSE(fs->DirectoryExists("rel.txt"));
  EXPECT_TRUE(fs->ChangeDir(".."));
  EXPECT_EQ(fs->GetCurrentDir(), "\\x");
}

TEST_F(SingleFileSystemTest, EncryptedContainerEnciphersFileData) {
  // The data fills three whole pages of 4064 bytes and 5 bytes of a fourth.
  const auto data = Pattern(3 * 4064 + 5, 8);
  {
    auto fs = New("pass");
    EXPECT_TRUE(fs->IsEncrypted());
    EXPECT_EQ(fs->Password, "pass");
    ASSERT_TRUE(PutFile(*fs, "\\secret", data));
  }
  // Not even the first 64 plain bytes appear anywhere in the raw file; CheckPassword is
  // case-sensitive, as "Pass" is refused.
  EXPECT_FALSE(Contains(FileBytes(Name), std::vector<uint8_t>(data.begin(), data.begin() + 64)));
  EXPECT_TRUE(IsFileEncrypted(Name));
  EXPECT_TRUE(CheckPassword(Name, "pass"));
  EXPECT_FALSE(CheckPassword(Name, "Pass"));
  auto fs = Open(ModeReadOnly, "pass");
  EXPECT_EQ(GetFile(*fs, "\\secret"), data);
}

TEST_F(SingleFileSystemTest, UnencryptedContainerStoresDataAsItIs) {
  const auto data = Pattern(5000, 9);
  {
    auto fs = New();
    ASSERT_TRUE(PutFile(*fs, "\\plain", data));
  }
  // Unencrypted, one full page of data appears unbroken in the raw file, and CheckPassword accepts
  // any password.
  EXPECT_TRUE(Contains(FileBytes(Name), std::vector<uint8_t>(data.begin(), data.begin() + 4064)));
  EXPECT_FALSE(IsFileEncrypted(Name));
  EXPECT_TRUE(CheckPassword(Name, "anything"));
}

TEST_F(SingleFileSystemTest, FileWithItsOwnPasswordAsksThroughOnPassword) {
  const auto data = Pattern(6000, 10);
  auto fs = New();
  ASSERT_TRUE(PutFile(*fs, "\\own", data, "filepw"));
  std::vector<AnsiString> asked;
  std::vector<AnsiString> answers = {"bad", "filepw"};
  // The handler runs once per attempt with the file's name; answering "bad" and then "filepw" with
  // cancel cleared makes two calls before the open succeeds.
  fs->OnPassword = [&](TSingleFileSystem& sender, const AnsiString& name, AnsiString& pw,
                       bool& cancel) {
    EXPECT_EQ(&sender, fs.get());
    asked.push_back(name);
    pw = answers[asked.size() - 1];
    cancel = false;
  };
  bool ok = false;
  EXPECT_EQ(GetFile(*fs, "\\own", &ok), data);
  EXPECT_TRUE(ok);
  EXPECT_EQ(asked, (std::vector<AnsiString>{"\\own", "\\own"}));

  // A handler that leaves Cancel set gets one attempt.
  asked.clear();
  // This handler never writes the cancel flag, so it keeps the value it was passed with and the
  // open stops after one wrong answer.
  fs->OnPassword = [&](TSingleFileSystem&, const AnsiString& name, AnsiString& pw, bool&) {
    asked.push_back(name);
    pw = "bad";
  };
  EXPECT_EQ(fs->OpenFile("\\own", ModeReadOnly), sfsPasswordRefused);
  EXPECT_EQ(asked.size(), 1u);
  // The right password needs no question.
  EXPECT_EQ(GetFile(*fs, "\\own", nullptr, "filepw"), data);
  EXPECT_EQ(asked.size(), 1u);
}

TEST_F(SingleFileSystemTest, DefaultPasswordQueryUsesThePlatformPrompt) {
  auto fs = New();
  ASSERT_TRUE(PutFile(*fs, "\\q", Pattern(10, 11), "pw"));
  os::testing::TFakePasswordPrompt prompt;
  // The scope installs the fake prompt as the platform service for as long as scope lives; with no
  // OnPassword set, queries go to it.
  os::TScopedService<os::IPasswordPrompt> scope(prompt);
  // Two answers are queued, "nope" and then "pw", so the read makes two prompt calls before it
  // succeeds.
  prompt.Confirm("nope");
  prompt.Confirm("pw");
  bool ok = false;
  EXPECT_EQ(GetFile(*fs, "\\q", &ok), Pattern(10, 11));
  ASSERT_EQ(prompt.Calls.size(), 2u);
  EXPECT_EQ(prompt.Calls[0].Caption, "Password for \"\\q\"");
  EXPECT_EQ(prompt.Calls[0].Prompt, "Enter password: ");
  // Cancelling gives -1.
  prompt.CancelNext();
  EXPECT_EQ(fs->OpenFile("\\q", ModeReadOnly), sfsPasswordRefused);
  // QueryPassword itself: Cancel is the dialog's "not confirmed".
  AnsiString pw = "start";
  bool cancel = false;
  prompt.Confirm("typed");
  // A confirmed answer replaces pw; when the queue is empty the call sets cancel and leaves pw as
  // "typed".
  fs->QueryPassword("\\q", pw, cancel);
  EXPECT_EQ(pw, "typed");
  EXPECT_FALSE(cancel);
  fs->QueryPassword("\\q", pw, cancel);  // queue empty: cancelled
  EXPECT_TRUE(cancel);
  EXPECT_EQ(pw, "typed");
}

TEST_F(SingleFileSystemTest, FileWithOwnPasswordInEncryptedContainer) {
  const auto mine = Pattern(9000, 12), shared = Pattern(9000, 13);
  {
    auto fs = New("outer");
    // The file password "inner" applies on top of the container password "outer"; the second file
    // needs only the container password.
    ASSERT_TRUE(PutFile(*fs, "\\mine", mine, "inner"));
    ASSERT_TRUE(PutFile(*fs, "\\shared", shared));
  }
  auto fs = Open(ModeReadOnly, "outer");
  EXPECT_EQ(GetFile(*fs, "\\mine", nullptr, "inner"), mine);
  EXPECT_EQ(GetFile(*fs, "\\shared"), shared);
}

TEST_F(SingleFileSystemTest, ManyFilesFillSeveralDirectoryPages) {
  {
    auto fs = New();
    ASSERT_TRUE(fs->ForceDirectories("\\d"));
    for (int i = 0; i < 40; ++i) {
      // At seven records a directory page, 40 files in one folder need at least six pages; each
      // file has its own length 100 + i and seed i, so records that got mixed up would show on
      // reopening.
      ASSERT_TRUE(PutFile(*fs, "\\d\\f" + IntToStr(i), Pattern(100 + i, static_cast<uint32_t>(i))));
    }
  }
  auto fs = Open(ModeReadOnly);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(GetFile(*fs, "\\d\\f" + IntToStr(i)), Pattern(100 + i, static_cast<uint32_t>(i)));
  }
}

TEST_F(SingleFileSystemTest, DiskFullReportsNoSpaceAndKeepsWhatWasStored) {
  const auto first = Pattern(20000, 14);
  {
    auto fs = New();
    ASSERT_TRUE(PutFile(*fs, "\\first", first));
  }
  // The limit allows the raw file only two 4096-byte pages beyond its present size.
  const int64_t limit = static_cast<int64_t>(FileBytes(Name).size()) + 2 * 4096;
  {
    os::testing::TFakeFileSystem full;
    full.SizeLimit = limit;
    // The fake file system with SizeLimit serves every file call of the container opened inside
    // this block.
    os::TScopedService<os::IFileSystem> scope(full);
    auto fs = Open();
    int fired = 0;
    fs->OnDiskFull = [&](TSingleFileSystem& sender) {
      EXPECT_EQ(&sender, fs.get());
      ++fired;
    };
    int32_t h = fs->OpenFile("\\second", ModeCreate);
    ASSERT_GE(h, 0);
    const auto big = Pattern(200000, 15);
    // The 200000-byte write cannot fit, so it writes nothing at all, sets sfsNoSpace and calls
    // OnDiskFull once.
    EXPECT_EQ(fs->FileWrite(h, big.data(), static_cast<int32_t>(big.size())), 0);
    EXPECT_EQ(fs->LastError, sfsNoSpace);
    EXPECT_EQ(fired, 1);
    // The failing resize also returns sfsNoSpace and calls OnDiskFull a second time.
    EXPECT_EQ(fs->SetFileSize(h, 1000000), sfsNoSpace);
    EXPECT_EQ(fs->LastError, sfsNoSpace);
    EXPECT_EQ(fired, 2);
    // Small writes that fit still work.
    EXPECT_EQ(fs->FileWrite(h, big.data(), 100), 100);
    fs->CloseFile(h);
    EXPECT_EQ(GetFile(*fs, "\\first"), first);
  }
  auto fs = Open(ModeReadOnly);
  EXPECT_EQ(GetFile(*fs, "\\first"), first);
  const auto big = Pattern(200000, 15);
  // Reopened without the limit, the new file holds exactly the 100 bytes of the small write;
  // nothing of the failed 200000-byte write remains.
  EXPECT_EQ(GetFile(*fs, "\\second"), std::vector<uint8_t>(big.begin(), big.begin() + 100));
  EXPECT_EQ(GetFile(*fs, "\\second").size(), 100u);
}

TEST_F(SingleFileSystemTest, DiskFullWhenCreatingFiles) {
  {
    auto fs = New();
    ASSERT_TRUE(PutFile(*fs, "\\keep", Pattern(50, 16)));
  }
  os::testing::TFakeFileSystem full;
  // The limit equals the present file size, so any growth of the raw file fails.
  full.SizeLimit = static_cast<int64_t>(FileBytes(Name).size());
  os::TScopedService<os::IFileSystem> scope(full);
  auto fs = Open();
  int fired = 0;
  fs->OnDiskFull = [&](TSingleFileSystem&) { ++fired; };
  // A directory page has room for seven records; the free pages of the
  // first extent run out long before 70 records.
  int32_t created = 0;
  for (int i = 0; i < 70; ++i) {
    int32_t r = fs->CreateFile("\\n" + IntToStr(i));
    if (r < 0) {
      EXPECT_EQ(fs->LastError, sfsNoSpace);
      break;
    }
    ++created;
  }
  EXPECT_LT(created, 70);
  // The loop stops at the first failure, so OnDiskFull fires exactly once.
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(GetFile(*fs, "\\keep"), Pattern(50, 16));
}

TEST_F(SingleFileSystemTest, TimesOfWrittenFiles) {
  auto fs = New();
  int32_t h = fs->OpenFile("\\t", ModeCreate);
  uint8_t b[3] = {1, 2, 3};
  fs->FileWrite(h, b, 3);
  TDIRItem item;
  // FindHandle gives the directory record number of the open file; the record already shows size 3
  // and a write time before the file is closed.
  fs->DIRManager().ReadItem(fs->FindHandle(h)->ItemNo, item);
  EXPECT_EQ(int64_t{item.Size}, 3);
  EXPECT_GT(int64_t{item.LastWriteTime}, 0);
  fs->CloseFile(h);
}

TEST_F(SingleFileSystemTest, InMemoryContainerOverAnExistingFileLeavesItAlone) {
  {
    auto fs = New();
    ASSERT_TRUE(PutFile(*fs, "\\disk", Pattern(5000, 40)));
  }
  const auto before = FileBytes(Name);
  {
    // The true argument makes an in-memory container; it loads the existing file's contents but
    // keeps its own writes in memory.
    auto fs = TSingleFileSystem::CreateEx(Name, ModeCreate, true, {}, {}, {}, 0, 4096, 8, -1);
    EXPECT_TRUE(fs->InMemory);
    EXPECT_FALSE(fs->ReadOnly);  // opened for reading and writing
    EXPECT_EQ(GetFile(*fs, "\\disk"), Pattern(5000, 40));
    ASSERT_TRUE(PutFile(*fs, "\\memory", Pattern(9000, 41)));
    EXPECT_EQ(GetFile(*fs, "\\memory"), Pattern(9000, 41));
    EXPECT_GE(fs->GetContainerSize(), 9000);
    AnsiString report;
    // RepairFile returns false for an in-memory container.
    EXPECT_FALSE(fs->RepairFile(report, false, false, {}, {}, {}));  // not for memory
  }
  // The raw file is byte for byte what it was before the in-memory session.
  EXPECT_EQ(FileBytes(Name), before);
}

TEST_F(SingleFileSystemTest, ContainerSizeFollowsTheStore) {
  testing::TSharedFileSystem shared;  // the file is read while the container holds it
  auto fs = New();
  const int64_t empty = fs->GetContainerSize();
  ASSERT_TRUE(PutFile(*fs, "\\grow", Pattern(100000, 42)));
  // Storing 100000 data bytes grows the container by more than 100000, since page headers and map
  // pages take room as well.
  EXPECT_GT(fs->GetContainerSize(), empty + 100000);
  // The container size is the raw file size minus kPartHeaderSize.
  EXPECT_EQ(fs->GetContainerSize() + testing::kPartHeaderSize,
            static_cast<int64_t>(FileBytes(Name).size()));
}

}  // namespace
}  // namespace zk
