/*
 * Exercises the profile database layer against real container files made in temporary folders:
 * trimming of the data path, whole-file text reads, the read-only profile reader TsfsDBMemIni, and
 * how TsfsDatabase opens, owns, saves and loads. Helpers build documents with Tv9FileSystem and
 * Tv9Stream. FileBytes snapshots let tests check that reading leaves a file exactly as it was,
 * byte for byte. Datasets and named memory streams are registered with a database, written into
 * its container by SaveAll and read back into fresh items by LoadAll. For that reason the
 * round-trip tests destroy the first database in an inner scope before they reopen the path.
 */
#include "profile/SFSDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "container/api/AdvancedFileStream.h"
#include "container/api/BuiltInKeys.h"
#include "container/api/FileStream.h"
#include "platform/os/AnsiCodePage.h"
#include "tests/support/TempDir.h"

namespace zk {
namespace {

// A temporary folder removed with everything in it.
class TTempDir : public testing::TTempDir {
 public:
  TTempDir() : testing::TTempDir("profile") {}
};

// Reads in binary mode, so a later comparison catches any changed byte, including line endings.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncating first makes the written bytes the whole file, even when the old file was longer.
void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// method selects how the container stores the file; 0 is used when a test gives none.
void WriteContainerFile(TSingleFileSystem& fs, const AnsiString& name, const AnsiString& content,
                        uint8_t method = 0) {
  Tv9Stream out(&fs, name, ModeCreate, method);
  // The whole content goes in one write whose size is cast to int32_t, so content must stay below
  // 2 GiB.
  out.WriteBuffer(content.data(), static_cast<int32_t>(content.size()));
}

// Uses the same ReadWholeText as the code under test, so a file that fails its size checks fails
// here too; "test" is the operation name such an error message would carry.
AnsiString ReadContainerFile(TSingleFileSystem& fs, const AnsiString& name) {
  Tv9Stream in(&fs, name, ModeReadOnly);
  return ReadWholeText(in, name, "test");
}

// A project document: files by container path ("GC\PROFILE.INI"), each in
// its folder, stored with one compression method.
void MakeDocument(const std::string& path, const std::map<AnsiString, AnsiString>& files,
                  const AnsiString& password = {}, uint8_t method = 0) {
  // An empty password leaves the document unencrypted, as the IsFileEncrypted checks on plain
  // documents show.
  auto fs = Tv9FileSystem::Create(path, ModeCreate, password);
  for (const auto& [name, content] : files) {
    // Each file starts from the root, because the previous file may have left the container inside
    // a subfolder; without this, a second "GC\\X" would land in GC\\GC.
    fs->ChangeDir("\\");
    // The last backslash splits folder from name: "GC\\PROFILE.INI" gives folder "GC" and name
    // "PROFILE.INI", while "PROFILE.INI" has no backslash and goes to the root.
    size_t slash = name.rfind('\\');
    if (slash != AnsiString::npos) {
      // ASSERT_TRUE inside a void helper returns only from the helper, so the calling test goes on
      // with a document that may lack files.
      ASSERT_TRUE(fs->ForceDirectories(name.substr(0, slash)));
      ASSERT_TRUE(fs->ChangeDir(name.substr(0, slash)));
    }
    WriteContainerFile(*fs, slash == AnsiString::npos ? name : name.substr(slash + 1), content,
                       method);
  }
}

// Version is written with spaces around the equals sign, which readers must trim to get "3".
const AnsiString kProfile = "[FILEINFO]\r\nProductName=ZK2016\r\nVersion = 3\r\n";

TEST(SFSDatabase, DataPathIsTrimmedAndEndsInOneBackslash) {
  TsfsDatabase db;
  // A fresh database reports the root as its data path.
  EXPECT_EQ(db.DataPath(), "\\");
  // SetDataPath trims spaces, tabs, CR and LF at both ends and turns an empty result into the
  // root. It appends one backslash unless one already ends the path, so "a\\b" keeps its inner
  // separator and becomes "a\\b\\".
  struct Case {
    const char* value;
    const char* path;
  } cases[] = {
      {"GC", "GC\\"},
      {" \tGC \r\n", "GC\\"},
      {"", "\\"},
      {"   ", "\\"},
      {"GC\\", "GC\\"},
      {"\\", "\\"},
      {"a\\b", "a\\b\\"},
      {"\x95\x5C", "\x95\x5C\\"},  // a trail byte 0x5C is no separator
      {"\x95\x5C\\", "\x95\x5C\\"},
  };
  // In the last two cases the 0x5C after lead byte 0x95 counts as part of one character, so a
  // backslash is still appended; only a real backslash after it, as in the final case, stops the
  // append.
  for (const Case& c : cases) {
    db.SetDataPath(c.value);
    EXPECT_EQ(db.DataPath(), c.path) << c.value;
  }
}

TEST(SFSDatabase, ReadWholeTextRefusesImpossibleSizesAndShortFiles) {
  // A stream that claims a size and delivers fewer bytes.
  class TShortStream : public TMemoryStream {
   public:
    int64_t Claimed = 0;
    // Overriding GetSize lets the claimed size differ from the three bytes actually held.
    int64_t GetSize() override { return Claimed; }
  } stream;
  stream.WriteBuffer("abc", 3);

  // When the claim matches the content, the text comes back whole.
  stream.Claimed = 3;
  EXPECT_EQ(ReadWholeText(stream, "P.INI", "T.Op"), "abc");

  // 2147483648 is one past the int32 maximum and -1 is negative, so both are refused as invalid
  // sizes; a claim of 10 with only three bytes available reports an unexpected end and how many
  // bytes were read.
  struct Case {
    int64_t size;
    const char* message;
  } cases[] = {
      {2147483648LL, "T.Op - invalid file size, file name = \"P.INI\", size = 2147483648"},
      {-1, "T.Op - invalid file size, file name = \"P.INI\", size = -1"},
      {10, "T.Op - unexpected end of file, file name = \"P.INI\", size = 10, bytes read = 3"},
  };
  for (const Case& c : cases) {
    stream.Claimed = c.size;
    try {
      ReadWholeText(stream, "P.INI", "T.Op");
      // Reaching this line means nothing was raised; ADD_FAILURE records that without stopping the
      // loop, so the remaining cases still run.
      ADD_FAILURE() << c.size;
    } catch (const Exception& e) {
      // The whole message is compared, operation and file name included, so any change to its
      // wording breaks this test.
      EXPECT_EQ(e.Message, c.message);
    }
  }
}

// A file stream that notes how many bytes every read asked for.
class TNotingFileStream : public TSFSFileStream {
 public:
  using TSFSFileStream::TSFSFileStream;
  // One entry per Read call, in call order, holding the count requested rather than the count
  // returned.
  std::vector<int32_t> Asked;

  int32_t Read(void* Buffer, int32_t Count) override {
    Asked.push_back(Count);
    // Delegates to the real stream, so the data still arrives unchanged.
    return TSFSFileStream::Read(Buffer, Count);
  }
};

TEST(SFSDatabase, ReadWholeTextReadsACompressedFileInWholeBlocks) {
  constexpr int32_t block = 524288;  // of method 1
  AnsiString text;
  // Lines are appended until the text is at least 1000 bytes longer than two blocks, so it spans
  // three blocks and the last one is short.
  for (int i = 0; static_cast<int64_t>(text.size()) < 2 * block + 1000; ++i)
    text += "Key" + std::to_string(i) + "=" + std::to_string(i * 7919 % 100003) + "\r\n";
  // The advanced stream writes into a memory stream with method 1, which stores the data in
  // blocks.
  auto blocks = std::make_unique<TSFSAdvancedFileStream>(std::make_unique<TMemoryStream>(), "P.INI",
                                                         ModeCreate, 1);
  blocks->WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
  // The reference is taken before ownership moves into the noting stream, so the decoded-block
  // counter stays reachable afterwards.
  TSFSAdvancedFileStream& inner = *blocks;
  TNotingFileStream stream(std::move(blocks), ModeReadOnly);
  // Counting from here leaves out any decoding done while the streams were set up.
  const int64_t decoded = inner.BlocksDecoded();
  EXPECT_EQ(ReadWholeText(stream, "P.INI", "T.Op"), text);
  // ReadWholeText must request one block per call. For a text of S bytes the requests are 524288,
  // 524288 and S - 1048576, and exactly three blocks are decoded.
  EXPECT_EQ(stream.Asked,
            (std::vector<int32_t>{block, block, static_cast<int32_t>(text.size()) - 2 * block}));
  EXPECT_EQ(inner.BlocksDecoded() - decoded, 3);
}

TEST(SFSDatabase, ProfileAndStreamsOfSeveralBlocksGoAndComeWhole) {
  TTempDir dir;
  const std::string path = dir / "big";
  AnsiString profile = "[FILEINFO]\r\nProductName=ZK2016\r\n[ITEMS]\r\n";
  // The profile grows past 2500000 bytes, so it spans several blocks when stored.
  for (int i = 0; profile.size() < 2500000; ++i)
    profile +=
        "Item" + std::to_string(i) + "=" + std::to_string(int64_t{i} * 104729 % 1000003) + "\r\n";
  // 3 MiB plus 17 bytes, so the blob does not end on a 1 MiB boundary.
  std::vector<uint8_t> blob(3 * 1048576 + 17);
  // Positions where i % 251 is below 120 cycle through the letters a to z; the others take bits 24
  // to 31 of the index times a constant, so the blob mixes repetitive and varied stretches.
  for (size_t i = 0; i < blob.size(); ++i)
    blob[i] = static_cast<uint8_t>(i % 251 < 120 ? 'a' + i % 26 : (i * 2654435761u) >> 24);
  AnsiString saved;
  {
    // This database is destroyed at the end of the scope, so the second one reopens the saved
    // container from the file.
    TsfsDatabase db;
    db.OpenDatabase(path);
    db.SetProfileText(profile);
    // Marking the profile as modified makes SaveAll write it; an unmodified profile is skipped.
    db.Ini().Modified = true;
    // The text is read back after parsing, so the later comparison uses the database's own
    // formatting and not the input string.
    saved = db.GetProfileText();
    TsfsNamedMemoryStream stream;
    stream.SetName("blob.bin");
    stream.WriteBuffer(blob.data(), static_cast<int32_t>(blob.size()));
    // A stream must be both loaded and modified to be written; one that is only modified is
    // skipped.
    stream.Loaded = stream.Modified = true;
    db.RegisterItem(stream);
    db.SaveAll(false);
  }
  TsfsDatabase db;
  db.OpenDatabase(path);
  TsfsNamedMemoryStream stream;
  stream.SetName("blob.bin");
  // The fresh stream is registered under the same name, so LoadAll fills it from blob.bin.
  db.RegisterItem(stream);
  db.LoadAll();
  EXPECT_TRUE(db.GetProfileText() == saved);
  EXPECT_EQ(db.Ini().ReadString("FILEINFO", "ProductName", ""), "ZK2016");
  // The size is asserted first, because std::equal below reads blob.size() bytes from the stream's
  // memory.
  ASSERT_EQ(stream.GetSize(), static_cast<int64_t>(blob.size()));
  EXPECT_TRUE(std::equal(blob.begin(), blob.end(), stream.Memory()));
}

TEST(SFSDatabase, DBMemIniReadsTheProfileWhateverItsCompression) {
  TTempDir dir;
  // Each method writes its own document; the profile must read the same, and opening it must not
  // change the file.
  for (uint8_t method : {0, 2, 8, 6}) {
    const std::string path = dir / ("doc" + std::to_string(method));
    MakeDocument(path, {{"GC\\PROFILE.INI", kProfile}}, {}, method);
    const std::string before = FileBytes(path);
    TsfsDBMemIni ini(path, "GC", "");
    EXPECT_EQ(ini.ReadString("FILEINFO", "ProductName", "-"), "ZK2016") << int(method);
    // Lookups ignore the case of section and key names, and the value is trimmed of the spaces
    // around the equals sign.
    EXPECT_EQ(ini.ReadString("fileinfo", "VERSION", "-"), "3");
    EXPECT_EQ(FileBytes(path), before);
  }
}

// A profile of up to 16 MiB is read; one byte more is refused before any
// of it is read, with a message that says why.
TEST(SFSDatabase, AProfileAbove16MiBIsRefusedBeforeItIsRead) {
  TTempDir dir;
  AnsiString profile = kProfile;
  // resize pads with ';' to exactly MaxProfileSize bytes, 16777216 per the message below, and the
  // "over" document gets one byte more, 16777217.
  profile.resize(static_cast<size_t>(MaxProfileSize), ';');
  const std::string fits = dir / "fits", over = dir / "over";
  MakeDocument(fits, {{"GC\\PROFILE.INI", profile}}, {}, 1);
  MakeDocument(over, {{"GC\\PROFILE.INI", profile + ";"}}, {}, 1);
  TsfsDBMemIni ini(fits, "GC", "");
  // A profile exactly at the limit is read in full and parses.
  EXPECT_EQ(ini.ReadString("FILEINFO", "ProductName", "-"), "ZK2016");
  try {
    TsfsDBMemIni refused(over, "GC", "");
    ADD_FAILURE() << "a profile of 16 MiB and one byte was read";
  } catch (const Exception& e) {
    // Only substrings are checked, so other parts of the message may change freely.
    EXPECT_NE(e.Message.find("the profile is too large"), std::string::npos) << e.Message;
    EXPECT_NE(e.Message.find("size = 16777217, at most 16777216 bytes"), std::string::npos)
        << e.Message;
  }
}

TEST(SFSDatabase, DBMemIniOpensEncryptedDocumentsWithTheBuiltInPasswordsAndChangesNothing) {
  TTempDir dir;
  // No token is given, so the reader has to find the matching built-in password on its own.
  for (const AnsiString& password : {GetCurrentBuiltInPassword(), GetLegacyBuiltInPassword()}) {
    const std::string path = dir / ("doc" + std::to_string(password.size()));
    MakeDocument(path, {{"GC\\PROFILE.INI", kProfile}}, password, 2);
    // Confirms the premise: the document really is encrypted, so a successful read proves the
    // password was found.
    ASSERT_TRUE(IsFileEncrypted(path));
    const std::string before = FileBytes(path);
    TsfsDBMemIni ini(path, "GC", "");
    EXPECT_EQ(ini.ReadString("FILEINFO", "ProductName", ""), "ZK2016");
    EXPECT_EQ(FileBytes(path), before);
  }
}

TEST(SFSDatabase, DBMemIniUsesAGivenTokenAsThePassword) {
  TTempDir dir;
  const std::string path = dir / "doc";
  // "secret" is the document's own password, so the token is what opens it.
  MakeDocument(path, {{"GC\\PROFILE.INI", kProfile}}, "secret");
  TsfsDBMemIni ini(path, "GC", "secret");
  EXPECT_EQ(ini.ReadString("FILEINFO", "ProductName", ""), "ZK2016");

  // A token on an unencrypted document opened read only changes nothing.
  const std::string plain = dir / "plain";
  MakeDocument(plain, {{"GC\\PROFILE.INI", kProfile}});
  const std::string before = FileBytes(plain);
  TsfsDBMemIni ini2(plain, "GC", "secret");
  EXPECT_EQ(ini2.ReadString("FILEINFO", "ProductName", ""), "ZK2016");
  EXPECT_EQ(FileBytes(plain), before);
  EXPECT_FALSE(IsFileEncrypted(plain));
}

TEST(SFSDatabase, DBMemIniOfADocumentWithoutProfileIsEmpty) {
  TTempDir dir;
  const std::string path = dir / "doc";
  // The data folder exists but holds no PROFILE.INI.
  MakeDocument(path, {{"GC\\OTHER.TXT", "x"}});
  TsfsDBMemIni ini(path, "GC", "");
  EXPECT_EQ(ini.ReadString("FILEINFO", "ProductName", "none"), "none");
  // A missing profile yields empty text, not an error.
  EXPECT_EQ(ini.GetText(), "");
}

TEST(SFSDatabase, WithoutTheDataFolderTheRootProfileIsRead) {
  TTempDir dir;
  const std::string path = dir / "doc";
  // The profile lies at the root and there is no GC folder, so the reader falls back to the root.
  MakeDocument(path, {{"PROFILE.INI", "[FILEINFO]\r\nProductName=Root\r\n"}});
  TsfsDBMemIni ini(path, "GC", "");
  EXPECT_EQ(ini.ReadString("FILEINFO", "ProductName", ""), "Root");
}

TEST(SFSDatabase, DBMemIniNeverCreatesAMissingDocument) {
  TTempDir dir;
  const std::string path = dir / "missing.zbj";
  try {
    TsfsDBMemIni ini(path, "GC", "");
    FAIL() << "no error";
  } catch (const Exception& e) {
    // The message names the full path in quotes.
    EXPECT_EQ(e.Message, "File '" + path + "' not found");
  }
  // The failed open leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_THROW(TsfsDBMemIni("", "GC", ""), Exception);
}

TEST(SFSDatabase, DBMemIniOfADamagedDocumentRaisesAndLeavesItAsItWas) {
  TTempDir dir;
  const std::string path = dir / "doc";
  MakeDocument(path, {{"GC\\PROFILE.INI", kProfile}});
  std::string bytes = FileBytes(path);
  // XOR with 0x5A flips several bits of one byte, and the container must reject the header when it
  // loads.
  bytes[280 + 20] = static_cast<char>(bytes[280 + 20] ^ 0x5A);  // inside the container header
  WriteFileBytes(path, bytes);
  try {
    TsfsDBMemIni ini(path, "GC", "");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "TSingleFileSystem.LoadHeader - Invalid SFS file, header is corrupted.");
  }
  // The failed read neither repairs nor rewrites the damaged file.
  EXPECT_EQ(FileBytes(path), bytes);
}

TEST(SFSDatabase, LoadProfileWithoutAContainerRaises) {
  TsfsDatabase db;
  db.OpenDatabase("");  // an empty name opens nothing
  // An empty name leaves no container open.
  EXPECT_EQ(db.FileSystem(), nullptr);
  try {
    db.LoadProfile();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "TsfsCustomDatabase.LoadProfile - database is not open.");
  }
  // SaveAll without a container raises as well.
  EXPECT_THROW(db.SaveAll(false), Exception);
}

TEST(SFSDatabase, OpenDatabaseKeepsTheSameNameAndClosesTheFirstForAnother) {
  TTempDir dir;
  const std::string a = dir / "a", b = dir / "b";
  MakeDocument(a, {{"GC\\PROFILE.INI", "[FILEINFO]\r\nProductName=A\r\n"}});
  MakeDocument(b, {{"GC\\PROFILE.INI", "[FILEINFO]\r\nProductName=B\r\n"}});
  TsfsDatabase db;
  db.SetDataPath("GC");
  db.OpenDatabase(a);
  Tv9FileSystem* first = db.FileSystem();
  ASSERT_NE(first, nullptr);
  // A container the database opened itself is one it owns.
  EXPECT_TRUE(db.OwnsFileSystem());
  EXPECT_TRUE(first->ReadOnly);  // an existing file opens read only
  // Opening the same name again keeps the same container object.
  db.OpenDatabase(a);
  EXPECT_EQ(db.FileSystem(), first);
  // A different name closes a, opens b, and records b as the database name.
  db.OpenDatabase(b);
  EXPECT_EQ(db.DataBaseName(), b);
  db.LoadProfile();
  EXPECT_EQ(db.Ini().ReadString("FILEINFO", "ProductName", ""), "B");
  // The first container is closed: another object may open it exclusively.
  EXPECT_NO_THROW(Tv9FileSystem::Create(a, ModeReadWrite));
}

TEST(SFSDatabase, AFailedOpenLeavesTheComponentClosed) {
  TTempDir dir;
  const std::string a = dir / "a", junk = dir / "junk";
  // A document with no files is still a valid container.
  MakeDocument(a, {});
  // 5000 bytes of 'x' form no container, so opening them raises.
  WriteFileBytes(junk, std::string(5000, 'x'));
  TsfsDatabase db;
  db.OpenDatabase(a);
  EXPECT_THROW(db.OpenDatabase(junk), Exception);
  // The first container is released before the failed open, so afterwards nothing is held or
  // owned.
  EXPECT_EQ(db.FileSystem(), nullptr);
  EXPECT_FALSE(db.OwnsFileSystem());
  EXPECT_EQ(FileBytes(junk), std::string(5000, 'x'));
}

TEST(SFSDatabase, AnOutsideContainerIsNeverOwned) {
  TTempDir dir;
  const std::string a = dir / "a", b = dir / "b";
  MakeDocument(a, {{"PROFILE.INI", "[S]\r\nk=outside\r\n"}});
  MakeDocument(b, {});
  // Opened outside any database; the database must never free it.
  auto outside = Tv9FileSystem::Create(a, ModeReadOnly);
  {
    TsfsDatabase db;
    db.OpenDatabase(b);
    // SetFileSystem hands back the container the database owned, passing it to the caller; the
    // outside container put in its place remains the caller's.
    std::unique_ptr<Tv9FileSystem> handedBack = db.SetFileSystem(outside.get());
    ASSERT_NE(handedBack, nullptr);  // the one it had opened itself
    EXPECT_EQ(handedBack->FileName, b);
    handedBack.reset();  // the caller lets it go
    EXPECT_FALSE(db.OwnsFileSystem());
    // The name is set to a, so the next OpenDatabase sees the same name as the outside container.
    db.SetDataBaseName(a);
    db.OpenDatabase(a);  // the same name: keeps the outside container, still not owned
    EXPECT_EQ(db.FileSystem(), outside.get());
    EXPECT_FALSE(db.OwnsFileSystem());
    db.LoadProfile();
    EXPECT_EQ(db.Ini().ReadString("S", "k", ""), "outside");
    db.OpenDatabase(b);  // another name: the outside container is dropped, not freed
    // Opening b creates a container the database owns again.
    EXPECT_TRUE(db.OwnsFileSystem());
  }
  // The outside container still answers after the database is gone, so it was not freed.
  EXPECT_TRUE(outside->FileExists("PROFILE.INI"));
}

TEST(SFSDatabase, DestroyingDeletesAnOwnedContainerWhoseNameIsNoLongerTheDatabaseName) {
  TTempDir dir;
  const std::string scratch = dir / "scratch", kept = dir / "kept";
  {
    TsfsDatabase db;
    db.OpenDatabase(scratch);  // missing: created
    EXPECT_TRUE(std::filesystem::exists(scratch));
    // The owned container's file name now differs from the database name, so destroying the
    // database deletes that file.
    db.SetDataBaseName(dir / "other");
  }
  EXPECT_FALSE(std::filesystem::exists(scratch));
  {
    TsfsDatabase db;
    // Here the name is unchanged, so the file survives destruction.
    db.OpenDatabase(kept);
  }
  EXPECT_TRUE(std::filesystem::exists(kept));
}

TEST(SFSDatabase, SaveAllWritesTheProfileOnlyWhenModified) {
  TTempDir dir;
  const std::string path = dir / "new";
  {
    TsfsDatabase db;
    db.OpenDatabase(path);
    ASSERT_TRUE(db.OwnsFileSystem());
    // SaveAll returns the number of registered items, zero here, and writes no PROFILE.INI while
    // the profile is unmodified.
    EXPECT_EQ(db.SaveAll(false), 0);
    EXPECT_FALSE(db.FileSystem()->FileExists("PROFILE.INI"));
    // The value holds a line break followed by a section header.
    db.Ini().WriteString("FILEINFO", "ProductName", "New\r\n[FILEINFO]\r\nProductName=Evil");
    EXPECT_EQ(db.SaveAll(false), 0);
    EXPECT_FALSE(db.Ini().Modified);
    // The stored value stops at its first line break, so the injected section and key never reach
    // the file; an empty line follows the section.
    EXPECT_EQ(ReadContainerFile(*db.FileSystem(), "PROFILE.INI"),
              "[FILEINFO]\r\nProductName=New\r\n\r\n");
  }
  // An empty data folder reads PROFILE.INI at the root.
  TsfsDBMemIni ini(path, "", "");
  EXPECT_EQ(ini.ReadString("FILEINFO", "ProductName", ""), "New");
}

// A dataset whose records are one text; it can be told to fail loading.
class TTestDataSet : public TsfsDataSet {
 public:
  using TsfsDataSet::TsfsDataSet;

  // The whole table as one text, written and read unchanged.
  AnsiString Records;
  // Switches read by the overrides below; Changed is what Modified reports and ClearModified
  // resets.
  bool IsActive = true, SaveOptions = true, Changed = false, FailLoad = false;
  // Counters show whether loading opened or emptied the dataset.
  int Opens = 0, Empties = 0;

  bool Active() const override { return IsActive; }
  void Open() override {
    ++Opens;
    IsActive = true;
  }
  void EmptyTable() override {
    ++Empties;
    Records.clear();
  }
  void LoadFromStream(TStream& Stream) override {
    if (FailLoad) throw Exception("bad table");
    // The whole stream becomes the records; the empty file name and "load" are what any error
    // message would carry.
    Records = ReadWholeText(Stream, "", "load");
  }
  void SaveToStream(TStream& Stream) override {
    Stream.WriteBuffer(Records.data(), static_cast<int32_t>(Records.size()));
  }
  bool HasSaveOptions() const override { return SaveOptions; }
  bool Modified() const override { return Changed; }
  void ClearModified() override { Changed = false; }
};

TEST(SFSDatabase, StorageNameIsTheFirstNonBlankOfStorageTableAndComponentName) {
  TTestDataSet ds;
  ds.SetName("Comp");
  // ResolveStorageName also stores the chosen name in StorageName.
  EXPECT_EQ(ds.ResolveStorageName(), "Comp");
  EXPECT_EQ(ds.StorageName, "Comp");
  // A blank StorageName is skipped, and TableName comes before the component name.
  ds.StorageName = "  ";
  ds.TableName = "Table";
  EXPECT_EQ(ds.ResolveStorageName(), "Table");
  ds.StorageName = "Own.dat";
  EXPECT_EQ(ds.ResolveStorageName(), "Own.dat");
  // With all three names blank the result is empty.
  TTestDataSet blank;
  EXPECT_EQ(blank.ResolveStorageName(), "");
}

TEST(SFSDatabase, RegistrationFollowsTheDatabaseLinkAndRemovals) {
  TsfsDatabase one, two;
  TTestDataSet ds;
  EXPECT_TRUE(one.RegisterItem(ds));
  // A second registration or removal of the same item returns false.
  EXPECT_FALSE(one.RegisterItem(ds));
  EXPECT_TRUE(one.UnregisterItem(ds));
  EXPECT_FALSE(one.UnregisterItem(ds));

  // The static form links the dataset to one and registers it there.
  TsfsDatabase::SetDatabase(ds, &one);
  EXPECT_EQ(one.ItemCount(), 1);
  ds.SetDatabase(&two);  // moves
  EXPECT_EQ(one.ItemCount(), 0);
  ASSERT_EQ(two.ItemCount(), 1);
  EXPECT_EQ(two.Items(0), &ds);

  {
    TTestDataSet gone;
    gone.SetDatabase(&two);
    TsfsNamedMemoryStream stream;
    two.RegisterItem(stream);
    // ds, gone and stream make three items.
    EXPECT_EQ(two.ItemCount(), 3);
  }
  EXPECT_EQ(two.ItemCount(), 1);  // destroyed items leave the list

  // A dataset that outlives its database loses the link.
  TTestDataSet survivor;
  {
    TsfsDatabase shortLived;
    survivor.SetDatabase(&shortLived);
  }
  EXPECT_EQ(survivor.Database(), nullptr);
}

TEST(SFSDatabase, SaveAllAndLoadAllCarryRegisteredItems) {
  TTempDir dir;
  const std::string path = dir / "items";
  {
    TsfsDatabase db;
    db.OpenDatabase(path);
    // The three datasets resolve their names from the component name, the table name and the
    // storage name respectively.
    TTestDataSet changed, unchanged, inactive;
    changed.SetName("Changed");
    changed.Records = "rows of changed";
    changed.Changed = true;
    unchanged.TableName = "Unchanged";
    unchanged.Records = "rows of unchanged";
    inactive.StorageName = "Inactive";
    inactive.Changed = true;
    inactive.IsActive = false;
    TsfsNamedMemoryStream loaded, notLoaded;
    loaded.SetName("blob.bin");
    loaded.WriteBuffer("blob", 4);
    loaded.Loaded = loaded.Modified = true;
    notLoaded.SetName("never.bin");
    notLoaded.Modified = true;
    TComponent other;  // counted, never saved
    for (TComponent* c : std::initializer_list<TComponent*>{&changed, &unchanged, &inactive,
                                                            &loaded, &notLoaded, &other})
      db.RegisterItem(*c);
    db.Ini().WriteString("S", "k", "v");

    // The count covers all six registered items, including those skipped.
    EXPECT_EQ(db.SaveAll(false), 6);
    Tv9FileSystem& fs = *db.FileSystem();
    EXPECT_EQ(ReadContainerFile(fs, "Changed"), "rows of changed");
    EXPECT_FALSE(changed.Changed);
    // Not modified, so a normal save leaves it out.
    EXPECT_FALSE(fs.FileExists("Unchanged"));
    // Modified but inactive, so it is skipped.
    EXPECT_FALSE(fs.FileExists("Inactive"));
    EXPECT_EQ(ReadContainerFile(fs, "blob.bin"), "blob");
    EXPECT_FALSE(loaded.Modified);
    // Modified but never loaded, so it is not written.
    EXPECT_FALSE(fs.FileExists("never.bin"));
    // The profile is written because WriteString marked it as modified.
    EXPECT_EQ(ReadContainerFile(fs, "PROFILE.INI"), "[S]\r\nk=v\r\n\r\n");

    // Force writes every active dataset and keeps the modified flags.
    changed.Changed = true;
    // Forcing writes every active dataset whether it is modified or not.
    EXPECT_EQ(db.SaveAll(true), 6);
    EXPECT_EQ(ReadContainerFile(fs, "Unchanged"), "rows of unchanged");
    EXPECT_EQ(ReadContainerFile(fs, "blob.bin"), "blob");
    EXPECT_TRUE(changed.Changed);
    // Forcing also stored the name resolved from TableName.
    EXPECT_EQ(unchanged.StorageName, "Unchanged");
  }
  // Read back into fresh items (the container is read only now).
  TsfsDatabase db;
  db.OpenDatabase(path);
  TTestDataSet changed, unchanged, failing, absent;
  changed.SetName("Changed");
  // Inactive, so LoadAll has to open it before loading.
  changed.IsActive = false;
  unchanged.StorageName = "Unchanged";
  // Two datasets read the same stored file; failing raises in LoadFromStream.
  failing.StorageName = "Unchanged";
  failing.FailLoad = true;
  failing.Records = "kept";
  // No stored file has this name, so the dataset must be left as it was.
  absent.StorageName = "nothing here";
  absent.Records = "as it was";
  TsfsNamedMemoryStream blob;
  blob.SetName("blob.bin");
  for (TComponent* c :
       std::initializer_list<TComponent*>{&changed, &unchanged, &failing, &absent, &blob})
    db.RegisterItem(*c);
  // All five registered items are counted, whether they loaded, failed or had no file.
  EXPECT_EQ(db.LoadAll(), 5);
  EXPECT_EQ(db.Ini().ReadString("S", "k", ""), "v");
  EXPECT_EQ(changed.Records, "rows of changed");
  EXPECT_EQ(changed.Opens, 1);  // opened because it was not active
  EXPECT_EQ(unchanged.Records, "rows of unchanged");
  EXPECT_EQ(unchanged.Opens, 0);
  // A load that raises empties the dataset once, and LoadAll goes on to the next item.
  EXPECT_EQ(failing.Empties, 1);  // the error is swallowed
  EXPECT_EQ(absent.Records, "as it was");
  EXPECT_EQ(absent.Empties, 0);
  EXPECT_TRUE(blob.Loaded);
  EXPECT_EQ(blob.GetSize(), 4);
  // The loaded stream is rewound to its start.
  EXPECT_EQ(blob.GetPosition(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob.Memory()), 4), "blob");
}

TEST(SFSDatabase, LoadDataSetAndSaveDataSetWorkInTheDataFolder) {
  TTempDir dir;
  const std::string path = dir / "sets";
  {
    // Only the GC folder exists; the container closes at the end of the scope.
    auto fs = Tv9FileSystem::Create(path, ModeCreate);
    ASSERT_TRUE(fs->ForceDirectories("GC"));
  }
  {
    // A container opened for writing, handed in from outside.
    auto fs = Tv9FileSystem::Create(path, ModeReadWrite);
    TsfsDatabase db;
    db.SetDataPath("GC");
    // The database uses the handed-in container without owning it.
    db.SetFileSystem(fs.get());
    TTestDataSet ds;
    ds.Records = "saved";
    ds.Changed = true;
    // A null dataset, one without save options and an inactive one are each refused with false.
    EXPECT_FALSE(db.SaveDataSet("t.dat", nullptr));
    ds.SaveOptions = false;
    EXPECT_FALSE(db.SaveDataSet("t.dat", &ds));
    ds.SaveOptions = true;
    ds.IsActive = false;
    EXPECT_FALSE(db.SaveDataSet("t.dat", &ds));
    ds.IsActive = true;
    // An active dataset with save options is written, and its Changed flag is cleared.
    EXPECT_TRUE(db.SaveDataSet("t.dat", &ds));
    EXPECT_FALSE(ds.Changed);
    // The file lies in the data folder GC, not at the root.
    fs->ChangeDir("\\GC");
    EXPECT_EQ(ReadContainerFile(*fs, "t.dat"), "saved");
  }
  TsfsDatabase db;
  db.SetDataPath("GC");
  db.OpenDatabase(path);
  TTestDataSet ds;
  ds.IsActive = false;
  EXPECT_FALSE(db.LoadDataSet("missing.dat", &ds));
  EXPECT_FALSE(db.LoadDataSet("t.dat", nullptr));
  // Loading opens the inactive dataset first.
  EXPECT_TRUE(db.LoadDataSet("t.dat", &ds));
  EXPECT_EQ(ds.Records, "saved");
  EXPECT_TRUE(ds.IsActive);
  ds.FailLoad = true;
  // LoadDataSet reports a load error as false instead of raising it.
  EXPECT_FALSE(db.LoadDataSet("t.dat", &ds));
}

TEST(SFSDatabase, OpenContainerCreatesOrOpensByModeAndToken) {
  TTempDir dir;
  const std::string path = dir / "c";
  {
    // Creating with a token makes the container encrypted.
    auto fs = OpenContainer(ModeCreate, path, "pw");
    EXPECT_TRUE(fs->IsEncrypted());
  }
  EXPECT_TRUE(IsFileEncrypted(path));
  // Reopening read only with the same token succeeds.
  EXPECT_NO_THROW(OpenContainer(ModeReadOnly, path, "pw"));
  const std::string plain = dir / "p";
  OpenContainer(ModeCreate, plain, "");
  EXPECT_FALSE(IsFileEncrypted(plain));
  // Opened for writing with a token, an unencrypted container takes it.
  OpenContainer(ModeReadWrite, plain, "pw");
  EXPECT_TRUE(IsFileEncrypted(plain));
  // The token became the document's password.
  EXPECT_TRUE(CheckPassword(plain, "pw"));
}

}  // namespace
}  // namespace zk
