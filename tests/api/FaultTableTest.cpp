// A table of faults over every mutating operation of the container object:
// for each operation (on a plain and on an encrypted container) the host
// calls that change the disk (write, flush, set end, rename, delete) are
// counted on a clean run, then each of them in turn is made to fail, with a
// full disk from that call on, with an I/O error once, and as a crash (that
// call and every later one report success and change nothing). After each
// the container is opened again from disk by a fresh object: it opens (after
// a crash a repair may be needed), every file complete before reads back
// byte for byte, the file under change holds its old or its new bytes, and
// an operation that reported success left exactly what a clean run leaves.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "container/api/ContainerCheck.h"
#include "container/api/SingleFileSystem.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Service.h"
#include "platform/os/testing/FakeFileSystem.h"
#include "tests/api/ContainerTestSupport.h"

namespace zk {
namespace {

using os::testing::TFakeFileSystem;
using namespace zk::testing;

enum class TFault { DiskFull, IOError, Crash };

const char* FaultName(TFault f) {
  switch (f) {
    case TFault::DiskFull:
      return "disk full";
    case TFault::IOError:
      return "I/O error";
    case TFault::Crash:
      return "crash";
  }
  return "?";
}

// Sits over the fake file system while an operation runs: numbers the calls
// that change the disk, says which of them the fault hits, and in a crash
// drops the hit ones (success reported, nothing done; a dropped write still
// moves the file position as a real one would).
class TFaultDisk final : public os::IFileSystem {
 public:
  explicit TFaultDisk(TFakeFileSystem& Fake) : FInner(os::FileSystem()), FScope(*this) {
    Fake.Fault = [this](TFakeFileSystem::TOp, const AnsiString&) {
      if (!FHitNow || Mode == TFault::Crash) return 0;
      return Mode == TFault::DiskFull ? os::DiskFullErrorCode() : EIO;
    };
  }
  TFaultDisk(const TFaultDisk&) = delete;
  TFaultDisk& operator=(const TFaultDisk&) = delete;

  bool Armed = false;
  int Count = 0;   // changing calls made while armed
  int FailAt = 0;  // the first call hit (from 1); 0 for none
  TFault Mode = TFault::IOError;

  os::TFileHandle Open(const AnsiString& path, os::TFileAccess access, os::TFileShare share,
                       os::TFileCreation creation, uint32_t hints = os::fhNone) override {
    return FInner.Open(path, access, share, creation, hints);
  }
  int32_t Read(os::TFileHandle handle, void* buffer, int32_t count) override {
    return FInner.Read(handle, buffer, count);
  }
  int32_t Write(os::TFileHandle handle, const void* buffer, int32_t count) override {
    if (Step(true)) return FInner.Seek(handle, count, 1) >= 0 ? count : -1;
    return Done(FInner.Write(handle, buffer, count));
  }
  int64_t Seek(os::TFileHandle handle, int64_t offset, uint16_t origin) override {
    return FInner.Seek(handle, offset, origin);
  }
  bool SetEndOfFile(os::TFileHandle handle) override {
    if (Step(true)) return true;
    return Done(FInner.SetEndOfFile(handle));
  }
  // A flush that is not hit is not passed on: it changes nothing a later
  // open reads, and the host's flushes would make the table slow.
  bool Flush(os::TFileHandle handle) override {
    if (Step(true) || !FHitNow) return true;
    return Done(FInner.Flush(handle));
  }
  bool Close(os::TFileHandle handle) override { return FInner.Close(handle); }
  bool Rename(const AnsiString& oldPath, const AnsiString& newPath) override {
    if (Step(false)) return true;
    return Done(FInner.Rename(oldPath, newPath));
  }
  bool Delete(const AnsiString& path) override {
    if (Step(false)) return true;
    return Done(FInner.Delete(path));
  }
  bool FileExists(const AnsiString& path) override { return FInner.FileExists(path); }
  bool VolumeFileSystemName(const AnsiString& path, AnsiString& name) override {
    return FInner.VolumeFileSystemName(path, name);
  }
  int64_t VolumeFreeSpace(const AnsiString& path) override { return FInner.VolumeFreeSpace(path); }
  int LastError() override { return FDropped ? 0 : FInner.LastError(); }

 private:
  // Numbers a changing call and decides whether the fault hits it. A full
  // disk refuses every later write, flush and set end, and only the hit
  // rename or delete. True when the call is to be dropped.
  bool Step(bool Grows) {
    FHitNow = false;
    FDropped = false;
    if (!Armed) return false;
    ++Count;
    if (FailAt > 0) {
      if (Mode == TFault::IOError)
        FHitNow = Count == FailAt;
      else if (Mode == TFault::DiskFull)
        FHitNow = Grows ? Count >= FailAt : Count == FailAt;
      else
        FHitNow = Count >= FailAt;
    }
    FDropped = FHitNow && Mode == TFault::Crash;
    return FDropped;
  }
  template <class T>
  T Done(T result) {
    FHitNow = false;
    return result;
  }

  os::IFileSystem& FInner;
  os::TScopedService<os::IFileSystem> FScope;
  bool FHitNow = false;
  bool FDropped = false;
};

using TBytes = std::vector<uint8_t>;

// What a fresh object sees in the container: the password that opened it,
// the bytes of each file of interest (none when it is missing) and which
// folders of interest exist.
struct TState {
  bool Opened = false;
  AnsiString Password;
  std::map<std::string, std::optional<TBytes>> Files;
  std::set<std::string> Folders;
  bool operator==(const TState&) const = default;
};

const char* const kFiles[] = {"\\a", "\\b", "\\d\\c", "\\src", "\\n", "\\d\\moved"};
const char* const kFolders[] = {"\\d", "\\f", "\\f\\g"};
const AnsiString kNewPassword = "pw2";

TState Snapshot(const std::string& Name, const AnsiString& Password) {
  TState s;
  for (const AnsiString& pw : {Password, kNewPassword}) {
    std::unique_ptr<TSingleFileSystem> fs;
    try {
      fs = TSingleFileSystem::Create(Name, ModeReadOnly, pw);
    } catch (const std::exception&) {
      continue;
    }
    s.Opened = true;
    s.Password = pw;
    for (const char* path : kFiles) {
      if (!fs->FileExists(path)) {
        s.Files[path] = std::nullopt;
        continue;
      }
      bool ok = false;
      TBytes bytes = GetFile(*fs, path, &ok);
      if (ok)
        s.Files[path] = bytes;
      else
        s.Files[path] = std::nullopt;
    }
    for (const char* path : kFolders) {
      if (fs->DirectoryExists(path)) s.Folders.insert(path);
    }
    return s;
  }
  return s;
}

// The files' sizes, for messages.
std::string Describe(const TState& S) {
  std::string out = " password \"" + S.Password + "\"";
  for (const auto& [path, bytes] : S.Files)
    out += ", " + path + (bytes ? " " + std::to_string(bytes->size()) : " missing");
  return out;
}

// Whether Now is a file caught between Old and New by a failed change of its
// bytes: its size lies between theirs and each byte is the old or the new
// one at its place.
bool Between(const std::optional<TBytes>& Old, const std::optional<TBytes>& New,
             const std::optional<TBytes>& Now) {
  if (!Now) return !Old;
  const TBytes empty;
  const TBytes& o = Old ? *Old : empty;
  const TBytes& n = New ? *New : empty;
  if (Now->size() < std::min(o.size(), n.size()) || Now->size() > std::max(o.size(), n.size()))
    return false;
  for (size_t i = 0; i < Now->size(); ++i) {
    const bool fromOld = i < o.size() && (*Now)[i] == o[i];
    const bool fromNew = i < n.size() && (*Now)[i] == n[i];
    if (!fromOld && !fromNew) return false;
  }
  return true;
}

struct TRow {
  const char* What;
  // False when the change of one file's bytes may stop part way (the file
  // then holds old and new bytes, each at its place); true when the whole
  // container must show the state before or the state after.
  bool Whole;
  std::function<bool(TSingleFileSystem&)> Run;  // true when success is reported
  // A file the operation consumes and that a failure may leave gone (the
  // temporary source of a replace): it is checked apart, old or missing.
  const char* Consumed = nullptr;
};

bool WriteAt(TSingleFileSystem& Fs, const AnsiString& Path, uint16_t Mode, int64_t At,
             const TBytes& Bytes) {
  const int32_t h = Fs.OpenFile(Path, Mode);
  if (h < 0) return false;
  if (At < 0)
    Fs.FileSeek(h, 0, 2);
  else
    Fs.FileSeek(h, At, 0);
  const int32_t n = Fs.FileWrite(h, Bytes.data(), static_cast<int32_t>(Bytes.size()));
  Fs.CloseFile(h);
  return n == static_cast<int32_t>(Bytes.size());
}

bool Resize(TSingleFileSystem& Fs, const AnsiString& Path, int64_t Size) {
  const int32_t h = Fs.OpenFile(Path, ModeReadWrite);
  if (h < 0) return false;
  const int64_t got = Fs.SetFileSize(h, Size);
  Fs.CloseFile(h);
  return got == Size;
}

const std::vector<TRow>& Rows() {
  static const std::vector<TRow> rows = {
      {"create and write", false,
       [](TSingleFileSystem& fs) { return WriteAt(fs, "\\n", ModeCreate, 0, Pattern(6000, 11)); }},
      {"write in place", false,
       [](TSingleFileSystem& fs) {
         return WriteAt(fs, "\\a", ModeReadWrite, 1000, Pattern(5000, 12));
       }},
      {"append", false,
       [](TSingleFileSystem& fs) {
         return WriteAt(fs, "\\b", ModeReadWrite, -1, Pattern(6000, 13));
       }},
      {"shrink", false, [](TSingleFileSystem& fs) { return Resize(fs, "\\a", 3000); }},
      {"grow", false, [](TSingleFileSystem& fs) { return Resize(fs, "\\b", 12000); }},
      {"empty", false, [](TSingleFileSystem& fs) { return Resize(fs, "\\a", 0); }},
      {"delete", true, [](TSingleFileSystem& fs) { return fs.DeleteFile("\\b"); }},
      {"make folder", true, [](TSingleFileSystem& fs) { return fs.ForceDirectories("\\f\\g"); }},
      {"rename", true, [](TSingleFileSystem& fs) { return fs.RenameItem("\\a", "\\d\\moved"); }},
      // The target names its old or its new content whole; the source is a
      // temporary made for the replace, which a failure may cost.
      {"replace", true, [](TSingleFileSystem& fs) { return fs.ReplaceItem("\\src", "\\b"); },
       "\\src"},
      {"change password", true,
       [](TSingleFileSystem& fs) { return fs.ChangePassword(kNewPassword); }},
      {"repair", true,
       [](TSingleFileSystem& fs) {
         AnsiString report;
         return fs.RepairFile(report, false, false, {}, {}, {});
       }},
  };
  return rows;
}

using TParam = std::tuple<bool, size_t, TFault>;  // encrypted, row, fault

class FaultTableRow : public ::testing::TestWithParam<TParam> {
 protected:
  void SetUp() override {
    Password = std::get<0>(GetParam()) ? "pw" : "";
    {
      auto fs = TSingleFileSystem::Create(Name, ModeCreate, Password);
      ASSERT_TRUE(fs->ForceDirectories("\\d"));
      ASSERT_TRUE(PutFile(*fs, "\\a", Pattern(10000, 1)));
      ASSERT_TRUE(PutFile(*fs, "\\b", Pattern(5000, 2)));
      ASSERT_TRUE(PutFile(*fs, "\\d\\c", Pattern(9000, 3)));
      ASSERT_TRUE(PutFile(*fs, "\\src", Pattern(7000, 4)));
    }
    Pristine = FileBytes(Name);
    Before = Snapshot(Name, Password);
    ASSERT_TRUE(Before.Opened);
  }

  // The folder holds the pristine container and nothing else.
  void Restore() {
    for (const std::string& f : Dir.Files()) std::filesystem::remove_all(Dir / f);
    WriteFileBytes(Name, Pristine);
  }

  // Runs Row on a fresh object under a disk that fails as told, the closing
  // of the object included. Returns the number of changing calls made; sets
  // Reported to whether success was reported.
  int RunUnder(const TRow& Row, TFault Mode, int FailAt, bool& Reported) {
    Restore();
    TFakeFileSystem fake;
    os::TScopedService<os::IFileSystem> scope(fake);
    TFaultDisk disk(fake);
    disk.Mode = Mode;
    disk.FailAt = FailAt;
    Reported = false;
    try {
      auto fs = TSingleFileSystem::Create(Name, ModeReadWrite, Password);
      fs->LastError = 0;
      disk.Armed = true;
      Reported = Row.Run(*fs) && fs->LastError == 0;
      fs.reset();
    } catch (const std::exception&) {
      Reported = false;
    }
    disk.Armed = false;
    return disk.Count;
  }

  // The checks after one fault point.
  void Check(const TRow& Row, TFault Mode, bool Reported, const TState& After) {
    TState now = Snapshot(Name, Password);
    if (!now.Opened && Mode == TFault::Crash) {
      AnsiString report;
      try {
        TSingleFileSystem::RepairFile(Name, Password, report, false);
      } catch (const std::exception&) {
      }
      now = Snapshot(Name, Password);
    }
    ASSERT_TRUE(now.Opened) << "the container no longer opens";
    // No page of a file may be free or claimed twice: a later file would
    // take it and overwrite the bytes of this one. (A page whose write
    // failed may fail its check value; reads do not test it.)
    {
      auto fs = TSingleFileSystem::Create(Name, ModeReadOnly, now.Password);
      for (const TCheckProblem& p : CheckContainer(*fs, {}).Problems)
        if (p.Kind == TCheckProblemKind::PageFree || p.Kind == TCheckProblemKind::PageShared)
          ADD_FAILURE() << p.Message;
    }
    if (Reported && Mode != TFault::Crash) {
      EXPECT_TRUE(now == After) << "success reported, but the container differs from a clean run";
      return;
    }
    // Folders are made one by one: a folder on the way to the new one may be
    // there alone.
    for (const std::string& f : Before.Folders) EXPECT_TRUE(now.Folders.count(f)) << f;
    for (const std::string& f : now.Folders)
      EXPECT_TRUE(Before.Folders.count(f) || After.Folders.count(f)) << f;
    if (Row.Whole) {
      auto files = [&Row](TState S) {
        if (Row.Consumed) S.Files.erase(Row.Consumed);
        return S.Files;
      };
      if (Row.Consumed) {
        const auto& seen = now.Files.at(Row.Consumed);
        EXPECT_TRUE(!seen || seen == Before.Files.at(Row.Consumed))
            << Row.Consumed << " holds neither its bytes nor nothing";
      }
      const bool old = now.Password == Before.Password && files(now) == files(Before);
      const bool fresh = now.Password == After.Password && files(now) == files(After);
      EXPECT_TRUE(old || fresh) << "neither the files before nor after:" << Describe(now);
      return;
    }
    EXPECT_EQ(now.Password, Before.Password);
    for (const auto& [path, old] : Before.Files) {
      const auto& fresh = After.Files.at(path);
      const auto& seen = now.Files.at(path);
      EXPECT_TRUE(seen == old || seen == fresh || Between(old, fresh, seen))
          << path << " lost bytes (" << (seen ? seen->size() : 0) << " bytes, was "
          << (old ? old->size() : 0) << ")";
    }
  }

  TContainerDir Dir;
  std::string Name = Dir / "doc.sfs";
  AnsiString Password;
  TBytes Pristine;
  TState Before;
};

// Every changing call of one operation fails in turn; each test records its
// count as the property FaultPoints. On a clean build the table holds 1,527
// fault points over both containers (per fault: create and write 9, write in
// place 5, append 7, shrink 6, grow 6, empty 4, delete 4, make folder 6,
// rename 3, replace 5, change password 97, repair 97 plain and 108
// encrypted), and every one of them runs.
TEST_P(FaultTableRow, EveryChangingCallFails) {
  const auto [encrypted, index, mode] = GetParam();
  const TRow& row = Rows()[index];
  bool reported = false;
  const int count = RunUnder(row, TFault::IOError, 0, reported);
  ASSERT_TRUE(reported) << row.What << " fails on a clean run";
  const TState after = Snapshot(Name, Password);
  ASSERT_TRUE(after.Opened) << row.What;
  ASSERT_GT(count, 0) << row.What;
  for (int n = 1; n <= count; ++n) {
    SCOPED_TRACE(::testing::Message()
                 << row.What << ", " << FaultName(mode) << " at call " << n << " of " << count);
    RunUnder(row, mode, n, reported);
    Check(row, mode, reported, after);
  }
  RecordProperty("FaultPoints", count);
}

INSTANTIATE_TEST_SUITE_P(
    FaultTable, FaultTableRow,
    ::testing::Combine(::testing::Bool(), ::testing::Range<size_t>(0, Rows().size()),
                       ::testing::Values(TFault::DiskFull, TFault::IOError, TFault::Crash)),
    [](const ::testing::TestParamInfo<TParam>& param) {
      std::string name = std::string(std::get<0>(param.param) ? "Encrypted_" : "Plain_") +
                         Rows()[std::get<1>(param.param)].What + "_" +
                         FaultName(std::get<2>(param.param));
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

}  // namespace
}  // namespace zk
