// The walk over INI key lists that the lock and unlock passes share when they
// move keys between sections: the sizes of their buffers, a list cut by a full
// buffer, a key that appears on two lines, and a value that may have been cut.
#pragma once

#include "deskward.h"

// The key list buffers of the lock and unlock passes.  Windows needs no more
// than about 400 bytes for the names of its 40 groups, so this leaves room for
// hand-written sections too.
#define KEY_LIST_SIZE 4096
// One profile value: the path of a group file, or a load= or run= line.
#define VALUE_SIZE 1024

// The length of the key list that GetPrivateProfileString returned into a
// buffer of `size` bytes, without a last key that the platform may have cut
// (a full buffer ends in a cut key), so that no cut name is ever taken for a
// key of its own.
int WholeKeysLength(LPCSTR list, int returned, int size);
// The first key of `list` before `key` (which lies inside the list) with the
// same name, or NULL.  Two lines with the same key read as the first one only,
// so a repeated key must never overwrite what its first line carried.
LPCSTR EarlierSameKey(LPCSTR list, LPCSTR key);
// TRUE when a value read into a buffer of `size` bytes filled it: it may have
// been cut, and moving it would lose its end.
BOOL ValueMayBeCut(int returned, int size);
// Deletes a key from a section of a private INI file, and every further line
// of the same key that the deletion brings to light.  FALSE when a deletion
// was refused.
BOOL DeleteEveryLine(LPCSTR section, LPCSTR key, LPCSTR file);
