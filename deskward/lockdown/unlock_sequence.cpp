// The unlock passes: take back what the lock of an earlier start left on disk,
// so that every login begins from an unlocked machine.  The first, short pass
// lifts only the protection list; the full pass undoes the rest.  They read no
// account data: they undo whatever they find.
#include <cstring>

#include "ascii_text.h"
#include "lockdown.h"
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
// spelled as it is parked.
static void ReturnProgramGroups(void) {
    char keyList[KEY_LIST_SIZE];
    char value[VALUE_SIZE];
    // Which keys of the list went back, by the offset of their first character.
    BYTE returned[KEY_LIST_SIZE];

    std::memset(returned, 0, sizeof(returned));
    int listReturned =
        GetPrivateProfileString(PARKING_SECTION, NULL, "", keyList, KEY_LIST_SIZE, PROGMAN_FILE);
    int listLength = WholeKeysLength(keyList, listReturned, KEY_LIST_SIZE);

    for (LPSTR key = keyList; key < keyList + listLength; key += std::strlen(key) + 1) {
        int valueLength =
            GetPrivateProfileString(PARKING_SECTION, key, "", value, VALUE_SIZE, PROGMAN_FILE);
        LPCSTR earlier = EarlierSameKey(keyList, key);
        if (earlier != NULL) {
            // A second parked line with the same key: once the first went back,
            // this one would only overwrite it in [Groups].
            if (returned[earlier - keyList]) {
                WritePrivateProfileString(PARKING_SECTION, key, NULL, PROGMAN_FILE);
            }
            continue;
        }
        // A value that filled the buffer may be cut: it stays parked whole.
        if (ValueMayBeCut(valueLength, VALUE_SIZE)) continue;
        // The key leaves [OrvaneWard] only once it stands in [Groups] again.
        if (WritePrivateProfileString("Groups", key, value, PROGMAN_FILE)) {
            DeleteEveryLine(PARKING_SECTION, key, PROGMAN_FILE);
            returned[key - keyList] = 1;
        }
    }
}

// Steps 11 and 12: a WIN.INI line parked in [OrvaneWard] goes back to
// [windows].  It is written back first and the parked copy deleted only once
// that write succeeded, so a power cut or a failing write between the two
// never loses it: at worst it stands in both sections, where only [windows]
// is read, and the next unlock finishes the move.
static void ReturnWinIniKey(LPCSTR key) {
    char value[VALUE_SIZE];
    int valueLength =
        GetPrivateProfileString(PARKING_SECTION, key, "", value, VALUE_SIZE, WIN_INI_FILE);
    if (value[0] == '\0') return;
    if (ValueMayBeCut(valueLength, VALUE_SIZE)) return;
    if (WritePrivateProfileString(WINDOWS_SECTION, key, value, WIN_INI_FILE)) {
        WritePrivateProfileString(PARKING_SECTION, key, NULL, WIN_INI_FILE);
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

        // 5 and 6. The modules back, the second pair first.  A genuine
        // module set aside comes back whether or not its module name is taken:
        // a power cut between the two renames of the lock (or of an earlier
        // unlock) leaves no module of that name, and the pair must still come
        // back.  With the name missing the first rename fails and the second
        // one brings the Windows module back; the blocker then still stands
        // under its own name.
        if (IsGenuineModule(ModulePairs[1].SetAside)) SwapOutBlocker(&ModulePairs[1]);
        if (IsGenuineModule(ModulePairs[0].SetAside)) SwapOutBlocker(&ModulePairs[0]);

        // 7. Program groups back.
        ReturnProgramGroups();

        // 8. Every restriction key, whoever set it.
        WritePrivateProfileString("Restrictions", "NoSaveSettings", NULL, PROGMAN_FILE);
        WritePrivateProfileString("Restrictions", "EditLevel", NULL, PROGMAN_FILE);
        WritePrivateProfileString("Restrictions", "NoRun", NULL, PROGMAN_FILE);
        WritePrivateProfileString("Restrictions", "NoClose", NULL, PROGMAN_FILE);
        WritePrivateProfileString("Restrictions", "Control", NULL, PROGMAN_FILE);
        WritePrivateProfileString("Restrictions", "WinSetup", NULL, PROGMAN_FILE);
        WritePrivateProfileString("Restrictions", "WinFile", NULL, PROGMAN_FILE);
        WritePrivateProfileString("Restrictions", "DOS", NULL, PROGMAN_FILE);

        // 9. WIN.INI from its backup.  A backup that a power cut stopped
        // before it was whole never took the backup's name: it goes.
        RestoreWinIni();
        ClearBackupLeftover();

        // 10. The copy went round the profile functions.
        WriteProfileString(NULL, NULL, NULL);

        // 11 and 12. load= and run= back.
        ReturnWinIniKey("load");
        ReturnWinIniKey("run");
    }

    // 13. Done.
    SetErrorMode(0);
    SetCursor(LoadCursor(0, IDC_ARROW));
}
