// Salvage of a container header whose check value fails while the part header
// and the pages are sound (typically a header write cut off by a power loss
// between its two disk sectors). The fields fixed at creation are kept once
// the store agrees with them; the counts that change in place are worked out
// again from the store; the rebuilt header is written back only when all of
// that holds. Used by the repair entry of the container object; no other
// open accepts a header that fails its check.
#pragma once

#include "platform/rtl/AnsiString.h"

namespace zk {

// Rebuilds the header of the container file FileName when its magic is right
// but its check value is not. Password opens the password block of an
// encrypted container; an empty one tries the built-in document passwords.
// True when a rebuilt header was written; Report then gets one line per
// header field that was rebuilt. False, with the file and Report untouched,
// when the header passes its check or cannot be salvaged.
bool SalvageContainerHeader(const AnsiString& FileName, const AnsiString& Password,
                            AnsiString& Report);

}  // namespace zk
