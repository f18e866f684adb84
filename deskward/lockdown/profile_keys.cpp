// Key lists of INI sections, as the lock and unlock passes walk them.
#include "profile_keys.h"

#include <cstring>

#include "ascii_text.h"

int WholeKeysLength(LPCSTR list, int returned, int size) {
    if (returned <= 0) return 0;
    // A list that fitted ends with the NUL of its last key.  One that did not
    // is cut at size - 2 in the middle of a name: that name is dropped.
    if (returned < size - 2 || list[returned - 1] == '\0') return returned;
    int end = returned;
    while (end > 0 && list[end - 1] != '\0') --end;
    return end;
}

LPCSTR EarlierSameKey(LPCSTR list, LPCSTR key) {
    for (LPCSTR earlier = list; earlier < key; earlier += std::strlen(earlier) + 1) {
        if (SameTextIgnoringCase(earlier, key)) return earlier;
    }
    return NULL;
}

BOOL ValueMayBeCut(int returned, int size) { return returned >= size - 1; }

BOOL DeleteEveryLine(LPCSTR section, LPCSTR key, LPCSTR file) {
    char probe[2];
    // A key is still there while it reads as something; a left-over line with
    // an empty value names no group file and may stay.  The bound only keeps a
    // platform that deletes nothing from holding the pass.
    for (int line = 0; line < KEY_LIST_SIZE; ++line) {
        if (!WritePrivateProfileString(section, key, NULL, file)) return FALSE;
        if (GetPrivateProfileString(section, key, "", probe, sizeof(probe), file) == 0) return TRUE;
    }
    return TRUE;
}
