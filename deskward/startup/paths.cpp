// Where the product's files are: the program directory, the joins of a
// directory and a file name, and the shared result buffers of SystemPath and
// WindowsPath.  Every path is built in a 260-byte buffer; a path that would not
// fit is never cut, it comes back empty, so that no caller ever works on half a
// path or on the root of a drive by accident.
#include <cstring>

#include "deskward.h"
#include "dos.h"

// What GetProgramDir appends to the Windows directory when "path" is empty.
static const char DefaultProgramSubdir[] = "\\ORVANE\\WARD";

// Only one caller at a time uses each of these: every caller hands the result
// on before it asks again.
static char SystemPathBuffer[PATH_SIZE];
static char WindowsPathBuffer[PATH_SIZE];

BOOL JoinPath(LPSTR pathBuffer, LPCSTR dir, LPCSTR name) {
    pathBuffer[0] = '\0';
    // An empty directory would make "\name", a file in the root of the
    // current drive: never what a caller means.
    if (dir == NULL || name == NULL || dir[0] == '\0') return FALSE;
    std::size_t dirLength = std::strlen(dir);
    std::size_t nameLength = std::strlen(name);
    if (dirLength + 1 + nameLength > PATH_SIZE - 1) return FALSE;
    wsprintf(pathBuffer, "%s\\%s", dir, name);
    return TRUE;
}

BOOL GetProgramDir(LPSTR dirBuffer) {
    GetPrivateProfileString(SETTINGS_SECTION, "path", "", dirBuffer, PATH_SIZE, SETTINGS_FILE);
    if (dirBuffer[0] != '\0') return TRUE;

    char windowsDir[PATH_SIZE];
    if (!GetWindowsDir(windowsDir) ||
        std::strlen(windowsDir) + std::strlen(DefaultProgramSubdir) > PATH_SIZE - 1) {
        dirBuffer[0] = '\0';
        return FALSE;
    }
    wsprintf(dirBuffer, "%s%s", windowsDir, DefaultProgramSubdir);
    return TRUE;
}

BOOL ProgramPath(LPSTR pathBuffer, LPCSTR name) {
    char programDir[PATH_SIZE];
    if (!GetProgramDir(programDir)) {
        pathBuffer[0] = '\0';
        return FALSE;
    }
    return JoinPath(pathBuffer, programDir, name);
}

// The system or Windows directory as the platform reports it, asked for with
// the size 259.  0 is a failure; a result of the size or more is the size the
// directory would need, and the buffer then holds nothing usable.
static BOOL ReadDirectory(LPSTR dirBuffer, UINT(WINAPI* getDirectory)(LPSTR, UINT)) {
    UINT length = getDirectory(dirBuffer, DIR_LIMIT);
    if (length == 0 || length >= DIR_LIMIT) {
        dirBuffer[0] = '\0';
        return FALSE;
    }
    return TRUE;
}

BOOL GetWindowsDir(LPSTR dirBuffer) { return ReadDirectory(dirBuffer, GetWindowsDirectory); }

BOOL GetSystemDir(LPSTR dirBuffer) { return ReadDirectory(dirBuffer, GetSystemDirectory); }

// A bare file name joined to the system or Windows directory, in that
// operation's own shared buffer; an empty text when the path would not fit.
static LPSTR DirectoryFilePath(LPSTR resultBuffer, UINT(WINAPI* getDirectory)(LPSTR, UINT),
                               LPCSTR fileName) {
    char dir[PATH_SIZE];
    if (!ReadDirectory(dir, getDirectory)) {
        resultBuffer[0] = '\0';
        return resultBuffer;
    }
    JoinPath(resultBuffer, dir, fileName);
    return resultBuffer;
}

LPSTR SystemPath(LPCSTR fileName) {
    return DirectoryFilePath(SystemPathBuffer, GetSystemDirectory, fileName);
}

LPSTR WindowsPath(LPCSTR fileName) {
    return DirectoryFilePath(WindowsPathBuffer, GetWindowsDirectory, fileName);
}

short RenameInSystemDir(LPCSTR oldName, LPCSTR newName) {
    char systemDir[PATH_SIZE];
    char oldPath[PATH_SIZE];
    char newPath[PATH_SIZE];
    if (!GetSystemDir(systemDir)) return -1;
    if (!JoinPath(oldPath, systemDir, oldName)) return -1;
    if (!JoinPath(newPath, systemDir, newName)) return -1;
    if (_dos_rename(oldPath, newPath) != 0) return -1;
    return 0;
}
