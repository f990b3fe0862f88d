/*
 * Builds the file stream's open or create error text and raises EFCreateError or EFOpenError with
 * it.
 */
#include "platform/rtl/FileStream.h"

namespace zk {

void RaiseFileStreamError(bool Create, const AnsiString& FileName, const AnsiString& Reason) {
  const AnsiString text =
      (Create ? "Cannot create file " : "Cannot open file ") + QuoteText(FileName) + ". " + Reason;
  if (Create) throw EFCreateError(text);
  throw EFOpenError(text);
}

}  // namespace zk
