// The password dialog of the Win32 password query, on its own for the
// programs without a console (and for tests, which have one): a modal dialog
// built in memory with Caption as its title, Prompt above a masked edit, OK
// and Cancel, centred on the screen.
#pragma once

#include "platform/rtl/AnsiString.h"

namespace zk::os {

// True with the text in Password (GBK) when OK was chosen; false, Password
// unchanged, on Cancel, on closing, when GBK cannot hold the text or when the
// dialog cannot be shown.
bool QueryPasswordDialog(const AnsiString& Caption, const AnsiString& Prompt, AnsiString& Password);

}  // namespace zk::os
