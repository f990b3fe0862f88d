/*
 * Reads a container file's stream from its start in pieces sized to one compression block, handing
 * each piece to Sink and its length to Progress. A failed read is detected through the container's
 * LastError, which is cleared before every piece, and a stream that ends early is reported with
 * both byte counts.
 */
#include "container/api/StreamCopy.h"

#include <algorithm>
#include <vector>

#include "container/api/AdvancedFileStream.h"
#include "container/api/ContainerCheck.h"
#include "container/api/FileStream.h"
#include "container/api/SingleFileSystem.h"

namespace zk {

int32_t ReadPieceSize(const TStream& Stream) {
  constexpr int32_t Default = 1 << 20;
  const auto* file = dynamic_cast<const TSFSFileStream*>(&Stream);
  // Streams that are not container file streams, or are stored uncompressed, read in 1 MiB pieces;
  // so does a block size below 4096 or above MaxStreamBlockSize.
  if (file == nullptr || file->Stream().Method() == 0) return Default;
  const uint32_t block = file->Stream().Header().BlockSize;
  if (block < 4096 || block > MaxStreamBlockSize) return Default;
  return static_cast<int32_t>(block);
}

std::string CopyStreamOut(TSingleFileSystem& FileSystem, TStream& Stream,
                          const std::function<void(const void*, size_t)>& Sink,
                          const std::function<void(int64_t)>& Progress, int32_t& Code) {
  // Seeking to the end gives the size, and the stream is rewound before reading.
  const int64_t size = Stream.Seek(0, 2);
  Stream.Seek(0, 0);
  const int32_t piece = ReadPieceSize(Stream);
  std::vector<uint8_t> buffer(static_cast<size_t>(piece));
  int64_t total = 0;
  while (total < size) {
    FileSystem.LastError = 0;
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(piece, size - total));
    const int32_t got = Stream.Read(buffer.data(), want);
    if (FileSystem.LastError != 0) {
      Code = FileSystem.LastError;
      return "read failed: " + ContainerErrorText(Code);
    }
    // A read that yields nothing without an error ends the loop, and the size check below then
    // reports the shortfall.
    if (got <= 0) break;
    if (Sink) Sink(buffer.data(), static_cast<size_t>(got));
    total += got;
    if (Progress) Progress(got);
  }
  if (total != size)
    return "read failed after " + std::to_string(total) + " of " + std::to_string(size) + " bytes";
  return {};
}

}  // namespace zk
