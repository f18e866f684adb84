// The user file ORVWARD.CFG: a 124-byte header and 99 account records of 158
// bytes, read into UserTable at every start and created with the two default
// accounts when it is missing.  Records are found by position alone.
#include <cstring>

#include "crt.h"
#include "deskward.h"
#include "dos.h"

#define USER_FILE_NAME "ORVWARD.CFG"
// The user file while it is being made.
#define NEW_USER_FILE_NAME "ORVWARD.$$$"

// Five LF-ended lines; with its NUL the header is 124 bytes.
static const char UserFileHeader[] =
    "OrvaneWard V2.0\n"
    "Configuration File\n"
    "Holds user accounts - do not hand edit\n"
    "                                               \n"
    "\n";
static_assert(sizeof(UserFileHeader) == USER_FILE_HEADER_SIZE);

static void ClearUserTable(void) {
    for (int slot = 0; slot < USER_SLOTS; ++slot) {
        if (UserTable[slot] != NULL) std::memset(UserTable[slot], 0, sizeof(USERRECORD));
    }
}

// Slot 1: the account anyone may use, restricted, without a password.
static void SetCasualUser(void) {
    LPUSERRECORD casual = UserTable[1];
    std::strcpy(casual->Name, "Casual User");
    ScramblePassword(casual->Password);
    casual->Level = LEVEL_FULL;
    casual->RestrictControl = 1;
    casual->RestrictWinSetup = 1;
    casual->RestrictWinFile = 1;
    casual->RestrictDos = 1;
}

// The defaults a new user file holds: the owner with the initial owner
// password (only when the installation holds a valid one; NULL: no owner
// account) and the casual account.
static void FillDefaultAccounts(LPCSTR ownerPassword) {
    ClearUserTable();
    if (ownerPassword != NULL) {
        LPUSERRECORD owner = UserTable[0];
        std::strcpy(owner->Name, "Computer Owner");
        std::memcpy(owner->Password, ownerPassword, PASSWORD_SIZE);  // already scrambled
        owner->Password[PASSWORD_SIZE - 1] = '\0';
    }
    SetCasualUser();
}

// Writes the table to a new file under newPath, which must not exist yet.
// TRUE when every byte reached the disk; a file that was not written whole
// goes again.
static BOOL WriteNewUserFile(LPCSTR newPath) {
    int file = crt::_open(newPath, crt::_O_WRONLY | crt::_O_CREAT | crt::_O_EXCL | crt::_O_BINARY,
                          crt::_S_IWRITE);
    if (file == -1) return FALSE;
    // Protected before it holds anything: the owner's password is in it.
    // The open handle still writes.
    SetProtectAttributes(newPath, PROTECT_FILE);
    BOOL written =
        crt::_write(file, UserFileHeader, USER_FILE_HEADER_SIZE) == USER_FILE_HEADER_SIZE;
    for (int slot = 0; slot < USER_SLOTS; ++slot) {
        if (crt::_write(file, UserTable[slot], sizeof(USERRECORD)) != sizeof(USERRECORD)) {
            written = FALSE;
        }
    }
    if (crt::_close(file) != 0) written = FALSE;
    if (!written) DeleteOwnFile(newPath);
    return written;
}

// Makes the user file from the defaults in the table.  It is written whole
// under its other name in the program directory and only then renamed: a
// user file cut short by a power cut would be read back at every later start
// with its accounts missing, and never made again.  The rename never
// replaces a user file that appeared meanwhile; the new one then goes.
static void CreateUserFile(LPCSTR path, LPCSTR newPath) {
    // What a creation cut short left under the other name goes first; it may
    // hold the scrambled owner password, so it carries the protection.
    DeleteOwnFile(newPath);
    if (!WriteNewUserFile(newPath)) return;
    if (_dos_rename(newPath, path) != 0) DeleteOwnFile(newPath);
}

WORD LoadUserFile(void) {
    char path[PATH_SIZE];
    char newPath[PATH_SIZE];
    char ownerPassword[PASSWORD_SIZE];
    BOOL haveOwner = ReadInitialOwnerPassword(ownerPassword);
    // The accounts this start has when no user file can be read: those a new
    // user file would hold.  Without a valid owner password no owner account
    // is made (one that anybody could enter would be worse than none); the
    // casual account keeps the machine usable, restricted.  The same holds for
    // a program directory that cannot be reached (missing, a drive without a
    // disk) and for one whose path does not fit.
    FillDefaultAccounts(haveOwner ? ownerPassword : NULL);

    BOOL named = ProgramPath(path, USER_FILE_NAME) && ProgramPath(newPath, NEW_USER_FILE_NAME);
    OFSTRUCT openInfo;
    if (named && OpenFile(path, &openInfo, OF_EXIST) == HFILE_ERROR) {
        // Without a valid owner password the file is not made, so that the
        // next start makes it once the installation holds the password.
        if (haveOwner) CreateUserFile(path, newPath);
    }
    WipeText(ownerPassword, PASSWORD_SIZE);

    // The accounts are those of the file under the user file's name, whoever
    // made it.
    int file = named ? crt::_open(path, crt::_O_RDONLY | crt::_O_BINARY) : -1;
    if (file == -1) return 0;
    ClearUserTable();
    crt::_lseek(file, USER_FILE_HEADER_SIZE, SEEK_SET);
    for (int slot = 0; slot < USER_SLOTS; ++slot) {
        crt::_read(file, UserTable[slot], sizeof(USERRECORD));
    }
    crt::_close(file);
    return 1;
}
