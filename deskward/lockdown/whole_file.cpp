// Reading a file whole into one global block, and giving it back.
#include "whole_file.h"

#include <cstring>

int TryReadWholeFile(LPCSTR path, DWORD limit, WHOLEFILE* whole) {
    whole->File = _lopen(path, READ);
    whole->Block = 0;
    whole->Data = NULL;
    whole->Size = 0;
    if (whole->File == HFILE_ERROR) return WHOLE_FILE_MISSING;

    LONG length = _llseek(whole->File, 0, 2);
    LONG start = _llseek(whole->File, 0, 0);
    if (length == 0) {
        _lclose(whole->File);
        return WHOLE_FILE_MISSING;
    }
    if (length < 0 || start != 0) {
        _lclose(whole->File);
        return WHOLE_FILE_FAILED;
    }
    DWORD size = static_cast<DWORD>(length);
    if (limit != 0 && size > limit) size = limit;

    whole->Block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    whole->Data = whole->Block != 0 ? static_cast<BYTE FAR*>(GlobalLock(whole->Block)) : NULL;
    if (whole->Data == NULL) {
        if (whole->Block != 0) GlobalFree(whole->Block);
        _lclose(whole->File);
        return WHOLE_FILE_FAILED;
    }
    whole->Size = size;
    if (_hread(whole->File, whole->Data, static_cast<LONG>(size)) != static_cast<LONG>(size)) {
        ReleaseWholeFile(whole);
        return WHOLE_FILE_FAILED;
    }
    return WHOLE_FILE_READ;
}

BOOL ReadWholeFile(LPCSTR path, DWORD limit, WHOLEFILE* whole) {
    return TryReadWholeFile(path, limit, whole) == WHOLE_FILE_READ;
}

void ReleaseWholeFile(WHOLEFILE* whole) {
    // What the file held does not stay behind in memory that another
    // program may be given next.
    std::memset(whole->Data, 0, whole->Size);
    GlobalUnlock(whole->Block);
    GlobalFree(whole->Block);
    _lclose(whole->File);
}
