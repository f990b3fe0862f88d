#include "tools/sfs/FileAccess.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "container/api/AdvancedFileStream.h"
#include "container/api/ContainerItems.h"
#include "container/api/FileStream.h"
#include "container/api/SFSUserFileStream.h"
#include "container/api/SingleFileSystem.h"
#include "container/api/StreamCopy.h"
#include "platform/rtl/Exception.h"
#include "tools/sfs/Commands.h"
#include "tools/sfs/Container.h"
#include "tools/sfs/HostFiles.h"

namespace zk::sfs {

namespace {

// Removes a file left behind by a failed store; a failure here is reported
// by the caller's error already.
void RemoveQuietly(TSingleFileSystem& FileSystem, const TContainerPath& Path) {
  try {
    FileSystem.DeleteFile(Path.Engine());
  } catch (const std::exception&) {
  }
}

std::string WriteFailure(const TSingleFileSystem& FileSystem) {
  return FileSystem.LastError != 0 ? ErrorCodeText(FileSystem.LastError)
                                   : std::string("the container refused the bytes");
}

// The PPM methods: their coder fails a block whose contexts do not fit in
// its model memory. Such a file is stored with the fallback method instead.
bool IsPPMMethod(uint8_t Method) {
  return Method == 3 || Method == 4 || Method == 6;
}
constexpr uint8_t FallbackMethod = 2;
// What the compressed stream raises when a block cannot be compressed.
constexpr const char* CompressionFailed =
    "TSFSAdvancedFileStream.PrepareBufferForWriting - compression error in PrepareBuffer.";

std::unique_ptr<TStream> CreateStream(TSingleFileSystem& FileSystem, const TContainerPath& Path,
                                      uint8_t Method, const AnsiString& Password) {
  if (Method == 0)
    return std::make_unique<TSFSUserFileStream>(&FileSystem, Path.Engine(), ModeCreate, Password);
  return std::make_unique<TSFSFileStream>(&FileSystem, Path.Engine(), ModeCreate, Password,
                                          AnsiString(), AnsiString(), Method);
}

// The new file a store writes under a temporary name, in whole blocks of its
// method. When the PPM coder fails a block, the file moves once to the
// fallback method: the blocks written so far are read back into a new
// temporary file, which takes the place (and the name in Path) of the first,
// and the block that failed goes on there.
class TNewFile {
 public:
  TNewFile(TSingleFileSystem& FileSystem, int32_t Parent, TContainerPath& Path, uint8_t Method,
           const AnsiString& Password, const std::string& Where)
      : FFileSystem(FileSystem),
        FParent(Parent),
        FPath(Path),
        FMethod(Method),
        FBlock(static_cast<size_t>(StreamBlockSize(Method))),
        FPassword(Password),
        FWhere(Where),
        FStream(CreateStream(FileSystem, Path, Method, Password)) {}

  bool FellBack() const { return FFellBack; }

  void Write(const uint8_t* Data, size_t Size) {
    FPending.insert(FPending.end(), Data, Data + Size);
    WriteBlocks(false);
  }
  // Writes the last part block and closes the stream.
  void Close() {
    WriteBlocks(true);
    FStream.reset();
  }

 private:
  // Writes every whole pending block (with Final the part block too).
  void WriteBlocks(bool Final) {
    size_t done = 0;
    try {
      while (FPending.size() - done >= FBlock || (Final && done < FPending.size())) {
        const size_t n = std::min(FBlock, FPending.size() - done);
        FFileSystem.LastError = 0;
        const int32_t written = FStream->Write(FPending.data() + done, static_cast<int32_t>(n));
        if (written != static_cast<int32_t>(n) || FFileSystem.LastError != 0)
          throw ESfsError(FWhere + ": write failed: " + WriteFailure(FFileSystem));
        done += n;
      }
    } catch (const zk::Exception& e) {
      if (!IsPPMMethod(FMethod) || e.Message != CompressionFailed) throw;
      // The stream compresses a block before it writes it: the blocks before
      // this one are whole.
      FPending.erase(FPending.begin(), FPending.begin() + static_cast<ptrdiff_t>(done));
      MoveToFallback();
      WriteBlocks(Final);
      return;
    }
    FPending.erase(FPending.begin(), FPending.begin() + static_cast<ptrdiff_t>(done));
  }

  void MoveToFallback() {
    std::vector<uint8_t> unwritten;
    unwritten.swap(FPending);
    FStream.reset();
    const TContainerPath path = FPath.Parent().Child(UniqueName(FFileSystem, FParent, ".sfs-put-"));
    FMethod = FallbackMethod;
    FBlock = static_cast<size_t>(StreamBlockSize(FallbackMethod));
    try {
      FStream = CreateStream(FFileSystem, path, FallbackMethod, FPassword);
      TSFSFileStream written(&FFileSystem, FPath.Engine(), ModeReadOnly, FPassword);
      CopyOut(
          FFileSystem, written, FWhere,
          [this](const void* Data, size_t Size) { Write(static_cast<const uint8_t*>(Data), Size); },
          nullptr);
    } catch (...) {
      FStream.reset();
      RemoveQuietly(FFileSystem, path);
      throw;
    }
    if (!FFileSystem.DeleteFile(FPath.Engine())) {
      const int32_t code = FFileSystem.LastError;
      FStream.reset();
      RemoveQuietly(FFileSystem, path);
      throw ESfsError(FWhere + ": the PPM-coded part cannot be removed (" + ErrorCodeText(code) +
                      ")");
    }
    FPath = path;
    FFellBack = true;
    FPending.insert(FPending.end(), unwritten.begin(), unwritten.end());
  }

  TSingleFileSystem& FFileSystem;
  int32_t FParent;
  TContainerPath& FPath;
  uint8_t FMethod;
  size_t FBlock;
  const AnsiString& FPassword;
  const std::string& FWhere;
  std::unique_ptr<TStream> FStream;
  std::vector<uint8_t> FPending;  // bytes not written yet
  bool FFellBack = false;
};

}  // namespace

void StoreFile(TSingleFileSystem& FileSystem, const TContainerPath& Target, THostReader& Source,
               int64_t WriteTime, const TStoreOptions& Options, const TByteCounter& Counter) {
  const std::string where = Target.Display();
  const int32_t parent = FindItem(FileSystem, Target.Parent());
  if (parent == NoItem || !IsFolder(FileSystem, parent))
    throw ESfsError(Target.Parent().Display() + ": no such folder");
  const int32_t existing = FindChildItem(FileSystem, parent, Target.Name());
  if (existing >= 0 && IsFolder(FileSystem, existing)) throw ESfsError(where + ": is a folder");

  uint8_t method = Options.HasMethod ? Options.Method : FileSystem.GetCompression();
  if (method > 9) {
    throw ESfsError(where + ": the container's default compression method " +
                    std::to_string(method) + " is unknown; give --compression");
  }
  // The first bytes decide whether an uncompressed file would read back as
  // a compressed stream.
  uint8_t head[4];
  const size_t headSize = Source.Read(head, sizeof head);
  if (method == 0 && headSize == sizeof head && std::memcmp(head, StreamSignature, 4) == 0) {
    method = 1;
    ReportError(where +
                ": the content starts with the compressed-stream signature; stored with method 1 "
                "(zlib, fast) so that it reads back unchanged");
  }
  const size_t piece = static_cast<size_t>(StreamBlockSize(method));
  std::vector<uint8_t> buffer(std::max(piece, sizeof head));
  std::memcpy(buffer.data(), head, headSize);

  // The name moves to another temporary file when the PPM coder fails.
  TContainerPath temporary = Target.Parent().Child(UniqueName(FileSystem, parent, ".sfs-put-"));
  int64_t total = 0;
  bool fellBack = false;
  try {
    TNewFile file(FileSystem, parent, temporary, method, Options.FilePassword, where);
    size_t filled = headSize;
    bool atEnd = headSize < sizeof head;
    while (true) {
      if (!atEnd) {
        const size_t got = Source.Read(buffer.data() + filled, piece - filled);
        filled += got;
        atEnd = filled < piece;
      }
      if (filled == 0) break;
      file.Write(buffer.data(), filled);
      total += static_cast<int64_t>(filled);
      if (Counter) Counter(static_cast<int64_t>(filled));
      filled = 0;
      if (atEnd) break;
    }
    file.Close();
    fellBack = file.FellBack();
    const int32_t stored = FindChildItem(FileSystem, parent, temporary.Name());
    if (stored < 0) throw ESfsError(where + ": the new file vanished");
    if (method == 0 && ItemFacts(FileSystem, stored).Size != total)
      throw ESfsError(where + ": write failed: " + WriteFailure(FileSystem));
    if (WriteTime > 0) SetItemWriteTime(FileSystem, stored, WriteTime);
  } catch (const zk::Exception& e) {
    const int32_t code = FileSystem.LastError;
    RemoveQuietly(FileSystem, temporary);
    throw ESfsError(where + ": " + ToDisplay(e.Message) +
                    (code != 0 ? " (" + ErrorCodeText(code) + ")" : std::string()));
  } catch (...) {
    RemoveQuietly(FileSystem, temporary);
    throw;
  }

  // Put the complete file in place: the old file's record takes the new
  // content in one write, so that the name always shows the old or the new
  // content whole; the old content's pages are freed afterwards.
  if (existing >= 0) {
    bool replaced = false;
    std::string failure;
    try {
      replaced = FileSystem.ReplaceItem(temporary.Engine(), Target.Engine());
      if (!replaced) failure = ErrorCodeText(FileSystem.LastError);
    } catch (const zk::Exception& e) {
      failure = ToDisplay(e.Message);
    }
    if (!replaced) {
      RemoveQuietly(FileSystem, temporary);
      throw ESfsError(where + ": the old file cannot be replaced (" + failure + ")");
    }
  } else if (!FileSystem.RenameItem(temporary.Engine(), Target.Engine())) {
    const int32_t code = FileSystem.LastError;
    RemoveQuietly(FileSystem, temporary);
    throw ESfsError(where + ": the new file cannot take its name (" + ErrorCodeText(code) + ")");
  }
  if (fellBack) {
    ReportError(where + ": the PPM coder ran out of model memory; stored with method " +
                std::to_string(FallbackMethod) + " (zlib) instead");
  }
}

AnsiString FilePasswordFor(TSingleFileSystem& FileSystem, int32_t ItemNo, bool HasGiven,
                           const AnsiString& Given) {
  if (!ItemFacts(FileSystem, ItemNo).HasPassword) return Given;
  const AnsiString path = ItemPath(FileSystem, ItemNo);
  if (CheckItemPassword(FileSystem, ItemNo, Given)) return Given;
  // Without a password on the line the container asks on the terminal.
  if (!HasGiven && CanPrompt()) return Given;
  throw ESfsError(DisplayEnginePath(path) +
                  (HasGiven
                       ? ": the file password is wrong"
                       : ": the file has a password of its own; give it with --file-password"));
}

std::unique_ptr<TStream> OpenForReading(TSingleFileSystem& FileSystem, int32_t ItemNo,
                                        const AnsiString& Password, bool Raw) {
  const AnsiString path = ItemPath(FileSystem, ItemNo);
  if (Raw) return std::make_unique<TSFSUserFileStream>(&FileSystem, path, ModeReadOnly, Password);
  return std::make_unique<TSFSFileStream>(&FileSystem, path, ModeReadOnly, Password);
}

void CopyOut(TSingleFileSystem& FileSystem, TStream& Stream, const std::string& Where,
             const std::function<void(const void*, size_t)>& Sink, const TByteCounter& Counter) {
  int32_t code = 0;
  const std::string failure = CopyStreamOut(FileSystem, Stream, Sink, Counter, code);
  if (!failure.empty()) throw ESfsError(Where + ": " + failure);
}

TFileFacts ProbeFile(TSingleFileSystem& FileSystem, int32_t ItemNo) {
  TFileFacts facts;
  if (ItemFacts(FileSystem, ItemNo).HasPassword) return facts;
  try {
    auto stream = OpenForReading(FileSystem, ItemNo, AnsiString(), false);
    auto& file = static_cast<TSFSFileStream&>(*stream);
    facts.Size = file.Seek(0, 2);
    facts.Method = file.Stream().Method();
    facts.Known = true;
  } catch (const std::exception&) {
    facts.Known = false;
  }
  return facts;
}

}  // namespace zk::sfs
