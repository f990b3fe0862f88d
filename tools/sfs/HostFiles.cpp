/*
 * Gives the sfs tool its access to host files: it inspects a path, lists a folder sorted by name,
 * makes folders, sets write times, and takes apart or joins paths, turning filesystem errors into
 * ESfsError messages built by Failure. THostReader reads a named file, or standard input for "-",
 * filling each request in full until end of file. THostWriter writes into a new hidden temporary
 * file in the target's folder and renames it onto the target only in Commit. Its destructor closes
 * the file and removes the temporary unless Commit got through.
 */
#include "tools/sfs/HostFiles.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/os/HostPaths.h"
#include "tools/sfs/ToolText.h"

namespace fs = std::filesystem;

namespace zk::sfs {

namespace {

// Every message has the form "path: what: reason".
std::string Failure(const std::string& Path, const std::string& What, const std::error_code& Code) {
  return Path + ": " + What + ": " + os::ErrorText(Code);
}

// Goes through the system clock and splits the nanoseconds since the Unix epoch into whole seconds
// and a remainder for UnixToFileTime.
int64_t ToFileTime(fs::file_time_type Time) {
  using namespace std::chrono;
  const auto system = file_clock::to_sys(Time);
  const auto ns = duration_cast<nanoseconds>(system.time_since_epoch()).count();
  return UnixToFileTime(ns / 1000000000, ns % 1000000000);
}

}  // namespace

// symlink_status looks at the link itself while status follows it, so a link to a file gets Kind
// File with IsLink set; a missing path or a broken link returns with only IsLink filled in, and a
// failed size or time read leaves Size 0 or WriteTime unset.
THostEntry StatHost(const std::string& Path) {
  THostEntry entry;
  std::error_code ec;
  const fs::path path = os::HostPath(Path);
  const fs::file_status link = fs::symlink_status(path, ec);
  entry.IsLink = !ec && fs::is_symlink(link);
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return entry;
  if (fs::is_regular_file(status)) {
    entry.Kind = THostKind::File;
    const auto size = fs::file_size(path, ec);
    entry.Size = ec ? 0 : static_cast<int64_t>(size);
  } else if (fs::is_directory(status)) {
    entry.Kind = THostKind::Folder;
  } else {
    entry.Kind = THostKind::Other;
  }
  const auto time = fs::last_write_time(path, ec);
  if (!ec) entry.WriteTime = ToFileTime(time);
  return entry;
}

std::vector<std::string> ListHostFolder(const std::string& Path) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(os::HostPath(Path), ec);
  if (ec) throw ESfsError(Failure(Path, "cannot read the folder", ec));
  for (const fs::directory_entry& entry : it) {
    names.push_back(os::HostPathText(entry.path().filename()));
  }
  // Names are sorted by their bytes, so listings come out in the same order on every run.
  std::sort(names.begin(), names.end());
  return names;
}

void MakeHostFolders(const std::string& Path) {
  std::error_code ec;
  const fs::path path = os::HostPath(Path);
  // A path that is already a folder is left alone; create_directories also makes any missing
  // parent folders.
  if (fs::is_directory(path, ec)) return;
  fs::create_directories(path, ec);
  if (ec) throw ESfsError(Failure(Path, "cannot make the folder", ec));
}

void SetHostWriteTime(const std::string& Path, int64_t FileTime) {
  using namespace std::chrono;
  if (FileTime <= 0) return;
  // Moves the count to the Unix epoch; multiplying by 100 gives nanoseconds, so each tick is 100
  // ns. A failure to set the time is ignored.
  const int64_t ticks = FileTime - UnixToFileTime(0);
  const sys_time<nanoseconds> system{nanoseconds(ticks * 100)};
  std::error_code ec;
  fs::last_write_time(os::HostPath(Path), file_clock::from_sys(system), ec);
}

std::string HostBaseName(const std::string& Path) {
  // Trailing separators are dropped first, so "dir/sub//" gives "sub".
  size_t end = Path.size();
  while (end > 0 && os::IsHostSeparator(Path[end - 1])) --end;
  // The last name of what is left; a drive ("C:") has none.
  std::string name = os::HostPathText(os::HostPath(Path.substr(0, end)).filename());
  // For "." or "..", the path is made absolute and resolved, and its last name is used; any error
  // gives an empty name.
  if (name == "." || name == "..") {
    // The folder's own name.
    std::error_code ec;
    const fs::path absolute = fs::weakly_canonical(fs::absolute(os::HostPath(Path), ec), ec);
    name = ec ? std::string() : os::HostPathText(absolute.filename());
  }
  return name;
}

std::string JoinHostPath(const std::string& Folder, const std::string& Name) {
  if (Folder.empty()) return Name;
  if (os::IsHostSeparator(Folder.back())) return Folder + Name;
  // The path library joins a bare drive ("C:") with a name as the drive's
  // current folder does, and puts the host's separator anywhere else.
  return os::HostPathText(os::HostPath(Folder) / os::HostPath(Name));
}

// --- Reading ---

THostReader::THostReader(const std::string& Path) : FPath(Path) {
  // Standard input is never owned, so the destructor does not close it.
  if (Path == "-") {
    FFile = stdin;
    return;
  }
  FFile = os::OpenHostFile(Path, "rb");
  if (FFile == nullptr) throw ESfsError(Path + ": cannot open: " + os::ErrorText(errno));
  FOwned = true;
}

THostReader::~THostReader() {
  if (FOwned) std::fclose(FFile);
}

// Loops because fread may return fewer bytes than asked; a short result means end of input, and a
// stream error raises ESfsError instead.
size_t THostReader::Read(void* Buffer, size_t Count) {
  size_t done = 0;
  auto* bytes = static_cast<unsigned char*>(Buffer);
  while (done < Count) {
    const size_t got = std::fread(bytes + done, 1, Count - done, FFile);
    done += got;
    if (got == 0) {
      if (std::ferror(FFile))
        throw ESfsError((FPath == "-" ? std::string("standard input") : FPath) +
                        ": read error: " + os::ErrorText(errno));
      break;
    }
  }
  return done;
}

// --- Writing ---

THostWriter::THostWriter(const std::string& Path) : FPath(Path) {
  // One engine, seeded once, serves every writer in the process.
  static std::mt19937_64 random{std::random_device{}()};
  const fs::path target = os::HostPath(Path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string name = os::HostPathText(target.filename());
  // Tries names such as ".out.bin.sfs-" plus 12 hex digits (48 random bits); "wbx" fails when the
  // name already exists, and only that failure (EEXIST) leads to another of at most 100 attempts.
  for (int attempt = 0; attempt < 100 && FFile == nullptr; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".sfs-%012llx",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    FTemporary = os::HostPathText(folder / os::HostPath("." + name + suffix));
    FFile = os::OpenHostFile(FTemporary, "wbx");
    if (FFile == nullptr && errno != EEXIST) break;
  }
  if (FFile == nullptr) throw ESfsError(Path + ": cannot create: " + os::ErrorText(errno));
}

THostWriter::~THostWriter() {
  if (FFile != nullptr) std::fclose(FFile);
  // Also runs when Commit threw, so a failed write never leaves the temporary behind; errors from
  // removing it are ignored.
  if (!FCommitted) {
    std::error_code ec;
    fs::remove(os::HostPath(FTemporary), ec);
  }
}

void THostWriter::Write(const void* Buffer, size_t Count) {
  if (Count > 0 && std::fwrite(Buffer, 1, Count, FFile) != Count)
    throw ESfsError(FPath + ": write error: " + os::ErrorText(errno));
}

// Saves errno after fflush because fclose may change it, then reports the error of the first step
// that failed. FFile is cleared so the destructor does not close it twice, and FCommitted is set
// only after the rename has replaced any file at FPath.
void THostWriter::Commit() {
  const bool flushed = std::fflush(FFile) == 0;
  const int error = errno;
  const bool closed = std::fclose(FFile) == 0;
  FFile = nullptr;
  if (!flushed || !closed)
    throw ESfsError(FPath + ": write error: " + os::ErrorText(flushed ? errno : error));
  std::error_code ec;
  fs::rename(os::HostPath(FTemporary), os::HostPath(FPath), ec);
  if (ec) throw ESfsError(Failure(FPath, "cannot put the file in place", ec));
  FCommitted = true;
}

// Same check as THostWriter::Write, for a stream that is already open, with What naming it in the
// message.
void WriteAll(std::FILE* Out, const void* Buffer, size_t Count, const char* What) {
  if (Count > 0 && std::fwrite(Buffer, 1, Count, Out) != Count)
    throw ESfsError(std::string("write error on ") + What + ": " + os::ErrorText(errno));
}

}  // namespace zk::sfs
