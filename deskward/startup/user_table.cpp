// UserTable: 99 locked blocks of global memory, one account each, allocated at
// the start of LibMain and freed at its end.
#include <cstring>

#include "deskward.h"

WORD AllocUserTable(void) {
    for (int slot = 0; slot < USER_SLOTS; ++slot) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(USERRECORD));
        UserTable[slot] = block != 0 ? (LPUSERRECORD)GlobalLock(block) : NULL;
        if (UserTable[slot] == NULL) {
            // A block that was allocated but would not lock goes back too.
            if (block != 0) GlobalFree(block);
            FreeUserTable();
            return 0;
        }
        // A fresh block holds whatever the heap left there.  Zero bytes make a
        // record that the user file does not fill a free slot.
        std::memset(UserTable[slot], 0, sizeof(USERRECORD));
    }
    return 1;
}

void FreeUserTable(void) {
    for (int slot = 0; slot < USER_SLOTS; ++slot) {
        if (UserTable[slot] == NULL) continue;
        HGLOBAL block = LOWORD(GlobalHandle(SELECTOROF(UserTable[slot])));
        // The scrambled passwords are as good as plain: they do not stay
        // behind in memory that another program may be given next.
        std::memset(UserTable[slot], 0, sizeof(USERRECORD));
        GlobalUnlock(block);
        GlobalFree(block);
        // Nothing may reach a freed block through the table afterwards.
        UserTable[slot] = NULL;
    }
}
