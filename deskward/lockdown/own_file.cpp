// Deleting one of the product's own files, which carry the protection
// attributes while they stand.
#include "deskward.h"

BOOL DeleteOwnFile(LPCSTR path) {
    OFSTRUCT openInfo;
    if (OpenFile(path, &openInfo, OF_EXIST) == HFILE_ERROR) return TRUE;
    SetProtectAttributes(path, 0);
    return OpenFile(path, &openInfo, OF_DELETE) != HFILE_ERROR;
}
