// The library's global data, as Windows sets it up when it loads the library.
#include <cstring>

#include "deskward.h"

LPUSERRECORD UserTable[USER_SLOTS];
short CurrentUser;
HFONT DialogFont;
WORD BubbleHelpStarted;
WORD OwnerOnly;

// The restrictions that apply when nobody could log in (the password dialog
// could not be shown): the strictest the lock knows.  Filled by CurrentRecord.
static USERRECORD NoLoginRecord;

void InitLibraryData(void) {
    for (int slot = 0; slot < USER_SLOTS; ++slot) UserTable[slot] = NULL;
    CurrentUser = 0;
    DialogFont = 0;
    BubbleHelpStarted = 0;
    OwnerOnly = 0;
}

LPUSERRECORD CurrentRecord(void) {
    if (CurrentUser >= 0 && CurrentUser < USER_SLOTS && UserTable[CurrentUser] != NULL) {
        return UserTable[CurrentUser];
    }
    std::memset(&NoLoginRecord, 0, sizeof(NoLoginRecord));
    NoLoginRecord.Level = LEVEL_FULL;
    NoLoginRecord.RestrictControl = 1;
    NoLoginRecord.RestrictWinSetup = 1;
    NoLoginRecord.RestrictWinFile = 1;
    NoLoginRecord.RestrictDos = 1;
    NoLoginRecord.HideStartupGroup = 1;
    NoLoginRecord.SuppressLoad = 1;
    NoLoginRecord.SuppressRun = 1;
    std::memset(NoLoginRecord.GroupHidden, 1, sizeof(NoLoginRecord.GroupHidden));
    return &NoLoginRecord;
}
