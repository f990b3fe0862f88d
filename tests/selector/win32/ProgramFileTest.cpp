// The built Windows programs as files: ZKselector.exe is a GUI program whose
// embedded manifest asks for administrator rights, the common controls 6 and
// DPI awareness; both programs carry the icon and version information and
// import nothing but the system's DLLs. Wine runs everything as
// administrator, so the manifest is read from the file instead of run.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace zk {
namespace {

// Each char becomes one wchar_t of the same value, so only ASCII bytes turn into the matching
// characters.
std::wstring Wide(const std::string& text) {
  return std::wstring(text.begin(), text.end());  // the build paths are ASCII
}

// The program's file loaded as data (its resources readable, nothing run).
class TProgramImage {
 public:
  // The file is mapped only for resource lookup, not run; if the load fails FModule stays null,
  // which Loaded reports.
  explicit TProgramImage(const std::string& path)
      : FModule(LoadLibraryExW(Wide(path).c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~TProgramImage() {
    if (FModule) FreeLibrary(FModule);
  }
  // Copying is deleted so that only one object frees the module.
  TProgramImage(const TProgramImage&) = delete;
  TProgramImage& operator=(const TProgramImage&) = delete;

  bool Loaded() const { return FModule != nullptr; }
  // Returns the raw bytes of one resource, or an empty string when it is missing or cannot be
  // locked, so an empty result means absent.
  std::string Resource(LPCWSTR type, LPCWSTR name) const {
    HRSRC found = FindResourceW(FModule, name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(FModule, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return {};
    return std::string(static_cast<const char*>(data), SizeofResource(FModule, found));
  }

 private:
  HMODULE FModule;
};

std::vector<unsigned char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <class T>
T At(const std::vector<unsigned char>& bytes, size_t offset) {
  T value{};
  if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// The PE optional header's subsystem and the DLL names of the import table.
struct TPeFacts {
  WORD Subsystem = 0;
  std::set<std::string> Imports;
};

// e_lfanew in the DOS header gives the offset of the NT headers; without the PE signature there,
// the empty facts are returned.
TPeFacts ReadPe(const std::string& path) {
  TPeFacts facts;
  const auto bytes = FileBytes(path);
  const auto peOffset = At<LONG>(bytes, offsetof(IMAGE_DOS_HEADER, e_lfanew));
  const auto nt = At<IMAGE_NT_HEADERS64>(bytes, static_cast<size_t>(peOffset));
  if (nt.Signature != IMAGE_NT_SIGNATURE) return facts;
  facts.Subsystem = nt.OptionalHeader.Subsystem;
  // Relative addresses to file offsets through the section table.
  const size_t sections = static_cast<size_t>(peOffset) +
                          offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                          nt.FileHeader.SizeOfOptionalHeader;
  // Finds the section whose virtual range holds the address and converts it to a file offset; an
  // address in no section maps to the end of the file, where At yields zeros.
  auto fileOffset = [&](DWORD rva) -> size_t {
    for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
      const auto s = At<IMAGE_SECTION_HEADER>(bytes, sections + i * sizeof(IMAGE_SECTION_HEADER));
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.Misc.VirtualSize)
        return rva - s.VirtualAddress + s.PointerToRawData;
    }
    return bytes.size();
  };
  const DWORD importRva =
      nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  // The import descriptors are walked until one has a zero Name.
  for (size_t at = fileOffset(importRva);; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    const auto entry = At<IMAGE_IMPORT_DESCRIPTOR>(bytes, at);
    if (entry.Name == 0) break;
    std::string name;
    // Names are upper-cased so the check against the system set ignores case.
    for (size_t c = fileOffset(entry.Name); c < bytes.size() && bytes[c]; ++c)
      name.push_back(static_cast<char>(std::toupper(bytes[c])));
    facts.Imports.insert(name);
  }
  return facts;
}

// One built program: its path, its expected subsystem and its manifest's execution level.
struct TProgramCase {
  const char* Path;
  WORD Subsystem;
  const char* ExecutionLevel;
};

class ProgramFile : public ::testing::TestWithParam<TProgramCase> {};

TEST_P(ProgramFile, ManifestVersionIconAndSystemImportsOnly) {
  const TProgramCase& c = GetParam();
  TProgramImage image(c.Path);
  ASSERT_TRUE(image.Loaded()) << c.Path;

  const std::string manifest = image.Resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  ASSERT_FALSE(manifest.empty());
  EXPECT_NE(
      manifest.find(std::string("requestedExecutionLevel level=\"") + c.ExecutionLevel + "\""),
      std::string::npos);
  // Only the GUI program must ask for common controls 6 and DPI awareness.
  if (c.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI) {
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
              std::string::npos);
    EXPECT_NE(manifest.find("<dpiAware"), std::string::npos);
    EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
  }
  EXPECT_FALSE(image.Resource(RT_GROUP_ICON, MAKEINTRESOURCEW(1)).empty());

  const std::wstring wide = Wide(c.Path);
  DWORD ignored = 0;
  // A zero size means the file has no version resource.
  const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(wide.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // The fixed signature every VS_FIXEDFILEINFO carries; any other value means the block was not
  // found where expected.
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // The high and low words of dwFileVersionMS are compared with the project's major and minor
  // version.
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), ZK_PROJECT_VERSION_MAJOR);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), ZK_PROJECT_VERSION_MINOR);

  const TPeFacts pe = ReadPe(c.Path);
  EXPECT_EQ(pe.Subsystem, c.Subsystem);
  const std::set<std::string> system = {
      "KERNEL32.DLL", "USER32.DLL",   "GDI32.DLL",  "ADVAPI32.DLL", "SHELL32.DLL",
      "BCRYPT.DLL",   "COMCTL32.DLL", "MSVCRT.DLL", "NTDLL.DLL",    "OLE32.DLL"};
  // An empty import set would let the loop below pass without checking anything, so it is refused
  // first.
  EXPECT_FALSE(pe.Imports.empty());
  for (const std::string& dll : pe.Imports)
    EXPECT_TRUE(system.count(dll)) << dll << " is no system DLL";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramFile,
    ::testing::Values(TProgramCase{ZK_ZKSELECTOR_EXE, IMAGE_SUBSYSTEM_WINDOWS_GUI,
                                   "requireAdministrator"},
                      TProgramCase{ZK_SFS_EXE, IMAGE_SUBSYSTEM_WINDOWS_CUI, "asInvoker"}),
    [](const auto& param) {
      // Each instance is named after its subsystem.
      return param.param.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI ? std::string("ZKselector")
                                                                  : std::string("sfs");
    });

}  // namespace
}  // namespace zk
