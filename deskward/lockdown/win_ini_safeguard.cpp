// The WIN.INI safeguard: while an account is locked WIN.INI has a copy in
// WIN.LCK, and the next start puts WIN.INI back from it, so that whatever was
// changed in WIN.INI while locked lasts only until then.
#include <cstring>

#include "crt.h"
#include "dos.h"
#include "lockdown.h"

BOOL SafeguardOn(void) {
    return GetPrivateProfileInt(SETTINGS_SECTION, SAFEGUARD_KEY, 0, SETTINGS_FILE) != 0;
}

BOOL GetWinIniPath(LPSTR pathBuffer) {
    char windowsDir[PATH_SIZE];
    if (!GetWindowsDir(windowsDir)) {
        pathBuffer[0] = '\0';
        return FALSE;
    }
    return JoinPath(pathBuffer, windowsDir, WIN_INI_NAME);
}

// Copies the text of source to destination, line by line, replacing what the
// destination held.  Returns TRUE only when the whole source reached the
// destination and the destination was closed without error; a copy that
// broke off part-way is deleted, so no half-written file stays behind.
BOOL CopyTextFile(LPCSTR source, LPCSTR destination) {
    char pathBuffer[PATH_SIZE];
    char lineBuffer[PATH_SIZE];
    OFSTRUCT openInfo;
    BOOL errorFlag = FALSE;

    // The path buffer holds 259 characters: longer paths are refused, never cut.
    if (std::strlen(source) >= PATH_SIZE || std::strlen(destination) >= PATH_SIZE) return FALSE;

    std::strcpy(pathBuffer, source);
    crt::FILE* input = crt::fopen(pathBuffer, "r");
    if (input == NULL) return FALSE;

    std::strcpy(pathBuffer, destination);
    crt::FILE* output = crt::fopen(pathBuffer, "w");
    if (output == NULL) {
        // Make sure the destination exists, without emptying it, and try once more.
        BOOL existed = OpenFile(destination, &openInfo, OF_EXIST) != HFILE_ERROR;
        int handle =
            crt::_open(pathBuffer, crt::_O_BINARY | crt::_O_WRONLY | crt::_O_CREAT, crt::_S_IWRITE);
        if (handle != -1) crt::_close(handle);
        output = crt::fopen(pathBuffer, "w");
        // An empty file that only this attempt made is no copy: a backup left
        // empty would later be taken for WIN.INI itself.
        if (output == NULL && !existed) OpenFile(destination, &openInfo, OF_DELETE);
    }
    if (output == NULL) {
        crt::fclose(input);
        return FALSE;
    }

    // A line longer than the buffer comes in pieces and goes out piece after
    // piece, so it arrives whole.
    while (crt::fgets(lineBuffer, PATH_SIZE, input) != NULL) {
        if (crt::fputs(lineBuffer, output) == EOF) {
            errorFlag = TRUE;
            break;
        }
    }
    // A read that failed part-way leaves the copy as short as a failed write.
    if (crt::ferror(input)) errorFlag = TRUE;

    // Buffered lines reach the disk at the close: a close that fails is a
    // failed write too.
    if (crt::fclose(output) != 0) errorFlag = TRUE;

    if (errorFlag) OpenFile(destination, &openInfo, OF_DELETE);
    crt::fclose(input);
    return errorFlag ? FALSE : TRUE;
}

void ClearBackupLeftover(void) { DeleteOwnFile(WindowsPath(NEW_BACKUP_FILE)); }

BOOL MakeWinIniBackup(LPCSTR winIniPath) {
    char windowsDir[PATH_SIZE];
    char newBackupPath[PATH_SIZE];
    char backupPath[PATH_SIZE];
    if (!GetWindowsDir(windowsDir) || !JoinPath(newBackupPath, windowsDir, NEW_BACKUP_FILE) ||
        !JoinPath(backupPath, windowsDir, BACKUP_FILE)) {
        return FALSE;
    }
    // The backup takes its name only once it is whole: a copy cut short by a
    // power cut would otherwise be copied over WIN.INI at the next start.  A
    // leftover of such a copy is never a backup, so it goes first.
    ClearBackupLeftover();
    if (CopyTextFile(winIniPath, newBackupPath) && _dos_rename(newBackupPath, backupPath) == 0) {
        SetProtectAttributes(backupPath, PROTECT_FILE);
        return TRUE;
    }
    ClearBackupLeftover();
    return FALSE;
}

BOOL BackupIsWinIni(void) {
    // The same test as the start's WIN.INI check: at least one key in
    // [windows].  A backup that fails it (left empty, cut short, or made by
    // hand) would put a WIN.INI in place that the next start calls damaged.
    char windowsKeys[5];
    return GetPrivateProfileString(WINDOWS_SECTION, NULL, "", windowsKeys, 5, BACKUP_FILE) != 0;
}

BOOL SetBadBackupAside(void) {
    char windowsDir[PATH_SIZE];
    char backupPath[PATH_SIZE];
    char asidePath[PATH_SIZE];
    if (!GetWindowsDir(windowsDir) || !JoinPath(backupPath, windowsDir, BACKUP_FILE) ||
        !JoinPath(asidePath, windowsDir, BAD_BACKUP_FILE)) {
        return FALSE;
    }
    DebugTraceNamed("Not a WIN.INI, set aside: ", BACKUP_FILE);
    // An earlier bad backup makes room for this one: neither is a WIN.INI,
    // and the latest is the one that tells what went wrong.
    DeleteOwnFile(asidePath);
    SetProtectAttributes(backupPath, 0);
    return _dos_rename(backupPath, asidePath) == 0;
}

BOOL RestoreWinIni(void) {
    char winIniPath[PATH_SIZE];
    OFSTRUCT openInfo;

    if (!SafeguardOn()) return FALSE;
    if (OpenFile(WindowsPath(BACKUP_FILE), &openInfo, OF_EXIST) == HFILE_ERROR) return FALSE;
    if (!GetWinIniPath(winIniPath)) return FALSE;
    // WIN.INI stays as it is rather than take the place of a backup that is
    // no WIN.INI.
    if (!BackupIsWinIni()) {
        SetBadBackupAside();
        return FALSE;
    }

    SetProtectAttributes(WindowsPath(BACKUP_FILE), 0);
    // A read-only WIN.INI (the owner's choice) is made writable for the copy
    // and gets its attributes back after it.
    WORD attributes = LiftAttributes(winIniPath);
    BOOL copied = CopyTextFile(WindowsPath(BACKUP_FILE), winIniPath);
    PutBackAttributes(winIniPath, attributes);
    if (!copied) {
        // The backup is the only good copy of WIN.INI now: it stays, protected
        // as the lock left it, for the next start to try again.
        SetProtectAttributes(WindowsPath(BACKUP_FILE), PROTECT_FILE);
        return FALSE;
    }
    OpenFile(WindowsPath(BACKUP_FILE), &openInfo, OF_DELETE);
    return TRUE;
}
