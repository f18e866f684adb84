// The lock pass: applies the restrictions of the account that has just logged
// in.  Everything it changes is on disk (INI keys, WIN.LCK, the modules of the
// system directory, file attributes) and stays until the next start's unlock
// pass takes it back.
#include <cstring>

#include "ascii_text.h"
#include "lockdown.h"
#include "moved_keys.h"
#include "profile_keys.h"

// Whether every piece of this lock pass stood once it was done.
static BOOL LockWhole = TRUE;

void NoteNotApplied(LPCSTR text, LPCSTR name) {
    DebugTraceNamed(text, name);
    LockWhole = FALSE;
}

// Step 3: hides the groups the account may not see by moving their keys, with
// every line of them, from [Groups] to [OrvaneWard], and starts the Startup
// group's programs when the group went only because of its GroupHidden byte.
static void HideProgramGroups(LPUSERRECORD record) {
    PROFILETEXT keys;
    BOOL runStartup = FALSE;

    // The list is read once, before the walk, so the deletions below do not
    // disturb it.
    if (!ReadProfileText(GROUPS_SECTION, NULL, "", PROGMAN_FILE, &keys)) {
        NoteNotApplied("Not applied: program groups not read: ", PROGMAN_FILE);
    }
    for (LPSTR key = NextKey(&keys, NULL); key != NULL; key = NextKey(&keys, key)) {
        // A name listed twice was handled with its first listing.
        if (SeenBefore(&keys, key)) continue;
        int number = GroupNumber(key);
        PROFILETEXT value;
        BOOL read = ReadProfileText(GROUPS_SECTION, key, "", PROGMAN_FILE, &value);
        BOOL startup = read && IsStartupGroupFile(value.Text);
        ReleaseProfileText(&value);
        UpperCaseText(key);

        int hiding = GroupHiding(record, number, startup);
        if (hiding == GROUP_SHOWN) continue;

        // Only a group that is really gone from Program Manager has its
        // programs started here: one still listed there is started by Program
        // Manager, and must not run twice.
        if (read && ParkKey(PROGMAN_FILE, GROUPS_SECTION, key, key, FALSE)) {
            if (hiding == GROUP_HIDDEN_STARTED_BY_LOCK) runStartup = TRUE;
        } else {
            NoteNotApplied("Not applied: program group still shown: ", key);
        }
    }
    ReleaseProfileText(&keys);
    if (runStartup) RunStartupGroup();
}

// Steps 7 and 8: moves a [windows] line of WIN.INI, every line of it, aside
// into [OrvaneWard]; where its lines cannot all move whole, its first value
// alone, the line left empty in front of the others.
static void ParkWinIniKey(LPCSTR key) {
    if (!ParkKey(WIN_INI_FILE, WINDOWS_SECTION, key, key, TRUE)) {
        NoteNotApplied("Not applied: still in WIN.INI [windows]: ", key);
    }
}

// The lock's keys of [Restrictions], each set only once its former state is
// recorded.
static void Restrict(LPCSTR key, LPCSTR value) {
    if (!SetRestriction(key, value)) {
        NoteNotApplied("Not applied: [Restrictions] key not set: ", key);
    }
}

// Puts a blocker module in the place of a Windows module, which is set aside
// under its .lck name.
static void SwapInBlocker(const MODULEPAIR* pair) {
    OFSTRUCT openInfo;
    if (SystemFileExists(pair->SetAside))
        OpenFile(SystemPath(pair->SetAside), &openInfo, OF_DELETE);
    RenameInSystemDir(pair->Module, pair->SetAside);
    RenameInSystemDir(pair->Blocker, pair->Module);
}

BOOL LockDesktop(void) {
    LPUSERRECORD record = CurrentRecord();
    LockWhole = TRUE;
    OFSTRUCT openInfo;
    char winIniPath[PATH_SIZE];
    BOOL haveWinIni = GetWinIniPath(winIniPath);

    // 1. Prepare.
    SetCursor(LoadCursor(0, IDC_WAIT));
    SetErrorMode(SEM_FAILCRITICALERRORS);
    DebugTrace("Locking");

    // 2. WIN.INI backup.  Without a WIN.INI path there is nothing to back up
    // or restore, and no backup whose attributes to set.
    if (SafeguardOn() && haveWinIni) {
        // A backup left over that is no WIN.INI goes aside, and a new one is made.
        if (FileExistsInWindowsDir(BACKUP_FILE) && !BackupIsWinIni() && !SetBadBackupAside()) {
            NoteNotApplied("Not applied: WIN.LCK is no WIN.INI and stays: ", BACKUP_FILE);
        } else if (OpenFile(WindowsPath(BACKUP_FILE), &openInfo, OF_EXIST) != HFILE_ERROR) {
            // Left over from an earlier lock: WIN.INI goes back to it first,
            // and the backup stays as it is.
            WORD attributes = LiftAttributes(winIniPath);
            SetProtectAttributes(WindowsPath(BACKUP_FILE), 0);
            CopyTextFile(WindowsPath(BACKUP_FILE), winIniPath);
            SetProtectAttributes(WindowsPath(BACKUP_FILE), PROTECT_FILE);
            PutBackAttributes(winIniPath, attributes);
        } else if (!MakeWinIniBackup(winIniPath)) {
            NoteNotApplied("Not applied: WIN.INI not backed up in ", BACKUP_FILE);
        }
    }

    // 3. Hide program groups.
    HideProgramGroups(record);

    // 4. Program Manager's own restrictions, whatever the level.
    for (const RESTRICTIONKEY& key : ProgramManagerKeys) Restrict(key.Key, key.LockValue);

    // 5. The product's tool restrictions, as the level and the flags ask.
    for (int tool = 0; tool < TOOL_KEY_COUNT; ++tool) {
        if (AccountAsksForTool(record, tool)) Restrict(ToolKeys[tool], TOOL_KEY_VALUE);
    }

    // 6. The copies of step 2 went round the profile functions.
    WriteProfileString(NULL, NULL, NULL);

    // 7 and 8. load= and run= aside.  A read-only WIN.INI (the owner's
    // choice) is made writable for the moves and read-only again after them.
    if (AccountMovesLoad(record) || AccountMovesRun(record)) {
        WORD attributes = haveWinIni ? LiftAttributes(winIniPath) : NO_ATTRIBUTES;
        if (AccountMovesLoad(record)) ParkWinIniKey("load");
        if (AccountMovesRun(record)) ParkWinIniKey("run");
        if (haveWinIni) PutBackAttributes(winIniPath, attributes);
    }

    // 9. Block DOS applications.
    const MODULEPAIR* first = &ModulePairs[0];
    const MODULEPAIR* second = &ModulePairs[1];
    BOOL winoldapFound = SystemFileExists(first->Module);
    if (AccountBlocksDos(record)) {
        if (winoldapFound && SystemFileExists(first->Blocker) && IsGenuineModule(first->Module)) {
            SwapInBlocker(first);
        }
        if (SystemFileExists(second->Blocker) && IsGenuineModule(second->Module)) {
            SwapInBlocker(second);
        }
        // A genuine module still in place runs DOS applications: the swap
        // failed, or its blocker is missing.
        for (const MODULEPAIR& pair : ModulePairs) {
            if (IsGenuineModule(pair.Module)) {
                NoteNotApplied("Not applied: DOS applications not blocked: ", pair.Module);
            }
        }
    }

    // 10. The protection list.
    if (AccountAppliesProtectionList(record)) ApplyProtectionList(1);

    // 11. Done.
    SetErrorMode(0);
    SetCursor(LoadCursor(0, IDC_ARROW));
    return LockWhole;
}
