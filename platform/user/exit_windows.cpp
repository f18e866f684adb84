// Ending Windows: every application is asked, and one that refuses keeps
// Windows running; otherwise the start ends here.
#include "platform/core/session.h"
#include "platform/machine/machine.h"

BOOL WINAPI ExitWindows(DWORD returnCode, UINT /*reserved*/) {
    if (platform::Session::current().machine().settings().refuseExit != 0) return FALSE;
    throw platform::WindowsEnded{LOWORD(returnCode) == EW_RESTARTWINDOWS};
}
