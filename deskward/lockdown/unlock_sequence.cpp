// The unlock passes: take back what the lock of an earlier start left on disk,
// so that every login begins from an unlocked machine.  The first, short pass
// lifts only the protection list; the full pass undoes the rest.  They read no
// account data: they undo whatever they find.
//
// The full pass follows the design's steps 3 to 13, with these departures:
// - 3a (added): a rewrite of PROGMAN.INI or WIN.INI that the lock or an
//   earlier unlock began and a power cut stopped is finished before either
//   file is read (ini_rewrite.h).
// - Step 4, noting whether winoldap.mod exists before the first pair comes
//   back, is gone: a power cut between the two renames of a lock or an
//   unlock leaves no module of that name, and the pair must still come back
//   (see steps 5 and 6).
// - Steps 7, 11 and 12 move every line of a key, not only the first
//   (moved_keys.h); 7a and 12a (added) clear what a cut left of the kept
//   later lines.
// - Step 8 gives each of Program Manager's keys that a lock changed what it
//   held before, instead of deleting it, so an administrator's own
//   restrictions outlast every lock; the tool keys are deleted, as the
//   design has it (restriction_keys.h).
// - Step 9 keeps WIN.LCK unless the copy back succeeded; 9a (added) deletes
//   a backup that a cut stopped before it was whole.
// - Steps 11 and 12 make a read-only WIN.INI (the owner's choice) writable
//   for their moves and read-only again after them.
#include "ini_rewrite.h"
#include "lockdown.h"
#include "moved_keys.h"
#include "profile_keys.h"

// The batch files of step 3, in the order they go: the Windows directory's,
// then those in the root of drive C (a path as it is).
#define BATCH_PATH_AS_IS 0
static const FILEROW BatchFiles[] = {
    {"win.bat", DIR_WINDOWS},
    {"winstart.bat", DIR_WINDOWS},
    {"c:\\win.bat", BATCH_PATH_AS_IS},
    {"c:\\winstart.bat", BATCH_PATH_AS_IS},
};

// A file that cannot be deleted (a read-only one) stays, and the next goes.
void DeleteBatchFiles(void) {
    OFSTRUCT openInfo;
    for (const FILEROW& row : BatchFiles) {
        LPCSTR path = row.DirKind == DIR_WINDOWS ? WindowsPath(row.Name) : row.Name;
        if (OpenFile(path, &openInfo, OF_EXIST) != HFILE_ERROR)
            OpenFile(path, &openInfo, OF_DELETE);
    }
}

// Steps 5 and 6, one pair: the blocker module gets its own name back, then
// the Windows module returns.  A genuine module set aside comes back whether
// or not its module name is taken: with the name missing the first rename
// fails and the second one brings the Windows module back; the blocker then
// still stands under its own name.
static void SwapOutBlocker(const MODULEPAIR* pair) {
    if (!IsGenuineModule(pair->SetAside)) return;
    RenameInSystemDir(pair->Module, pair->Blocker);
    RenameInSystemDir(pair->SetAside, pair->Module);
    if (IsGenuineModule(pair->SetAside)) {
        DebugTraceNamed("Not unlocked: DOS module still set aside: ", pair->SetAside);
    }
}

// Step 7: every key parked in PROGMAN.INI [OrvaneWard] goes back to [Groups],
// spelled as it is parked, with every line it had; 7a: the kept lines of no
// parked key go.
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

        // 3a. A stopped rewrite of the system's own, finished.
        FinishIniRewrite(PROGMAN_FILE);
        FinishIniRewrite(WIN_INI_FILE);

        // 5 and 6. The modules back, the second pair first.
        SwapOutBlocker(&ModulePairs[1]);
        SwapOutBlocker(&ModulePairs[0]);

        // 7 and 7a. Program groups back.
        ReturnProgramGroups();

        // 8. Program Manager's keys get what they had before the lock; the
        // tool keys go.
        ReturnRestrictions();

        // 9. WIN.INI from its backup; 9a. a backup that a power cut stopped
        // before it was whole never took the backup's name: it goes.
        if (!RestoreWinIni() && SafeguardOn() && FileExistsInWindowsDir(BACKUP_FILE)) {
            DebugTraceNamed("Not unlocked: WIN.INI not restored, kept: ", BACKUP_FILE);
        }
        ClearBackupLeftover();

        // 10. The copy went round the profile functions.
        WriteProfileString(NULL, NULL, NULL);

        // 11, 12 and 12a. load= and run= back, into a WIN.INI made writable
        // for it when the owner made it read-only.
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
