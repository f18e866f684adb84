// The tables and rules of what a lock is; see lock_definition.h.
#include "lock_definition.h"

#include <cstring>

#include "ascii_text.h"

const RESTRICTIONKEY ProgramManagerKeys[PROGRAM_MANAGER_KEY_COUNT] = {
    {"NoSaveSettings", "1"},
    {"EditLevel", "4"},
    {"NoRun", "1"},
    {"NoClose", NULL},
};

const LPCSTR ToolKeys[TOOL_KEY_COUNT] = {"Control", "WinSetup", "WinFile", "DOS"};

const MODULEPAIR ModulePairs[2] = {
    {"winoldap.mod", "orvgate1.dll", "winoldap.lck"},
    {"winoa386.mod", "orvgate2.dll", "winoa386.lck"},
};

BOOL IsToolKey(LPCSTR key) {
    for (LPCSTR tool : ToolKeys) {
        if (SameTextIgnoringCase(key, tool)) return TRUE;
    }
    return FALSE;
}

BOOL AccountIsLocked(const USERRECORD* record) { return record->Level != LEVEL_UNRESTRICTED; }

BOOL AccountAsksForTool(const USERRECORD* record, int tool) {
    if (record->Level == LEVEL_FULL) return TRUE;
    if (record->Level != LEVEL_FLAGS) return FALSE;
    switch (tool) {
        case TOOL_CONTROL:
            return record->RestrictControl == 1;
        case TOOL_WINSETUP:
            return record->RestrictWinSetup != 0;
        case TOOL_WINFILE:
            return record->RestrictWinFile != 0;
        case TOOL_DOS:
            return record->RestrictDos != 0;
        default:
            return FALSE;
    }
}

BOOL AccountBlocksDos(const USERRECORD* record) {
    return record->Level == LEVEL_FULL ||
           (record->Level == LEVEL_FLAGS && record->RestrictDos != 0);
}

BOOL AccountAppliesProtectionList(const USERRECORD* record) {
    return record->Level == LEVEL_FULL || record->Level == LEVEL_FLAGS;
}

BOOL AccountMovesLoad(const USERRECORD* record) { return record->SuppressLoad != 0; }
BOOL AccountMovesRun(const USERRECORD* record) { return record->SuppressRun != 0; }

int GroupNumber(LPCSTR key) {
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

BOOL IsStartupGroupFile(LPCSTR groupFile) { return std::strstr(groupFile, "STARTUP.GRP") != NULL; }

int GroupHiding(const USERRECORD* record, int number, BOOL startup) {
    if (startup && record->HideStartupGroup != 0) return GROUP_HIDDEN;
    if (number < 0 || number >= GROUP_SLOTS || record->GroupHidden[number] == 0) {
        return GROUP_SHOWN;
    }
    return startup ? GROUP_HIDDEN_STARTED_BY_LOCK : GROUP_HIDDEN;
}

BOOL LaterLineKey(LPSTR buffer, LPCSTR parkedKey, WORD number) {
    std::size_t length = std::strlen(parkedKey);
    // A blank and at most five digits after the key.
    if (length > PATH_SIZE - 8) return FALSE;
    char digits[6];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number = static_cast<WORD>(number / 10);
    } while (number != 0);
    std::memcpy(buffer, parkedKey, length);
    buffer[length++] = ' ';
    while (count > 0) buffer[length++] = digits[--count];
    buffer[length] = '\0';
    return TRUE;
}

BOOL ParkedKeyOfLaterLine(LPCSTR entry, LPSTR parkedKey) {
    LPCSTR blank = std::strrchr(entry, ' ');
    std::size_t length = blank != NULL ? static_cast<std::size_t>(blank - entry) : 0;
    if (length == 0 || length >= PATH_SIZE) return FALSE;
    std::memcpy(parkedKey, entry, length);
    parkedKey[length] = '\0';
    return TRUE;
}
