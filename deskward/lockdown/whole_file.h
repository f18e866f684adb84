// A parsed file held whole in memory: the protection list, the Startup group
// file and the INI texts the system reads itself are each read into one
// movable, zero-initialised global block of the file's length, parsed in
// place and released before their routine returns.
#pragma once

#include "deskward.h"

typedef struct tagWHOLEFILE {
    HFILE File;
    HGLOBAL Block;
    BYTE FAR* Data;
    DWORD Size;
} WHOLEFILE;

// What a read of a whole file found.
#define WHOLE_FILE_READ 0
#define WHOLE_FILE_MISSING 1  // it cannot be opened, or it is empty
#define WHOLE_FILE_FAILED 2   // no block for it, or the read failed or came back short

// Opens the file, finds its length, allocates and locks a zero-initialised
// block of that length (of at most limit bytes, when limit is not 0) and reads
// the file into it.  Anything but WHOLE_FILE_READ leaves everything released:
// a read that brought fewer bytes than asked for is no file's content, and
// must never pass for one.
int TryReadWholeFile(LPCSTR path, DWORD limit, WHOLEFILE* whole);
// The same, TRUE only when the file was read.
BOOL ReadWholeFile(LPCSTR path, DWORD limit, WHOLEFILE* whole);
// Unlocks and frees the block and closes the file.
void ReleaseWholeFile(WHOLEFILE* whole);
