// Files that grow call by call keep their bytes whatever else writes the page
// a call ended in before the next call starts there: a shrink and a grow of
// the file inside that page, a write of it the plain way, another file (with
// its own password or the container's key) growing in between, a password
// change and a rebuild of the container, a freed top of the store that new
// pages take again. Every step is checked against a model of the files; the
// containers are plain, encrypted, over small parts, and in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "container/api/SingleFileSystem.h"
#include "container/engine/PageFileManager.h"
#include "tests/api/ContainerTestSupport.h"

namespace zk {
namespace {

using namespace zk::testing;

// One open file and the bytes it must hold.
struct TModelFile {
  AnsiString Name;
  AnsiString Password;
  int32_t Handle = -1;
  std::vector<uint8_t> Bytes;
};

class TStory {
 public:
  explicit TStory(TSingleFileSystem& Fs) : FFs(&Fs) {}
  void Use(TSingleFileSystem& Fs) { FFs = &Fs; }

  void Open(TModelFile& F, uint16_t Mode) {
    F.Handle = FFs->OpenFile(F.Name, Mode, F.Password);
    ASSERT_GE(F.Handle, 0) << F.Name;
  }
  void Close(TModelFile& F) {
    FFs->CloseFile(F.Handle);
    F.Handle = -1;
  }
  void WriteAt(TModelFile& F, int64_t At, size_t Count, uint32_t Seed) {
    const std::vector<uint8_t> bytes = Pattern(Count, Seed);
    FFs->FileSeek(F.Handle, At, 0);
    ASSERT_EQ(FFs->FileWrite(F.Handle, bytes.data(), static_cast<int32_t>(Count)),
              static_cast<int32_t>(Count));
    if (F.Bytes.size() < static_cast<size_t>(At) + Count) F.Bytes.resize(At + Count, 0);
    std::copy(bytes.begin(), bytes.end(), F.Bytes.begin() + At);
  }
  void Append(TModelFile& F, size_t Count, uint32_t Seed) {
    WriteAt(F, static_cast<int64_t>(F.Bytes.size()), Count, Seed);
  }
  void Resize(TModelFile& F, int64_t Size) {
    ASSERT_EQ(FFs->SetFileSize(F.Handle, Size), Size);
    F.Bytes.resize(static_cast<size_t>(Size), 0);
  }
  // The whole file through its handle equals the model.
  void Check(const TModelFile& F) {
    const int64_t size = FFs->FileSeek(F.Handle, 0, 2);
    ASSERT_EQ(size, static_cast<int64_t>(F.Bytes.size())) << F.Name;
    std::vector<uint8_t> got(F.Bytes.size());
    FFs->FileSeek(F.Handle, 0, 0);
    if (!got.empty()) FFs->FileRead(F.Handle, got.data(), static_cast<int32_t>(got.size()));
    size_t differ = 0;
    while (differ < got.size() && got[differ] == F.Bytes[differ]) ++differ;
    EXPECT_EQ(differ, got.size()) << F.Name << ": first difference at byte " << differ;
  }

 private:
  TSingleFileSystem* FFs;
};

struct TCase {
  const char* Name;
  std::function<std::unique_ptr<TSingleFileSystem>(const std::string&)> Create;
  AnsiString ContainerPassword;
  AnsiString FilePassword;
  bool InMemory;
  int64_t DataSize;  // data bytes of a page
};

TEST(KeptPage, FilesKeepTheirBytesWhateverWritesBetweenTheirCalls) {
  const TCase cases[] = {
      {"plain", [](const std::string& f) { return TSingleFileSystem::Create(f, ModeCreate); }, "",
       "", false, 4064},
      {"encrypted, a file with its own password",
       [](const std::string& f) { return TSingleFileSystem::Create(f, ModeCreate, "pw"); }, "pw",
       "own", false, 4064},
      {"small pages over parts of 70000 bytes",
       [](const std::string& f) {
         return TSingleFileSystem::CreateEx(f, ModeCreate, false, "k", {}, {}, 0, 1024, 4, 70000);
       },
       "k", "", false, 992},
      {"in memory, encrypted",
       [](const std::string& f) {
         return TSingleFileSystem::CreateEx(f, ModeCreate, true, "m", {}, {}, 0, 4096, 8, -1);
       },
       "m", "own", true, 4064},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TContainerDir dir;
    const std::string file = dir / "doc.sfs";
    auto fs = c.Create(file);
    TStory story(*fs);
    TModelFile a{"\\a", c.FilePassword, -1, {}}, b{"\\b", "", -1, {}}, top{"\\top", "", -1, {}};
    story.Open(a, ModeCreate);
    story.Open(b, ModeCreate);

    // Two files growing in turns, each call starting where its last ended.
    for (int i = 0; i < 6; ++i) {
      story.Append(i % 2 ? b : a, 1500 + static_cast<size_t>(i) * 2500, 10 + i);
    }
    // Where the page the last call of a ended in starts in the file.
    auto lastPageStart = [&] {
      return (static_cast<int64_t>(a.Bytes.size()) - 1) / c.DataSize * c.DataSize;
    };
    story.Append(a, 9000, 20);
    // Cut inside the page the last call ended in (its tail is cleared), a
    // grow that leaves a gap there, then a call after the gap.
    const int64_t end = static_cast<int64_t>(a.Bytes.size());
    const int64_t inPage = end - lastPageStart();
    ASSERT_GE(inPage, 4);
    story.Resize(a, end - inPage / 2);
    story.Resize(a, end - inPage / 4);
    story.Append(a, 50, 21);
    // The same page written the plain way in between.
    story.Append(a, 3000, 22);
    {
      TPlainTransfers plainWay;
      const int64_t start = lastPageStart();
      story.WriteAt(
          a, start,
          static_cast<size_t>(std::min<int64_t>(30, static_cast<int64_t>(a.Bytes.size()) - start)),
          23);
    }
    story.Append(a, 5000, 24);
    story.Check(a);
    story.Check(b);

    // A file at the top of the store that goes again: its pages leave the
    // store, and the next calls take them back.
    story.Open(top, ModeCreate);
    story.Append(top, 40000, 30);
    story.Append(a, 70, 31);
    story.Close(top);
    ASSERT_TRUE(fs->DeleteFile("\\top"));
    story.Append(a, 20000, 32);
    story.Check(a);

    // A password change and a rebuild between two calls of one file (an
    // in-memory container is not rebuilt).
    story.Close(a);
    story.Close(b);
    if (c.InMemory) continue;
    const AnsiString changed = c.ContainerPassword.empty() ? "new" : "";
    ASSERT_TRUE(fs->ChangePassword(changed));
    story.Open(a, ModeReadWrite);
    story.Open(b, ModeReadWrite);
    story.Append(a, 777, 40);
    story.Append(b, 5000, 41);
    story.Close(a);
    story.Close(b);
    AnsiString report;
    ASSERT_TRUE(fs->RepairFile(report, false, false, "", "", ""));
    story.Open(a, ModeReadWrite);
    story.Open(b, ModeReadWrite);
    story.Append(a, 6000, 42);
    story.Append(b, 10, 43);
    story.Check(a);
    story.Check(b);
    story.Close(a);
    story.Close(b);

    fs.reset();
    fs = TSingleFileSystem::Create(file, ModeReadWrite, changed);
    story.Use(*fs);
    story.Open(a, ModeReadWrite);
    story.Open(b, ModeReadWrite);
    story.Check(a);
    story.Check(b);
    story.Close(a);
    story.Close(b);
  }
}

}  // namespace
}  // namespace zk
