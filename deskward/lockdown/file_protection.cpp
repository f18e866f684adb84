// Keeps the product's own files out of sight and out of reach of ordinary file
// tools with DOS attributes: read-only, hidden and system on every file, hidden
// and system on the program directory, and lifted again around a log write.
#include <cstring>

#include "dos.h"
#include "lockdown.h"

// Every file of the product, in the order the protection pass walks them.
const FILEROW ProgramFileTable[] = {
    {"ORVWARD.CFG", DIR_PROGRAM},
    {"ORVWARD.EXE", DIR_PROGRAM},
    {"ORVGATE.EXE", DIR_PROGRAM},
    {"ORVGT.EXE", DIR_PROGRAM},
    {"ORVHOST.EXE", DIR_PROGRAM},
    {"ORVWARD.PRT", DIR_PROGRAM},
    {"ORVWARD.LOG", DIR_PROGRAM},
    {"POWEROFF.EXE", DIR_PROGRAM},
    {"BALLOON.EXE", DIR_PROGRAM},
    {"ORV_BAL.DLL", DIR_PROGRAM},
    {"ORVWDBAL.HLP", DIR_PROGRAM},
    {"ORV_GTH.DLL", DIR_SYSTEM},
    {"ORVGATE1.DLL", DIR_SYSTEM},
    {"ORVGATE2.DLL", DIR_SYSTEM},
    {"DESKWARD.BIN", DIR_SYSTEM},
    {"ORVWARD.INI", DIR_WINDOWS},
    {NULL, 0},
};

// The files that the login log's write needs open: the data files.
const FILEROW DataFileTable[] = {
    {"ORVWARD.CFG", DIR_PROGRAM},
    {"ORVWARD.PRT", DIR_PROGRAM},
    {"ORVWARD.LOG", DIR_PROGRAM},
    {"ORVWARD.INI", DIR_WINDOWS},
    {NULL, 0},
};

#define PROTECT_DIRECTORY 6  // hidden, system: a read-only directory would stop our own writes
#define PROTECT_NONE 0

BOOL SetAttributesOf(LPCSTR path, WORD attributes) {
    // The working copy holds 259 characters.  A longer path is refused whole:
    // a cut one would name another file.
    char workPath[PATH_SIZE];
    std::size_t length = std::strlen(path);
    if (length >= PATH_SIZE) return FALSE;
    std::memcpy(workPath, path, length + 1);
    return _dos_setfileattr(workPath, attributes) == 0;
}

void SetProtectAttributes(LPCSTR path, WORD attributes) { SetAttributesOf(path, attributes); }

WORD LiftAttributes(LPCSTR path) {
    unsigned attributes = 0;
    if (_dos_getfileattr(path, &attributes) != 0) return NO_ATTRIBUTES;
    if ((attributes & (_A_RDONLY | _A_HIDDEN | _A_SYSTEM)) == 0) return NO_ATTRIBUTES;
    SetProtectAttributes(path, 0);
    return static_cast<WORD>(attributes & (_A_RDONLY | _A_HIDDEN | _A_SYSTEM | _A_ARCH));
}

void PutBackAttributes(LPCSTR path, WORD attributes) {
    if (attributes == NO_ATTRIBUTES) return;
    // A write in between set the archive bit: it stays set.
    unsigned now = 0;
    if (_dos_getfileattr(path, &now) == 0) attributes |= static_cast<WORD>(now & _A_ARCH);
    SetProtectAttributes(path, attributes);
}

// The directory that a row's kind names; empty when it could not be had.
static LPCSTR RowDirectory(WORD dirKind, LPCSTR windowsDir, LPCSTR systemDir, LPCSTR programDir) {
    switch (dirKind) {
        case DIR_WINDOWS:
            return windowsDir;
        case DIR_SYSTEM:
            return systemDir;
        case DIR_PROGRAM:
            return programDir;
        default:
            return "";
    }
}

// The four steps shared by both passes: resolve the directories, set
// fileAttributes on every row, then dirAttributes on the program directory,
// which always comes after the files in it.
static void ProtectTable(const FILEROW* table, WORD fileAttributes, WORD dirAttributes) {
    char programDir[PATH_SIZE];
    char systemDir[PATH_SIZE];
    char windowsDir[PATH_SIZE];
    char path[PATH_SIZE];

    // A program directory that cannot be resolved leaves its files alone
    // rather than touching "\NAME" in the root of the current drive.
    GetProgramDir(programDir);

    GetSystemDir(systemDir);
    GetWindowsDir(windowsDir);

    for (const FILEROW* row = table; row->Name != NULL; ++row) {
        LPCSTR dir = RowDirectory(row->DirKind, windowsDir, systemDir, programDir);
        if (JoinPath(path, dir, row->Name)) SetProtectAttributes(path, fileAttributes);
    }
    if (programDir[0] != '\0') SetProtectAttributes(programDir, dirAttributes);
}

void ProtectProgramFiles(void) { ProtectTable(ProgramFileTable, PROTECT_FILE, PROTECT_DIRECTORY); }

void SetDataFilesProtection(WORD lift) {
    if (lift != 0) {
        ProtectTable(DataFileTable, PROTECT_NONE, PROTECT_NONE);
    } else {
        ProtectTable(DataFileTable, PROTECT_FILE, PROTECT_DIRECTORY);
    }
}
