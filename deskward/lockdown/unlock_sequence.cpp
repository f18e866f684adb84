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
// [windows], once it is gone from [OrvaneWard], so it never stands in both.
static void ReturnWinIniKey(LPCSTR key) {
    char value[VALUE_SIZE];
    int valueLength =
        GetPrivateProfileString(PARKING_SECTION, key, "", value, VALUE_SIZE, WIN_INI_FILE);
    if (value[0] == '\0') return;
    if (ValueMayBeCut(valueLength, VALUE_SIZE)) return;
    if (WritePrivateProfileString(PARKING_SECTION, key, NULL, WIN_INI_FILE)) {
        WritePrivateProfileString("windows", key, value, WIN_INI_FILE);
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

        // 4. Whether the first pair's module name is taken at all.
        const MODULEPAIR* first = &ModulePairs[0];
        const MODULEPAIR* second = &ModulePairs[1];
        BOOL winoldapFound = SystemFileExists(first->Module);

        // 5. Second pair back first.
        if (IsGenuineModule(second->SetAside)) SwapOutBlocker(second);
        // 6. First pair back.
        if (winoldapFound && IsGenuineModule(first->SetAside)) SwapOutBlocker(first);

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

        // 9. WIN.INI from its backup.
        RestoreWinIni();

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
