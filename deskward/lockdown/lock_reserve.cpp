// The lock's reserve of disk room.  The full unlock and the lock rewrite
// PROGMAN.INI and WIN.INI by new copies and make WIN.LCK and the attribute
// record, so they need room for a few files of up to 64 KB and an entry of
// the directory for each.  A user who fills the disk on purpose must not leave
// the next lock without it: the reserve is a few protected files in the
// program directory, deleted right before those passes and made again after
// them.  A start on a disk too full to make them again leaves them missing;
// the next start with room makes them.
#include <cstring>

#include "dos.h"
#include "lockdown.h"

// One file for each file the passes may hold at once (WIN.LCK, the attribute
// record and a new copy being written), and one more; each as large as an INI
// file may grow.
#define RESERVE_FILES 4
#define RESERVE_FILE_SIZE 0x10000L
#define RESERVE_CHUNK 0x4000

// "ORVWARD.RS0" to "ORVWARD.RS3" in the program directory.
static BOOL ReservePath(LPSTR pathBuffer, int index) {
    char name[16];
    wsprintf(name, "ORVWARD.RS%d", index);
    return ProgramPath(pathBuffer, name);
}

static void DeleteReserveFile(LPCSTR path) {
    OFSTRUCT openInfo;
    if (OpenFile(path, &openInfo, OF_EXIST) == HFILE_ERROR) return;
    SetProtectAttributes(path, 0);
    OpenFile(path, &openInfo, OF_DELETE);
}

void SpendLockReserve(void) {
    char path[PATH_SIZE];
    SetErrorMode(SEM_FAILCRITICALERRORS);
    for (int index = 0; index < RESERVE_FILES; ++index) {
        if (ReservePath(path, index)) DeleteReserveFile(path);
    }
    SetErrorMode(0);
}

// Writes one reserve file whole; a file that did not get all of its room is
// deleted again rather than kept as less than it claims.
static BOOL MakeReserveFile(LPCSTR path, const char FAR* zeros) {
    OFSTRUCT openInfo;
    if (OpenFile(path, &openInfo, OF_EXIST) != HFILE_ERROR) return TRUE;
    HFILE file = _lcreat(path, 0);
    if (file == HFILE_ERROR) return FALSE;
    BOOL whole = TRUE;
    for (LONG written = 0; whole && written < RESERVE_FILE_SIZE; written += RESERVE_CHUNK) {
        if (_hwrite(file, zeros, RESERVE_CHUNK) != RESERVE_CHUNK) whole = FALSE;
    }
    if (_lclose(file) != 0) whole = FALSE;
    if (!whole) {
        OpenFile(path, &openInfo, OF_DELETE);
        return FALSE;
    }
    SetProtectAttributes(path, PROTECT_FILE);
    return TRUE;
}

void MakeLockReserve(void) {
    char path[PATH_SIZE];
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, RESERVE_CHUNK);
    const char FAR* zeros = block != 0 ? static_cast<const char FAR*>(GlobalLock(block)) : NULL;
    if (zeros == NULL) {
        if (block != 0) GlobalFree(block);
        return;
    }
    SetErrorMode(SEM_FAILCRITICALERRORS);
    for (int index = 0; index < RESERVE_FILES; ++index) {
        if (!ReservePath(path, index) || !MakeReserveFile(path, zeros)) {
            DebugTrace("No room for the lock's reserve: the next start makes it");
            break;
        }
    }
    SetErrorMode(0);
    GlobalUnlock(block);
    GlobalFree(block);
}
