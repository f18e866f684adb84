// The two modules Windows runs DOS applications with, the product's blockers
// that stand in for them while the desktop is locked, and the test that tells
// a genuine Windows module from a blocker.
#include "dos.h"
#include "lockdown.h"

BOOL SystemFileExists(LPCSTR fileName) {
    OFSTRUCT openInfo;
    return OpenFile(SystemPath(fileName), &openInfo, OF_EXIST) != HFILE_ERROR;
}

BOOL FileExistsInWindowsDir(LPCSTR fileName) {
    OFSTRUCT openInfo;
    return OpenFile(WindowsPath(fileName), &openInfo, OF_EXIST) != HFILE_ERROR;
}

BOOL IsGenuineModule(LPCSTR fileName) {
    struct find_t found;
    if (_dos_findfirst(SystemPath(fileName), 0, &found) != 0) return FALSE;
    if (found.size <= BLOCKER_MODULE_LIMIT) return FALSE;
    return SystemFileExists(fileName);
}
