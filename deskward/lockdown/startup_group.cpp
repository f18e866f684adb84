// Starts the programs of Program Manager's Startup group when the lock has
// taken the group out of Program Manager, so that a restricted user still gets
// them.  Items that name MSOFFICE.EXE are held back for a restricted account
// unless the MSOFFICE setting allows them.
//
// The group file is the Windows 3.x group format: at offset 32 the number of
// item slots, from offset 34 one 16-bit item offset per slot, and at offset 20
// of each item record the offset of its command line.  The file comes from
// outside, so no offset is followed that points outside the data read, and no
// command line longer than the command buffer is copied.
#include <cstring>

#include "ascii_text.h"
#include "lockdown.h"
#include "whole_file.h"

#define GROUP_SLOT_COUNT 32     // unsigned 16-bit: number of item slots
#define GROUP_SLOT_TABLE 34     // unsigned 16-bit per slot: offset of its item record
#define ITEM_COMMAND_OFFSET 20  // unsigned 16-bit in an item record: offset of its command line

// The little-endian word at `offset`; FALSE when it does not lie inside the data.
static BOOL ReadGroupWord(const BYTE FAR* data, DWORD size, DWORD offset, WORD* word) {
    if (offset > size || size - offset < 2) return FALSE;
    *word = static_cast<WORD>(data[offset] | (data[offset + 1] << 8));
    return TRUE;
}

// Copies the command line of the item at `itemOffset` into commandLine
// (PATH_SIZE bytes).  FALSE for an item that cannot be read whole from the
// data: its record or its command line lies outside, the line has no NUL
// inside the data, or it is longer than 259 characters.
static BOOL ReadItemCommand(const BYTE FAR* data, DWORD size, WORD itemOffset, LPSTR commandLine) {
    WORD commandOffset = 0;
    if (!ReadGroupWord(data, size, static_cast<DWORD>(itemOffset) + ITEM_COMMAND_OFFSET,
                       &commandOffset)) {
        return FALSE;
    }
    if (commandOffset >= size) return FALSE;
    const char FAR* text = reinterpret_cast<const char FAR*>(data) + commandOffset;
    DWORD available = size - commandOffset;
    DWORD limit = available < PATH_SIZE ? available : PATH_SIZE;
    const void* nul = std::memchr(text, '\0', limit);
    if (nul == NULL) return FALSE;
    std::size_t length = static_cast<std::size_t>(static_cast<const char FAR*>(nul) - text);
    std::memcpy(commandLine, text, length + 1);
    return TRUE;
}

// Whether the current account may have this (upper-cased) command started.
static BOOL MayStartCommand(LPCSTR commandLine) {
    if (CurrentRecord()->Level == LEVEL_UNRESTRICTED) return TRUE;
    if (std::strstr(commandLine, "MSOFFICE.EXE") == NULL) return TRUE;
    return GetPrivateProfileInt(SETTINGS_SECTION, "MSOFFICE", 0, SETTINGS_FILE) != 0;
}

void RunStartupGroup(void) {
    char groupPath[PATH_SIZE];
    char windowsDir[PATH_SIZE];
    char commandLine[PATH_SIZE];

    GetPrivateProfileString("Settings", "Startup", "", groupPath, PATH_SIZE, PROGMAN_FILE);
    if (groupPath[0] == '\0') {
        if (!GetWindowsDir(windowsDir)) return;
        if (!JoinPath(groupPath, windowsDir, "STARTUP.GRP")) return;
    }

    WHOLEFILE group;
    if (!ReadWholeFile(groupPath, 0, &group)) return;
    const BYTE FAR* data = group.Data;
    DWORD size = group.Size;

    WORD slotCount = 0;
    if (ReadGroupWord(data, size, GROUP_SLOT_COUNT, &slotCount)) {
        for (WORD slot = 0; slot < slotCount; ++slot) {
            WORD itemOffset = 0;
            // A slot table that runs off the end of the data: no later slot
            // can be read either.
            if (!ReadGroupWord(data, size, GROUP_SLOT_TABLE + 2UL * slot, &itemOffset)) break;
            if (itemOffset == 0) break;
            // An item that cannot be read whole is passed over; the others
            // still start.
            if (!ReadItemCommand(data, size, itemOffset, commandLine)) continue;
            UpperCaseText(commandLine);
            if (MayStartCommand(commandLine)) WinExec(commandLine, SW_SHOWNORMAL);
        }
    }

    ReleaseWholeFile(&group);
}
