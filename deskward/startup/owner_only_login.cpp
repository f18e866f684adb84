// The start of a restricted login whose lock could not be made whole (a disk
// too full for the INI rewrites, a blocker module missing ...).  The
// restricted account gets no desktop: neither one half locked nor a DOS
// prompt, which is what ending Windows leaves on a real machine.  The
// password dialog comes back and takes only an unrestricted account's
// password, so the owner can still log in and mend the machine; the lock
// pieces that did stand are taken back for the owner first.
#include "deskward.h"

// A dialog that cannot be shown is tried again after a restart request that
// an application refused, this many times in all.
#define OWNER_DIALOG_ATTEMPTS 3

BOOL GiveDesktopToOwnerOnly(HINSTANCE hInstance) {
    DebugTrace("Lock not whole: no desktop for a restricted account, owner only");
    OwnerOnly = 1;
    for (int attempt = 1; attempt <= OWNER_DIALOG_ATTEMPTS; ++attempt) {
        int result = DialogBox(hInstance, "PASSWORD", 0, PASSWORDPROC);
        if (result == IDC_CONTINUE || result == IDC_EXITWINDOWS) {
            OwnerOnly = 0;
            // The owner's desktop is an unlocked one, as after any owner's login.
            UnlockDesktop(1);
            SetErrorMode(SEM_FAILCRITICALERRORS);
            ProtectProgramFiles();
            SetErrorMode(0);
            UnlockDesktop(2);
            if (result == IDC_EXITWINDOWS) {
                DebugTrace("Close");
                ExitWindows(0, 0);
            }
            return TRUE;
        }
        // Nobody can log in without the dialog: Windows starts again rather
        // than hand over a desktop.
        ExitWindows(EW_RESTARTWINDOWS, 0);
    }
    OwnerOnly = 0;
    DebugTrace("Lock not whole and no password dialog: the desktop is not handed over");
    return FALSE;
}
