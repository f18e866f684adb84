// The user file ORVWARD.CFG: a 124-byte header and 99 account records of 158
// bytes, read into UserTable at every start and created with the two default
// accounts when it is missing.  Records are found by position alone.
#include <cstring>

#include "crt.h"
#include "deskward.h"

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

// Fills the table with the default accounts and writes them as a new user
// file.  The file is opened only when it does not exist yet: an existing file
// is never written over.
static void CreateUserFile(LPCSTR path, LPCSTR ownerPassword) {
    int file = crt::_open(path, crt::_O_WRONLY | crt::_O_CREAT | crt::_O_EXCL | crt::_O_BINARY,
                          crt::_S_IWRITE);
    if (file == -1) return;

    ClearUserTable();
    LPUSERRECORD owner = UserTable[0];
    std::strcpy(owner->Name, "Computer Owner");
    std::memcpy(owner->Password, ownerPassword, PASSWORD_SIZE);  // already scrambled
    owner->Password[PASSWORD_SIZE - 1] = '\0';
    SetCasualUser();

    // A user file cut short would be read back at every later start with
    // its accounts missing, and never made again: nobody could log in.  So a
    // creation whose writes do not all reach the disk leaves no file; the
    // defaults stay in the table for this start, and the next start tries again.
    BOOL written = crt::_write(file, UserFileHeader, USER_FILE_HEADER_SIZE) ==
                   USER_FILE_HEADER_SIZE;
    for (int slot = 0; slot < USER_SLOTS; ++slot) {
        if (crt::_write(file, UserTable[slot], sizeof(USERRECORD)) != sizeof(USERRECORD)) {
            written = FALSE;
        }
    }
    if (crt::_close(file) != 0) written = FALSE;
    if (!written) crt::remove(path);
}

WORD LoadUserFile(void) {
    char path[PATH_SIZE];
    if (!ProgramPath(path, "ORVWARD.CFG")) return 0;

    OFSTRUCT openInfo;
    BOOL noOwnerPassword = FALSE;
    if (OpenFile(path, &openInfo, OF_EXIST) == HFILE_ERROR) {
        char ownerPassword[PASSWORD_SIZE];
        if (ReadInitialOwnerPassword(ownerPassword)) {
            CreateUserFile(path, ownerPassword);
        } else {
            // Without a valid owner password no owner account is made: one
            // that anybody could enter would be worse than none.  The file is
            // not created, so that the next start makes it once the
            // installation holds the password.
            noOwnerPassword = TRUE;
        }
        WipeText(ownerPassword, PASSWORD_SIZE);
    }

    int file = crt::_open(path, crt::_O_RDONLY | crt::_O_BINARY);
    if (file == -1) {
        // Until the file can be made, the casual account keeps the machine
        // usable.
        if (noOwnerPassword) {
            ClearUserTable();
            SetCasualUser();
        }
        return 0;
    }
    crt::_lseek(file, USER_FILE_HEADER_SIZE, SEEK_SET);
    for (int slot = 0; slot < USER_SLOTS; ++slot) {
        crt::_read(file, UserTable[slot], sizeof(USERRECORD));
    }
    crt::_close(file);
    return 1;
}
