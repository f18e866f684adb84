// The lock pass: applies the restrictions of the account that has just logged
// in.  Everything it changes is on disk (INI keys, WIN.LCK, the modules of the
// system directory, file attributes) and stays until the next start's unlock
// pass takes it back.
#include <cstring>

#include "ascii_text.h"
#include "lockdown.h"
#include "profile_keys.h"

// The group number of a [Groups] key: the decimal number from its sixth
// character on, after "Group".  -1 for a key too short to carry one.
static int GroupNumber(LPCSTR key) {
    if (std::strlen(key) < 5) return -1;
    LPCSTR scan = key + 5;
    while (*scan == ' ' || *scan == '\t') ++scan;
    BOOL negative = FALSE;
    if (*scan == '+' || *scan == '-') {
        negative = (*scan == '-');
        ++scan;
    }
    // 16-bit arithmetic, as the number is a 16-bit index.
    WORD number = 0;
    while (*scan >= '0' && *scan <= '9') {
        number = static_cast<WORD>(number * 10 + (*scan - '0'));
        ++scan;
    }
    if (negative) number = static_cast<WORD>(0 - number);
    return static_cast<short>(number);
}

// Step 3: hides the groups the account may not see by moving their keys from
// [Groups] to [OrvaneWard], and starts the Startup group's programs when the
// group went only because of its GroupHidden byte.
static void HideProgramGroups(LPUSERRECORD record) {
    char keyList[KEY_LIST_SIZE];
    char value[VALUE_SIZE];
    // Which keys of the list were parked, by the offset of their first character.
    BYTE parked[KEY_LIST_SIZE];
    BOOL runStartup = FALSE;

    std::memset(parked, 0, sizeof(parked));

    int returned =
        GetPrivateProfileString("Groups", NULL, "", keyList, KEY_LIST_SIZE, PROGMAN_FILE);
    int listLength = WholeKeysLength(keyList, returned, KEY_LIST_SIZE);

    for (LPSTR key = keyList; key < keyList + listLength; key += std::strlen(key) + 1) {
        int number = GroupNumber(key);
        int valueLength =
            GetPrivateProfileString("Groups", key, "", value, VALUE_SIZE, PROGMAN_FILE);
        UpperCaseText(key);

        BOOL startup = std::strstr(value, "STARTUP.GRP") != NULL;
        // A number outside 0 to 99 has no byte in GroupHidden: such a group
        // stays, unless it is the Startup group and HideStartupGroup is set.
        BOOL hiddenByte = (number >= 0 && number < GROUP_SLOTS && record->GroupHidden[number] != 0);
        BOOL hide = FALSE;
        // The Startup group hidden by its byte alone still has its programs
        // started, by the lock instead of Program Manager.
        BOOL startsHere = FALSE;
        if (startup && record->HideStartupGroup != 0) {
            hide = TRUE;
        } else if (hiddenByte) {
            hide = TRUE;
            startsHere = startup;
        }
        if (!hide) continue;

        LPCSTR earlier = EarlierSameKey(keyList, key);
        if (earlier != NULL) {
            // A second line with the same key, which Program Manager never
            // read.  Once the first line is parked it goes as well; parking it
            // would overwrite the first line's value.  Otherwise the value read
            // was the first line's again, which stays.
            if (parked[earlier - keyList])
                WritePrivateProfileString("Groups", key, NULL, PROGMAN_FILE);
            continue;
        }
        // A value that filled the buffer may be cut: moving it would lose its
        // end, so the group stays where it is.
        if (ValueMayBeCut(valueLength, VALUE_SIZE)) continue;
        // The key leaves [Groups] only once it is safely parked.
        // A second line of the same key, which Program Manager never read,
        // would come to light once the first is deleted: it goes as well.
        if (WritePrivateProfileString(PARKING_SECTION, key, value, PROGMAN_FILE)) {
            parked[key - keyList] = 1;
            // Only a group that is really gone from Program Manager has its
            // programs started here: one still listed there is started by
            // Program Manager, and must not run twice.
            if (DeleteEveryLine("Groups", key, PROGMAN_FILE) && startsHere) runStartup = TRUE;
        }
    }
    if (runStartup) RunStartupGroup();
}

// Steps 7 and 8: moves a [windows] line of WIN.INI aside into [OrvaneWard].
static void ParkWinIniKey(LPCSTR key) {
    char value[VALUE_SIZE];
    int valueLength = GetPrivateProfileString("windows", key, "", value, VALUE_SIZE, WIN_INI_FILE);
    if (value[0] == '\0') return;
    if (ValueMayBeCut(valueLength, VALUE_SIZE)) return;
    if (WritePrivateProfileString(PARKING_SECTION, key, value, WIN_INI_FILE)) {
        WritePrivateProfileString("windows", key, NULL, WIN_INI_FILE);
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

void LockDesktop(void) {
    LPUSERRECORD record = CurrentRecord();
    OFSTRUCT openInfo;
    char winIniPath[PATH_SIZE];

    // 1. Prepare.
    SetCursor(LoadCursor(0, IDC_WAIT));
    SetErrorMode(SEM_FAILCRITICALERRORS);
    DebugTrace("Locking");

    // 2. WIN.INI backup.
    if (SafeguardOn()) {
        // Without a WIN.INI path there is nothing to back up or restore, and
        // no backup whose attributes to set.
        if (GetWinIniPath(winIniPath)) {
            if (OpenFile(WindowsPath(BACKUP_FILE), &openInfo, OF_EXIST) != HFILE_ERROR) {
                // Left over from an earlier lock: WIN.INI goes back to it
                // first, and the backup stays as it is.
                SetProtectAttributes(WindowsPath(BACKUP_FILE), 0);
                CopyTextFile(WindowsPath(BACKUP_FILE), winIniPath);
                SetProtectAttributes(WindowsPath(BACKUP_FILE), PROTECT_FILE);
            } else {
                MakeWinIniBackup(winIniPath);
            }
        }
    }

    // 3. Hide program groups.
    HideProgramGroups(record);

    // 4. Program Manager's own restrictions, whatever the level.
    WritePrivateProfileString("Restrictions", "NoSaveSettings", "1", PROGMAN_FILE);
    WritePrivateProfileString("Restrictions", "EditLevel", "4", PROGMAN_FILE);
    WritePrivateProfileString("Restrictions", "NoRun", "1", PROGMAN_FILE);
    WritePrivateProfileString("Restrictions", "NoClose", NULL, PROGMAN_FILE);

    // 5. The product's tool restrictions.
    if (record->Level == LEVEL_FULL) {
        WritePrivateProfileString("Restrictions", "Control", "1", PROGMAN_FILE);
        WritePrivateProfileString("Restrictions", "WinSetup", "1", PROGMAN_FILE);
        WritePrivateProfileString("Restrictions", "WinFile", "1", PROGMAN_FILE);
        WritePrivateProfileString("Restrictions", "DOS", "1", PROGMAN_FILE);
    } else if (record->Level == LEVEL_FLAGS) {
        // Control is written only for a RestrictControl of exactly 1, the
        // other three for any value but 0.  Accounts that the product's other
        // programs wrote are read that way, so a RestrictControl of 2 keeps
        // the Control Panel open as it always has.
        if (record->RestrictControl == 1)
            WritePrivateProfileString("Restrictions", "Control", "1", PROGMAN_FILE);
        if (record->RestrictWinSetup != 0)
            WritePrivateProfileString("Restrictions", "WinSetup", "1", PROGMAN_FILE);
        if (record->RestrictWinFile != 0)
            WritePrivateProfileString("Restrictions", "WinFile", "1", PROGMAN_FILE);
        if (record->RestrictDos != 0)
            WritePrivateProfileString("Restrictions", "DOS", "1", PROGMAN_FILE);
    }

    // 6. The copies of step 2 went round the profile functions.
    WriteProfileString(NULL, NULL, NULL);

    // 7 and 8. load= and run= aside.
    if (record->SuppressLoad != 0) ParkWinIniKey("load");
    if (record->SuppressRun != 0) ParkWinIniKey("run");

    // 9. Block DOS applications.
    const MODULEPAIR* first = &ModulePairs[0];
    const MODULEPAIR* second = &ModulePairs[1];
    BOOL winoldapFound = SystemFileExists(first->Module);
    if (record->Level == LEVEL_FULL || (record->Level == LEVEL_FLAGS && record->RestrictDos != 0)) {
        if (winoldapFound && SystemFileExists(first->Blocker) && IsGenuineModule(first->Module)) {
            SwapInBlocker(first);
        }
        if (SystemFileExists(second->Blocker) && IsGenuineModule(second->Module)) {
            SwapInBlocker(second);
        }
    }

    // 10. The protection list.
    if (record->Level == LEVEL_FULL || record->Level == LEVEL_FLAGS) ApplyProtectionList(1);

    // 11. Done.
    SetErrorMode(0);
    SetCursor(LoadCursor(0, IDC_ARROW));
}
