// The Win32 platform layer against the real system (run under Wine on the
// build machine): GBK conversion at the boundary, files and volumes, the
// registry, the process, entropy, the clock and the locale.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/AnsiCodePage.h"
#include "platform/os/Clock.h"
#include "platform/os/Entropy.h"
#include "platform/os/FileQuery.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Locale.h"
#include "platform/os/PasswordPrompt.h"
#include "platform/os/Process.h"
#include "platform/os/Registry.h"
#include "platform/os/SystemInfo.h"
#include "platform/os/win32/Win32PasswordDialog.h"
#include "platform/os/win32/Win32Text.h"
#include "platform/rtl/FileStream.h"

// After the interfaces: some of their constants are the system's macros too.
#include <windows.h>

namespace zk::os {
namespace {

// 计价程序 in GBK and in UTF-16.
const char kChineseGbk[] = "\xBC\xC6\xBC\xDB\xB3\xCC\xD0\xF2";
const wchar_t kChineseWide[] = L"\u8BA1\u4EF7\u7A0B\u5E8F";

// ---------------------------------------------------------------------------
// Text

TEST(Win32Text, ChineseRoundTripsBetweenGbkAndUtf16) {
  EXPECT_EQ(GbkToWide(kChineseGbk), kChineseWide);
  EXPECT_EQ(WideToGbk(kChineseWide), kChineseGbk);
  const std::string mixed = std::string("C:\\") + kChineseGbk + "\\a b.zk";
  EXPECT_EQ(WideToGbk(GbkToWide(mixed)), mixed);
  EXPECT_EQ(AnsiToUtf8(kChineseGbk), "\xE8\xAE\xA1\xE4\xBB\xB7\xE7\xA8\x8B\xE5\xBA\x8F");
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(mixed)), mixed);
  const std::u16string utf16 = AnsiToUtf16(kChineseGbk);
  EXPECT_EQ(std::wstring(utf16.begin(), utf16.end()), kChineseWide);
  EXPECT_EQ(GbkToWide(""), L"");
  EXPECT_EQ(WideToGbk(std::wstring(L"a\0b", 3)), std::string("a\0b", 3));
}

TEST(Win32Text, RefusesWhatGbkCannotHold) {
  // An emoji (a surrogate pair), a Thai letter, and A with grave, which a
  // best-fit mapping would quietly turn into a plain A; a lone surrogate.
  for (const wchar_t* text : {L"x\U0001F600", L"\u0E01", L"\u00C0", L"a\xD800"}) {
    AnsiString out = "untouched";
    EXPECT_FALSE(TryWideToGbk(text, out)) << WideToUtf8(L"?");
    EXPECT_THROW(WideToGbk(text), Exception);
  }
  std::string utf8Out;
  EXPECT_THROW(Utf8ToAnsi("\xF0\x9F\x98\x80"), Exception);  // the emoji in UTF-8
  AnsiString ansiOut;
  EXPECT_FALSE(TryUtf8ToAnsi("\xC3\x80", ansiOut));  // A with grave
  EXPECT_TRUE(TryUtf8ToAnsi("\xC3\xBC", ansiOut));   // u with diaeresis is in GBK
  EXPECT_EQ(ansiOut, "\xA8\xB9");
}

TEST(Win32Text, RefusesInvalidGbkAndUtf8) {
  // A lead byte at the end, a lead byte before a byte that cannot trail, and
  // 0xFF, which is no character.
  for (const char* text : {"ab\x81", "\x81\x20", "\xFF"}) {
    std::wstring out;
    EXPECT_FALSE(TryGbkToWide(text, out)) << text;
    EXPECT_THROW(AnsiToUtf16(text), Exception);
    std::string utf8;
    EXPECT_FALSE(TryAnsiToUtf8(text, utf8));
  }
  std::wstring out;
  EXPECT_FALSE(TryUtf8ToWide("\xC3", out));
  EXPECT_FALSE(TryUtf8ToWide("\xED\xA0\x80", out));  // an encoded surrogate
  // The display form keeps what converts and marks the rest.
  EXPECT_EQ(GbkToWideForDisplay(std::string("a\xFF") + kChineseGbk + "\x81"),
            std::wstring(L"a\uFFFD") + kChineseWide + L"\uFFFD");
}

// ---------------------------------------------------------------------------
// Files

// A fresh folder under the temporary folder, removed with what it holds.
class TScratch {
 public:
  TScratch() {
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    FWide = std::wstring(temp) + L"zkw32_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
            std::to_wstring(::GetTickCount64());
    ::CreateDirectoryW(FWide.c_str(), nullptr);
    Gbk = WideToGbk(FWide) + "\\";
  }
  ~TScratch() { RemoveTree(L"\\\\?\\" + FWide); }
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;

  std::wstring Wide(const std::wstring& name) const { return FWide + L"\\" + name; }
  AnsiString Gbk;

 private:
  static void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          RemoveTree(path);
        else
          ::DeleteFileW(path.c_str());
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
    ::RemoveDirectoryW(folder.c_str());
  }
  std::wstring FWide;
};

AnsiString ReadAll(IFileSystem& fs, TFileHandle h) {
  EXPECT_EQ(fs.Seek(h, 0, 0), 0);
  char buffer[256];
  const int32_t n = fs.Read(h, buffer, sizeof buffer);
  return n < 0 ? AnsiString("<error>") : AnsiString(buffer, static_cast<size_t>(n));
}

TFileHandle Make(IFileSystem& fs, const AnsiString& path, const AnsiString& contents) {
  TFileHandle h =
      fs.Open(path, TFileAccess::ReadWrite, TFileShare::Exclusive, TFileCreation::CreateAlways);
  EXPECT_NE(h, InvalidFileHandle) << path << " error " << fs.LastError();
  EXPECT_EQ(fs.Write(h, contents.data(), static_cast<int32_t>(contents.size())),
            static_cast<int32_t>(contents.size()));
  return h;
}

TEST(Win32FileSystem, SeeksAndSetsTheEndBeyondFourGiB) {
  TScratch dir;
  IFileSystem& fs = IFileSystem::Default();
  const AnsiString path = dir.Gbk + "big.bin";
  TFileHandle h = fs.Open(path, TFileAccess::ReadWrite, TFileShare::Exclusive,
                          TFileCreation::CreateNew, fhRandomAccess);
  ASSERT_NE(h, InvalidFileHandle) << fs.LastError();
  ASSERT_EQ(fs.Write(h, "abcdef", 6), 6);
  const int64_t beyond = (int64_t{5} << 30) + 3;
  EXPECT_EQ(fs.Seek(h, beyond, 0), beyond);
  ASSERT_TRUE(fs.SetEndOfFile(h)) << fs.LastError();
  EXPECT_EQ(fs.Seek(h, 0, 2), beyond);
  EXPECT_EQ(fs.Seek(h, -beyond + 1, 1), 1);
  char two[2] = {};
  EXPECT_EQ(fs.Read(h, two, 2), 2);
  EXPECT_EQ(std::string(two, 2), "bc");
  EXPECT_EQ(fs.Seek(h, 4, 0), 4);
  ASSERT_TRUE(fs.SetEndOfFile(h));
  EXPECT_EQ(fs.Seek(h, 0, 2), 4);
  EXPECT_EQ(ReadAll(fs, h), "abcd");
  // A negative result and an unknown origin fail; the position stays.
  EXPECT_EQ(fs.Seek(h, -5, 2), -1);
  EXPECT_EQ(fs.LastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(fs.Seek(h, 0, 3), -1);
  EXPECT_EQ(fs.LastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(fs.Seek(h, 0, 1), 4);
  EXPECT_TRUE(fs.Flush(h));
  EXPECT_TRUE(fs.Close(h));
  // Creating it anew refuses, opening it always keeps it, creating always
  // empties it.
  EXPECT_EQ(fs.Open(path, TFileAccess::ReadWrite, TFileShare::Exclusive, TFileCreation::CreateNew),
            InvalidFileHandle);
  EXPECT_EQ(fs.LastError(), ERROR_FILE_EXISTS);
  h = fs.Open(path, TFileAccess::Read, TFileShare::Exclusive, TFileCreation::OpenAlways);
  ASSERT_NE(h, InvalidFileHandle);
  EXPECT_EQ(ReadAll(fs, h), "abcd");
  EXPECT_TRUE(fs.Flush(h));  // nothing to write out on a read-only handle
  EXPECT_EQ(fs.Write(h, "x", 1), -1);
  EXPECT_TRUE(fs.Close(h));
  h = fs.Open(path, TFileAccess::ReadWrite, TFileShare::Exclusive, TFileCreation::CreateAlways);
  ASSERT_NE(h, InvalidFileHandle);
  EXPECT_EQ(fs.Seek(h, 0, 2), 0);
  EXPECT_TRUE(fs.Close(h));
}

TEST(Win32FileSystem, SharingModes) {
  TScratch dir;
  IFileSystem& fs = IFileSystem::Default();
  const AnsiString path = dir.Gbk + "shared.zk";
  ASSERT_TRUE(fs.Close(Make(fs, path, "document")));
  auto open = [&](TFileAccess access, TFileShare share) {
    return fs.Open(path, access, share, TFileCreation::OpenExisting);
  };

  // An exclusive opener keeps everyone out, and is kept out by any opener.
  TFileHandle exclusive = open(TFileAccess::ReadWrite, TFileShare::Exclusive);
  ASSERT_NE(exclusive, InvalidFileHandle);
  EXPECT_EQ(open(TFileAccess::Read, TFileShare::ShareReadWrite), InvalidFileHandle);
  EXPECT_EQ(fs.LastError(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(fs.Close(exclusive));
  TFileHandle a = open(TFileAccess::ReadWrite, TFileShare::ShareReadWrite);
  TFileHandle b = open(TFileAccess::Read, TFileShare::ShareReadWrite);
  EXPECT_NE(a, InvalidFileHandle);
  EXPECT_NE(b, InvalidFileHandle);
  EXPECT_EQ(open(TFileAccess::Read, TFileShare::Exclusive), InvalidFileHandle);
  EXPECT_EQ(fs.LastError(), ERROR_SHARING_VIOLATION);
  // A file someone holds open is neither renamed nor deleted.
  EXPECT_FALSE(fs.Rename(path, path + ".moved"));
  EXPECT_EQ(fs.LastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(fs.Delete(path));
  EXPECT_EQ(fs.LastError(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(fs.FileExists(path));
  EXPECT_TRUE(fs.Close(a));
  EXPECT_TRUE(fs.Close(b));

  // A program that has the document open for reading and writing and lets
  // others only read it: a shared read-only open still succeeds, a shared
  // writer and an exclusive opener do not.
  const std::wstring wide = GbkToWide(path);
  HANDLE running = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(running, INVALID_HANDLE_VALUE);
  TFileHandle reader = open(TFileAccess::Read, TFileShare::ShareReadWrite);
  EXPECT_NE(reader, InvalidFileHandle) << fs.LastError();
  EXPECT_EQ(ReadAll(fs, reader), "document");
  EXPECT_EQ(open(TFileAccess::ReadWrite, TFileShare::ShareReadWrite), InvalidFileHandle);
  EXPECT_EQ(open(TFileAccess::Read, TFileShare::Exclusive), InvalidFileHandle);
  EXPECT_TRUE(fs.Close(reader));
  ::CloseHandle(running);
}

TEST(Win32FileSystem, RenameNeverReplacesAndDeleteTakesOnlyFiles) {
  TScratch dir;
  IFileSystem& fs = IFileSystem::Default();
  const AnsiString a = dir.Gbk + "a.txt", b = dir.Gbk + "b.txt", c = dir.Gbk + "c.txt";
  ASSERT_TRUE(fs.Close(Make(fs, a, "first")));
  ASSERT_TRUE(fs.Close(Make(fs, b, "second")));
  EXPECT_FALSE(fs.Rename(a, b));
  EXPECT_EQ(fs.LastError(), ERROR_ALREADY_EXISTS);
  TFileHandle h =
      fs.Open(b, TFileAccess::Read, TFileShare::ShareReadWrite, TFileCreation::OpenExisting);
  EXPECT_EQ(ReadAll(fs, h), "second");
  EXPECT_TRUE(fs.Close(h));
  EXPECT_TRUE(fs.Rename(a, c));
  EXPECT_FALSE(fs.FileExists(a));
  EXPECT_TRUE(fs.FileExists(c));

  EXPECT_TRUE(fs.Delete(c));
  EXPECT_FALSE(fs.FileExists(c));
  EXPECT_FALSE(fs.Delete(c));
  EXPECT_EQ(fs.LastError(), ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(::CreateDirectoryW(dir.Wide(L"folder").c_str(), nullptr));
  EXPECT_FALSE(fs.FileExists(dir.Gbk + "folder"));
  EXPECT_FALSE(fs.Delete(dir.Gbk + "folder"));
  EXPECT_EQ(fs.Open(dir.Gbk + "folder", TFileAccess::Read, TFileShare::ShareReadWrite,
                    TFileCreation::OpenExisting),
            InvalidFileHandle);
  EXPECT_EQ(
      fs.Open("NUL", TFileAccess::Read, TFileShare::ShareReadWrite, TFileCreation::OpenExisting),
      InvalidFileHandle);
  // Paths that have no wide form fail without a call.
  EXPECT_FALSE(fs.FileExists(dir.Gbk + "x\x81"));
  EXPECT_EQ(fs.LastError(), ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_EQ(fs.Open("", TFileAccess::Read, TFileShare::ShareReadWrite, TFileCreation::OpenExisting),
            InvalidFileHandle);
  EXPECT_EQ(fs.LastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Win32FileSystem, ChineseNamesLongPathsAndBothSeparators) {
  TScratch dir;
  IFileSystem& fs = IFileSystem::Default();
  const AnsiString chinese = dir.Gbk + kChineseGbk + ".zk";
  ASSERT_TRUE(fs.Close(Make(fs, chinese, "x")));
  const DWORD attributes =
      ::GetFileAttributesW(dir.Wide(std::wstring(kChineseWide) + L".zk").c_str());
  EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);  // the name the system shows
  EXPECT_TRUE(IFileQuery::Default().FileExists(chinese));

  // Folders deep enough that the file's path is past 260 characters, written
  // with '/' separators.
  std::wstring wideFolder = dir.Wide(L"");
  AnsiString folder = dir.Gbk;
  for (int i = 0; i < 6; ++i) {
    const std::wstring name(50, static_cast<wchar_t>(L'a' + i));
    wideFolder += name + L"\\";
    folder += std::string(name.begin(), name.end()) + "/";
    ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + wideFolder).c_str(), nullptr));
  }
  const AnsiString deep = folder + kChineseGbk + ".zk";
  ASSERT_GT(deep.size(), 300u);
  TFileHandle h = Make(fs, deep, "deep");
  ASSERT_NE(h, InvalidFileHandle);
  EXPECT_EQ(ReadAll(fs, h), "deep");
  EXPECT_TRUE(fs.Close(h));
  EXPECT_TRUE(fs.FileExists(deep));
  EXPECT_TRUE(fs.Rename(deep, folder + "renamed.zk"));
  {
    TFileStream stream(folder + "renamed.zk", fmOpenRead);
    char buffer[8] = {};
    EXPECT_EQ(stream.Read(buffer, 8), 4);
  }
  EXPECT_TRUE(fs.Delete(folder + "renamed.zk"));
  EXPECT_FALSE(fs.FileExists(folder + "renamed.zk"));
}

TEST(Win32FileSystem, VolumeOfATemporaryPath) {
  TScratch dir;
  IFileSystem& fs = IFileSystem::Default();
  for (const AnsiString& path : {dir.Gbk, dir.Gbk + "not\\yet\\there.zk", AnsiString()}) {
    AnsiString name;
    EXPECT_TRUE(fs.VolumeFileSystemName(path, name)) << path << " error " << fs.LastError();
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name, "UDF");  // the system's UDF is reported in the container's term
    EXPECT_GT(fs.VolumeFreeSpace(path), 0) << path;
  }
  AnsiString name = "kept";
  EXPECT_FALSE(fs.VolumeFileSystemName(dir.Gbk + "\x81", name));
  EXPECT_EQ(fs.VolumeFreeSpace(dir.Gbk + "\x81"), -1);
}

TEST(Win32FileSystem, OperatingSystemErrorTexts) {
  const EOSError missing = MakeOSError(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing.ErrorCode, ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(missing.Message.empty());
  EXPECT_EQ(missing.Message.find_first_of("\r\n"), AnsiString::npos) << missing.Message;
  EXPECT_NE(missing.Message.back(), '.');
  EXPECT_NE(missing.Message.back(), ' ');
  EXPECT_EQ(MakeOSError(0x2FFFFFF0).Message, "System error 805306352");
}

TEST(Win32FileStream, OpensCreatesCutsAndKnowsItsFile) {
  TScratch dir;
  const AnsiString path = dir.Gbk + kChineseGbk + ".bin";
  {
    TFileStream stream(path, fmCreate);
    EXPECT_EQ(stream.Write("0123456789", 10), 10);
    stream.SetSize(4);
    EXPECT_EQ(stream.Seek(0, soEnd), 4);
    stream.SetSize(int64_t{5} << 30);  // past 4 GiB, then back
    EXPECT_EQ(stream.Seek(0, soEnd), int64_t{5} << 30);
    stream.SetSize(6);
    EXPECT_EQ(stream.GetPosition(), 6);
    EXPECT_TRUE(stream.SameFile(path));
    AnsiString other = path;
    for (char& c : other)
      if (c == '\\') c = '/';
    EXPECT_TRUE(stream.SameFile(other));
    EXPECT_FALSE(stream.SameFile(dir.Gbk + "none"));
  }
  TFileStream reader(path, fmOpenRead);
  char buffer[16] = {};
  EXPECT_EQ(reader.Read(buffer, 16), 6);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(reader.Write("x", 1), 0);

  const AnsiString missing = dir.Gbk + "missing.bin";
  try {
    TFileStream none(missing, fmOpenRead);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& e) {
    const AnsiString start = "Cannot open file " + QuoteText(missing) + ". ";
    EXPECT_EQ(e.Message.compare(0, start.size(), start), 0) << e.Message;
    EXPECT_GT(e.Message.size(), start.size());
  }
  EXPECT_THROW(TFileStream(dir.Gbk + "no\\such\\folder\\x", fmCreate), EFCreateError);
  EXPECT_THROW(TFileStream(dir.Gbk + "\xFF", fmCreate), EFCreateError);
}

TEST(Win32FileQuery, AttributesOfFilesAndFolders) {
  TScratch dir;
  IFileQuery& query = IFileQuery::Default();
  HANDLE h = ::CreateFileW(dir.Wide(L"f.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_READONLY, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ::CloseHandle(h);
  EXPECT_TRUE(query.FileExists(dir.Gbk + "f.txt"));
  EXPECT_FALSE(query.FileExists(dir.Gbk));
  EXPECT_FALSE(query.FileExists(dir.Gbk + "g.txt"));
  const std::wstring file = dir.Wide(L"f.txt");
  auto attributes = query.GetFileAttributesWide(std::u16string(file.begin(), file.end()));
  ASSERT_TRUE(attributes.has_value());
  EXPECT_TRUE(*attributes & FILE_ATTRIBUTE_READONLY);  // the real bits
  EXPECT_FALSE(*attributes & FILE_ATTRIBUTE_DIRECTORY);
  const std::wstring folder = dir.Wide(L"");
  attributes = query.GetFileAttributesWide(std::u16string(folder.begin(), folder.end()));
  ASSERT_TRUE(attributes.has_value());
  EXPECT_TRUE(*attributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(query.GetFileAttributesWide(u"").has_value());
  ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// ---------------------------------------------------------------------------
// Registry

// A key of the classes root made for the test in the user's classes (which
// the classes root shows), removed afterwards.
class TTestClassKey {
 public:
  explicit TTestClassKey(const std::wstring& name) : FName(name) {
    // Wine does not show the user's classes in the classes root as Windows
    // does; there the machine's classes are used.
    FRoot = HKEY_CURRENT_USER;
    if (!Create() || !VisibleInClassesRoot()) {
      Remove();
      FRoot = HKEY_LOCAL_MACHINE;
      Create();
    }
  }
  ~TTestClassKey() { Remove(); }
  TTestClassKey(const TTestClassKey&) = delete;
  TTestClassKey& operator=(const TTestClassKey&) = delete;

  void Set(const wchar_t* value, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(FRoot, Path().c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    EXPECT_EQ(::RegSetValueExW(key, value, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
  }
  void SetText(const wchar_t* value, DWORD type, const std::wstring& text) {
    Set(value, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }

 private:
  std::wstring Path() const { return L"Software\\Classes\\" + FName; }
  bool Create() {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(FRoot, Path().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
      return false;
    ::RegCloseKey(key);
    return true;
  }
  bool VisibleInClassesRoot() const {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, FName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
      return false;
    ::RegCloseKey(key);
    return true;
  }
  void Remove() { ::RegDeleteKeyW(FRoot, Path().c_str()); }

  std::wstring FName;
  HKEY FRoot;
};

TEST(Win32Registry, ReadsTheValuesOfAClassesRootKey) {
  const std::wstring name = L"zk_w32test." + std::to_wstring(::GetCurrentProcessId());
  const AnsiString ansiName = WideToGbk(name);
  IRegistry& registry = IRegistry::Default();
  EXPECT_FALSE(registry.OpenClassesRootKey(ansiName).has_value());
  {
    TTestClassKey key(name);
    const DWORD number = 7;
    key.Set(nullptr, REG_DWORD, &number, sizeof number);
    key.SetText(L"Program", REG_SZ, std::wstring(L"C:\\") + kChineseWide + L"\\zk2016.exe");
    key.SetText(L"Expand", REG_EXPAND_SZ, L"%SystemRoot%\\x.exe");
    key.SetText(kChineseWide, REG_SZ, L"named");
    key.Set(L"Bytes", REG_BINARY, "\x01\x02", 2);
    key.Set(L"List", REG_MULTI_SZ, L"a\0b\0", 10);

    const auto values = registry.OpenClassesRootKey(ansiName + "\\");
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(ReadRegistryString(*values, "Program"),
              std::string("C:\\") + kChineseGbk + "\\zk2016.exe");
    EXPECT_EQ(values->at("Program").Kind, TRegistryValue::rdString);
    EXPECT_EQ(ReadRegistryString(*values, "Expand"), "%SystemRoot%\\x.exe");
    EXPECT_EQ(values->at("Expand").Kind, TRegistryValue::rdExpandString);
    EXPECT_EQ(ReadRegistryString(*values, kChineseGbk), "named");
    EXPECT_EQ(values->at("Bytes").Kind, TRegistryValue::rdBinary);
    EXPECT_EQ(values->at("List").Kind, TRegistryValue::rdUnknown);
    EXPECT_EQ(values->at("").Kind, TRegistryValue::rdInteger);
    EXPECT_THROW(ReadRegistryString(*values, ""), ERegistryException);  // the DWORD default
    EXPECT_EQ(ReadRegistryString(*values, "Missing"), "");

    // A text GBK cannot hold is an error, not a substitute.
    key.SetText(L"Emoji", REG_SZ, L"x\U0001F600");
    EXPECT_THROW(registry.OpenClassesRootKey(ansiName), ERegistryException);
  }
  EXPECT_FALSE(registry.OpenClassesRootKey(ansiName).has_value());
}

// ---------------------------------------------------------------------------
// Process, entropy, clock, system, locale

TEST(Win32Process, FolderCommandLineAndStarting) {
  IProcess& process = IProcess::Default();
  const AnsiString folder = process.ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '\\');
  const DWORD attributes = ::GetFileAttributesW(GbkToWide(folder).c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(process.CommandLine().empty());

  const AnsiString missing = folder + "no such program.exe";
  EXPECT_FALSE(process.StartProgram(missing, "\"" + missing + "\" x", SW_SHOW));
  wchar_t system[MAX_PATH] = {};
  ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
  const AnsiString cmd = WideToGbk(system) + "\\cmd.exe";
  EXPECT_TRUE(process.StartProgram(cmd, "\"" + cmd + "\" /c exit 0", SW_HIDE));
}

TEST(Win32Entropy, GivesUnpredictableBytes) {
  uint8_t a[32] = {}, b[32] = {};
  ASSERT_TRUE(IEntropy::Default().FillEntropy(a, sizeof a));
  ASSERT_TRUE(IEntropy::Default().FillEntropy(b, sizeof b));
  const uint8_t zero[32] = {};
  EXPECT_NE(std::memcmp(a, zero, 32), 0);
  EXPECT_NE(std::memcmp(a, b, 32), 0);
}

int64_t FileTimeNow() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  return static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) |
                              now.dwLowDateTime);
}

TEST(Win32Clock, UtcLocalTimeAndCounter) {
  IClock& clock = IClock::Default();
  const int64_t now = clock.UtcNowFileTime();
  EXPECT_LT(std::llabs(now - FileTimeNow()), int64_t{60} * 10000000);
  const int64_t local = clock.UtcToLocalFileTime(now);
  EXPECT_EQ(clock.LocalToUtcFileTime(local), now);
  const int64_t bias = local - now;
  EXPECT_LT(std::llabs(bias), int64_t{15} * 3600 * 10000000);
  // Damaged values shift by the same bias, saturating at the ends.
  EXPECT_EQ(clock.UtcToLocalFileTime(-1), -1 + bias);
  EXPECT_EQ(clock.LocalToUtcFileTime(0), -bias);
  EXPECT_EQ(clock.UtcToLocalFileTime(INT64_MAX), bias > 0 ? INT64_MAX : INT64_MAX + bias);
  EXPECT_EQ(clock.LocalToUtcFileTime(INT64_MIN), bias < 0 ? INT64_MIN : INT64_MIN - bias);

  EXPECT_GT(clock.PerformanceFrequency(), 0);
  const int64_t first = clock.PerformanceCounter();
  EXPECT_GE(clock.PerformanceCounter(), first);
}

TEST(Win32SystemInfo, ReportsAnNtSystemAndMemory) {
  const TOSVersion version = ISystemInfo::Default().OSVersion();
  EXPECT_EQ(version.PlatformId, PlatformWin32NT);
  EXPECT_GE(version.Major, 5u);
  EXPECT_GT(ISystemInfo::Default().AvailablePhysicalMemory(), 0u);
}

TEST(Win32Locale, ComparesAndUpperCasesGbkTexts) {
  ILocale& locale = ILocale::Default();
  EXPECT_EQ(locale.UserDefaultLocale(), ::GetUserDefaultLCID());
  EXPECT_EQ(locale.CompareTextIgnoreCase("abc", "ABC"), 0);
  EXPECT_LT(locale.CompareTextIgnoreCase("abc", "abd"), 0);
  EXPECT_GT(locale.CompareTextIgnoreCase("abd", "ABC"), 0);
  EXPECT_EQ(locale.CompareTextIgnoreCase(kChineseGbk, kChineseGbk), 0);
  // Full-width A and a: alike for the locale, yet two names, as on every
  // build (the exact comparison breaks the tie).
  const int fullWidth = locale.CompareTextIgnoreCase("\xA3\xC1", "\xA3\xE1");
  EXPECT_NE(fullWidth, 0);
  EXPECT_EQ(locale.CompareTextIgnoreCase("\xA3\xE1", "\xA3\xC1"), -fullWidth);
  // Bytes that are no GBK text give a defined, antisymmetric answer.
  EXPECT_EQ(locale.CompareTextIgnoreCase("a\x81", "A\x81"), 0);
  const int lone = locale.CompareTextIgnoreCase("\x81", "a");
  EXPECT_NE(lone, 0);
  EXPECT_EQ(locale.CompareTextIgnoreCase("a", "\x81"), -lone);

  EXPECT_LT(locale.CompareOneChar('a', 'b'), 0);
  EXPECT_EQ(locale.CompareOneChar('a', 'a'), 0);
  EXPECT_EQ(locale.CompareOneChar(0x81, 0xFE), 0);  // lone lead bytes collate alike
  EXPECT_LT(locale.CompareOneChar('z', 0x81), 0);   // after every character
  EXPECT_GT(locale.CompareOneChar(0x81, 'z'), 0);
  EXPECT_EQ(locale.UpperChar('q'), 'Q');
  EXPECT_EQ(locale.UpperChar('Q'), 'Q');
  EXPECT_EQ(locale.UpperChar('1'), '1');
  EXPECT_EQ(locale.UpperChar(0x81), 0x81);
}

// ---------------------------------------------------------------------------
// Password dialog

// Answers the dialog titled Caption from another thread the way a user does:
// types Text into the masked edit and presses a button (or closes the box).
struct TDialogAnswer {
  std::wstring Text;
  UINT Message;  // WM_COMMAND with IDOK or IDCANCEL, or WM_CLOSE
  WPARAM Button;
};

struct TDialogSeen {
  bool Found = false;
  std::wstring Prompt;
  bool Masked = false;
};

TDialogSeen AnswerDialog(const std::wstring& caption, const TDialogAnswer& answer,
                         const std::atomic<bool>& over) {
  TDialogSeen seen;
  for (int i = 0; i < 200 && !seen.Found && !over; ++i) {
    // The frame exists before its controls do and is shown only once the
    // dialog is ready: answer a visible dialog only.
    HWND dialog = ::FindWindowW(L"#32770", caption.c_str());
    if (!dialog || !::IsWindowVisible(dialog)) {
      ::Sleep(25);
      continue;
    }
    seen.Found = true;
    HWND edit = ::FindWindowExW(dialog, nullptr, L"Edit", nullptr);
    HWND label = ::FindWindowExW(dialog, nullptr, L"Static", nullptr);
    wchar_t text[256] = {};
    if (label) ::GetWindowTextW(label, text, 256);
    seen.Prompt = text;
    seen.Masked = edit && (::GetWindowLongW(edit, GWL_STYLE) & ES_PASSWORD);
    if (edit) ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(answer.Text.c_str()));
    ::SendMessageW(dialog, answer.Message, answer.Button, 0);
  }
  return seen;
}

TEST(Win32PasswordDialog, AnswersOkCancelAndClose) {
  // Wine makes windows only on a display (the virtual display of the
  // message-box test runs this test); without one nothing can be shown.
  if (::GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0)
    GTEST_SKIP() << "no display to show the dialog on";
  // 计价程序 as the caption, a Chinese prompt: both shown as the system's text.
  const AnsiString caption = kChineseGbk, prompt = std::string("\xC3\xDC\xC2\xEB:");
  struct TCase {
    TDialogAnswer Answer;
    bool Confirmed;
    AnsiString Password;
  } cases[] = {
      {{L"s3cr\u00FC", WM_COMMAND, IDOK}, true, "s3cr\xA8\xB9"},
      {{L"", WM_COMMAND, IDOK}, true, ""},
      {{L"typed", WM_COMMAND, IDCANCEL}, false, "old"},
      {{L"typed", WM_CLOSE, 0}, false, "old"},
      {{L"x\U0001F600", WM_COMMAND, IDOK}, false, "old"},  // GBK cannot hold it
  };
  for (const TCase& c : cases) {
    TDialogSeen seen;
    std::atomic<bool> over = false;
    std::thread user([&] { seen = AnswerDialog(kChineseWide, c.Answer, over); });
    AnsiString password = "old";
    const bool confirmed = QueryPasswordDialog(caption, prompt, password);
    over = true;
    user.join();
    ASSERT_TRUE(seen.Found);
    EXPECT_EQ(seen.Prompt, L"\u5BC6\u7801:");
    EXPECT_TRUE(seen.Masked);
    EXPECT_EQ(confirmed, c.Confirmed);
    EXPECT_EQ(password, c.Password);
  }
}

// Keys as a user types them, put into the console's input buffer.
bool TypeOnConsole(HANDLE input, const std::wstring& keys) {
  std::vector<INPUT_RECORD> records;
  for (wchar_t c : keys) {
    for (BOOL down : {TRUE, FALSE}) {
      INPUT_RECORD r{};
      r.EventType = KEY_EVENT;
      r.Event.KeyEvent.bKeyDown = down;
      r.Event.KeyEvent.wRepeatCount = 1;
      r.Event.KeyEvent.wVirtualKeyCode = c == L'\r' ? VK_RETURN : 0;
      r.Event.KeyEvent.uChar.UnicodeChar = c;
      records.push_back(r);
    }
  }
  DWORD written = 0;
  return ::WriteConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()),
                              &written) &&
         written == records.size();
}

TEST(Win32PasswordPrompt, ReadsALineFromTheConsoleWithoutEcho) {
  HANDLE input =
      ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD before = 0;
  if (input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &before)) {
    if (input != INVALID_HANDLE_VALUE) ::CloseHandle(input);
    // Wine gives a program started without a terminal no console.
    GTEST_SKIP() << "no console";
  }
  const struct {
    std::wstring Keys;
    bool Confirmed;
    AnsiString Password;
  } cases[] = {
      {L"s3cr\u00FC\r", true, "s3cr\xA8\xB9"},
      {L"\r", true, ""},
      {L"abc\x1A\r", false, "old"},  // Ctrl+Z: the end of input cancels
  };
  for (const auto& c : cases) {
    ::FlushConsoleInputBuffer(input);
    // Only with the whole answer waiting: the query must never wait for a person.
    ASSERT_TRUE(TypeOnConsole(input, c.Keys));
    AnsiString password = "old";
    EXPECT_EQ(IPasswordPrompt::Default().Query("Caption", "Password: ", password), c.Confirmed);
    EXPECT_EQ(password, c.Password);
    DWORD after = 0;
    EXPECT_TRUE(::GetConsoleMode(input, &after));
    EXPECT_EQ(after, before);  // echo is back on
  }
  ::CloseHandle(input);
}

}  // namespace
}  // namespace zk::os
