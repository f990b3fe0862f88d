// Reading a whole file of a container through its stream, in the pieces its
// blocks suggest: the one loop that `sfs cat`/`get` and the container check
// share. Owns nothing; the stream and the container belong to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/rtl/Stream.h"

namespace zk {

class TSingleFileSystem;

// A good piece size for reading Stream: one block of a compressed file
// stream, else 1 MiB.
int32_t ReadPieceSize(const TStream& Stream);

// Reads Stream from its start to its size, handing every piece to Sink (when
// given) and its length to Progress (when given). Returns "" when every byte
// came; otherwise what went wrong ("read failed: <error>" with the
// container's LastError in Code, or "read failed after N of M bytes").
std::string CopyStreamOut(TSingleFileSystem& FileSystem, TStream& Stream,
                          const std::function<void(const void*, size_t)>& Sink,
                          const std::function<void(int64_t)>& Progress, int32_t& Code);

}  // namespace zk
