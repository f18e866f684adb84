// Reading a file whole into one global block, and giving it back.
#include "whole_file.h"

#include <cstring>

BOOL ReadWholeFile(LPCSTR path, DWORD limit, WHOLEFILE* whole) {
    whole->File = _lopen(path, READ);
    whole->Block = 0;
    whole->Data = NULL;
    whole->Size = 0;
    if (whole->File == HFILE_ERROR) return FALSE;

    LONG length = _llseek(whole->File, 0, 2);
    _llseek(whole->File, 0, 0);
    if (length <= 0) {
        _lclose(whole->File);
        return FALSE;
    }
    DWORD size = static_cast<DWORD>(length);
    if (limit != 0 && size > limit) size = limit;

    whole->Block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (whole->Block == 0) {
        _lclose(whole->File);
        return FALSE;
    }
    whole->Data = static_cast<BYTE FAR*>(GlobalLock(whole->Block));
    if (whole->Data == NULL) {
        GlobalFree(whole->Block);
        _lclose(whole->File);
        return FALSE;
    }
    _hread(whole->File, whole->Data, static_cast<LONG>(size));
    whole->Size = size;
    return TRUE;
}

void ReleaseWholeFile(WHOLEFILE* whole) {
    // What the file held does not stay behind in memory that another
    // program may be given next.
    std::memset(whole->Data, 0, whole->Size);
    GlobalUnlock(whole->Block);
    GlobalFree(whole->Block);
    _lclose(whole->File);
}
