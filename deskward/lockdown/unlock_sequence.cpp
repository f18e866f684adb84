// The unlock passes: take back what the lock of an earlier start left on disk,
// so that every login begins from an unlocked machine.  The first, short pass
// lifts only the protection list; the full pass undoes the rest.  They read no
// account data: they undo whatever they find.
#include <cstring>

#include "ini_rewrite.h"
#include "lockdown.h"
#include "moved_keys.h"
#include "profile_keys.h"

void DeleteBatchFiles(void) {
    OFSTRUCT openInfo;
    LPCSTR path = WindowsPath("win.bat");
    if (OpenFile(path, &openInfo, OF_EXIST) != HFILE_ERROR) OpenFile(path, &openInfo, OF_DELETE);
    path = WindowsPath("winstart.bat");
    if (OpenFile(path, &openInfo, OF_EXIST) != HFILE_ERROR) OpenFile(path, &openInfo, OF_DELETE);
    path = "c:\\win.bat";
    if (OpenFile(path, &openInfo, OF_EXIST) != HFILE_ERROR) OpenFile(path, &openInfo, OF_DELETE);
    path = "c:\\winstart.bat";
    if (OpenFile(path, &openInfo, OF_EXIST) != HFILE_ERROR) OpenFile(path, &openInfo, OF_DELETE);
}

// The blocker module gets its own name back, then the Windows module returns.
static void SwapOutBlocker(const MODULEPAIR* pair) {
    RenameInSystemDir(pair->Module, pair->Blocker);
    RenameInSystemDir(pair->SetAside, pair->Module);
}

// Step 7: every key parked in PROGMAN.INI [OrvaneWard] goes back to [Groups],
// spelled as it is parked, with every line it had.
static void ReturnProgramGroups(void) {
    PROFILETEXT keys;
    if (!ReadProfileText(PARKING_SECTION, NULL, "", PROGMAN_FILE, &keys)) {
        DebugTraceNamed("Not unlocked: parked program groups not read: ", PROGMAN_FILE);
    }
    for (LPSTR key = NextKey(&keys, NULL); key != NULL; key = NextKey(&keys, key)) {
        if (SeenBefore(&keys, key)) continue;
        // The key leaves [OrvaneWard] only once it stands in [Groups] again.
        if (!ReturnParkedKey(PROGMAN_FILE, GROUPS_SECTION, key, FALSE)) {
            DebugTraceNamed("Not unlocked: program group still parked: ", key);
        }
    }
    ReleaseProfileText(&keys);
    ClearOrphanLaterLines(PROGMAN_FILE);
}

// Steps 11 and 12: a WIN.INI line parked in [OrvaneWard] goes back to
// [windows].  It is written back first and the parked copy deleted only once
// that write succeeded, so a power cut or a failing write between the two
// never loses it: at worst it stands in both sections, where only [windows]
// is read, and the next unlock finishes the move.
static void ReturnWinIniKey(LPCSTR key) {
    if (!ReturnParkedKey(WIN_INI_FILE, WINDOWS_SECTION, key, TRUE)) {
        DebugTraceNamed("Not unlocked: still parked in WIN.INI: ", key);
    }
}

void UnlockDesktop(WORD mode) {
    // 1. Prepare.
    SetCursor(LoadCursor(0, IDC_WAIT));
    SetErrorMode(SEM_FAILCRITICALERRORS);
    DebugTrace("Unlocking....");

    if (mode == 1) {
        // 2. The first pass lifts the protection list only.
        ApplyProtectionList(0);
    } else {
        // 3. Batch files.
        DeleteBatchFiles();

        // A rewrite of PROGMAN.INI or WIN.INI that a power cut stopped is
        // finished before either is read.
        FinishIniRewrite(PROGMAN_FILE);
        FinishIniRewrite(WIN_INI_FILE);

        // 5 and 6. The modules back, the second pair first.  A genuine
        // module set aside comes back whether or not its module name is taken:
        // a power cut between the two renames of the lock (or of an earlier
        // unlock) leaves no module of that name, and the pair must still come
        // back.  With the name missing the first rename fails and the second
        // one brings the Windows module back; the blocker then still stands
        // under its own name.
        for (int pair = 1; pair >= 0; --pair) {
            if (!IsGenuineModule(ModulePairs[pair].SetAside)) continue;
            SwapOutBlocker(&ModulePairs[pair]);
            if (IsGenuineModule(ModulePairs[pair].SetAside)) {
                DebugTraceNamed("Not unlocked: DOS module still set aside: ",
                                ModulePairs[pair].SetAside);
            }
        }

        // 7. Program groups back.
        ReturnProgramGroups();

        // 8. The restriction keys the lock changed get what they had before.
        ReturnRestrictions();

        // 9. WIN.INI from its backup.  A backup that a power cut stopped
        // before it was whole never took the backup's name: it goes.
        if (!RestoreWinIni() && SafeguardOn() && FileExistsInWindowsDir(BACKUP_FILE)) {
            DebugTraceNamed("Not unlocked: WIN.INI not restored, kept: ", BACKUP_FILE);
        }
        ClearBackupLeftover();

        // 10. The copy went round the profile functions.
        WriteProfileString(NULL, NULL, NULL);

        // 11 and 12. load= and run= back, into a WIN.INI made writable for it
        // when the owner made it read-only.
        char winIniPath[PATH_SIZE];
        BOOL haveWinIni = GetWinIniPath(winIniPath);
        WORD attributes = haveWinIni ? LiftAttributes(winIniPath) : NO_ATTRIBUTES;
        ReturnWinIniKey("load");
        ReturnWinIniKey("run");
        ClearOrphanLaterLines(WIN_INI_FILE);
        if (haveWinIni) PutBackAttributes(winIniPath, attributes);
    }

    // 13. Done.
    SetErrorMode(0);
    SetCursor(LoadCursor(0, IDC_ARROW));
}
