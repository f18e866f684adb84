// The library's initialisation routine: the whole start of the desktop lock,
// from taking back the last lock to handing the desktop to the user, in one
// pass.  Also the exit procedure, which has nothing to do.
#include "ctl3d.h"
#include "deskward.h"

extern "C" int WINAPI LibMain(HINSTANCE hInstance, WORD wDataSeg, WORD cbHeapSize,
                              LPSTR lpCmdLine) {
    (void)wDataSeg;
    (void)cbHeapSize;
    (void)lpCmdLine;

    // The accounts' memory; without it there is nothing to do.
    if (!AllocUserTable()) return 0;

    // The accounts.
    LoadUserFile();

    // The font of the password label.
    LOGFONT iconTitleFont = {};
    SystemParametersInfo(SPI_GETICONTITLELOGFONT, sizeof(LOGFONT), &iconTitleFont, 0);
    DialogFont = CreateFontIndirect(&iconTitleFont);

    // The three-dimensional look for the dialogs of this load.
    Ctl3dRegister(hInstance);
    Ctl3dAutoSubclass(hInstance);

    // The first unlock pass: lift what the protection list set at the last lock.
    UnlockDesktop(1);

    // Protect the product's own files, without asking the user on errors.
    SetErrorMode(SEM_FAILCRITICALERRORS);
    ProtectProgramFiles();
    SetErrorMode(0);

    // The bubble help, for the time of the password dialog.
    StartBubbleHelp();

    // The WIN.INI check: a WIN.INI without keys in [windows] is damaged.  Restart only when it
    // was really put back: a WIN.INI that nothing can restore would otherwise
    // make every start restart.
    char windowsKeys[5];
    if (GetProfileString("windows", NULL, "", windowsKeys, 5) == 0) {
        if (RestoreWinIni()) ExitWindows(EW_RESTARTWINDOWS, 0);
    }

    // The password dialog.
    int dialogResult = DialogBox(hInstance, "PASSWORD", 0, PASSWORDPROC);
    if (dialogResult != IDC_CONTINUE && dialogResult != IDC_EXITWINDOWS) {
        // The dialog could not be shown (-1), or something other than its
        // own buttons ended it: nobody logged in.  Lock with the strictest
        // restrictions (see CurrentRecord), never with the rights of slot 0.
        CurrentUser = NO_USER;
    }

    // The full unlock pass: undo the rest of the last lock.  The disk room
    // kept for the passes is theirs from here on.
    SpendLockReserve();
    UnlockDesktop(2);

    // The bubble help goes, if Continue did not already close it.
    StopBubbleHelp();

    // Leave Windows, or lock the desktop for a restricted account.  A lock
    // that could not be made whole gives the desktop to nobody but the owner.
    BOOL handOver = TRUE;
    if (dialogResult == IDC_EXITWINDOWS) {
        DebugTrace("Close");
        ExitWindows(0, 0);
    } else if (CurrentRecord()->Level != LEVEL_UNRESTRICTED && !LockDesktop()) {
        handOver = GiveDesktopToOwnerOnly(hInstance);
    }

    // The room for the next start's passes, where the disk has it.
    MakeLockReserve();

    // Release what this start made: the cursor, the look, the font, the accounts.
    SetCursor(LoadCursor(0, IDC_ARROW));
    Ctl3dUnregister(hInstance);
    DeleteObject(DialogFont);
    FreeUserTable();

    // Without a login the desktop is not handed over: the load fails, and
    // the product's shell does not start.
    if (!handOver) return 0;

    // The product's shell takes over the desktop.
    StartShell();

    // Loaded.
    return 1;
}

extern "C" int WINAPI WEP(int exitType) {
    (void)exitType;
    return 1;
}
