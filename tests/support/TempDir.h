// TTempDir: a fresh folder for one test, removed with everything in it when
// the object goes. It lies under the build's test folder (ZK_TEST_TMPDIR,
// where the programs under test can reach it by name) or else the system's
// temporary folder; its name starts with the prefix given (zk-test by
// default) so that a leftover shows which tests made it.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zk::testing {

// Makes a new, empty folder "<base>/<prefix>-XXXXXX" (six random letters and
// digits) and returns its path; throws when none can be made.
inline std::string MakeUniqueFolder(const std::string& base, const std::string& prefix) {
  std::error_code ec;
  std::filesystem::create_directories(base, ec);
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::mt19937_64 pick(device());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = base + "/" + prefix + "-";
    for (int i = 0; i < 6; ++i) name += kLetters[pick() % (sizeof kLetters - 1)];
    if (std::filesystem::create_directory(name, ec)) return name;
  }
  throw std::runtime_error("cannot make a scratch folder under " + base);
}

inline std::string TestFolderBase() {
#ifdef ZK_TEST_TMPDIR
  return ZK_TEST_TMPDIR;
#else
  return std::filesystem::temp_directory_path().generic_string();
#endif
}

class TTempDir {
 public:
  explicit TTempDir(const std::string& prefix = "zk-test")
      : FPath(MakeUniqueFolder(TestFolderBase(), prefix)) {}
  ~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  // The path of a file in the folder, with a trailing name.
  std::string operator/(const std::string& name) const { return FPath + "/" + name; }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

}  // namespace zk::testing
