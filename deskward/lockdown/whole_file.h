// A parsed file held whole in memory: the protection list and the Startup
// group file are each read into one movable, zero-initialised global block of
// the file's length, parsed in place and released before their routine returns.
#pragma once

#include "deskward.h"

typedef struct tagWHOLEFILE {
    HFILE File;
    HGLOBAL Block;
    BYTE FAR* Data;
    DWORD Size;
} WHOLEFILE;

// Opens the file, finds its length, allocates and locks a zero-initialised
// block of that length (of at most limit bytes, when limit is not 0) and reads
// the file into it.  The count the read returns is not examined: bytes that
// were not read stay zero.  FALSE, with everything released, when the file is
// empty or cannot be opened, or the block cannot be had.
BOOL ReadWholeFile(LPCSTR path, DWORD limit, WHOLEFILE* whole);
// Unlocks and frees the block and closes the file.
void ReleaseWholeFile(WHOLEFILE* whole);
