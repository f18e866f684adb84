// Small text helpers of the lockdown passes: the ASCII-only upper-casing and
// comparison that DOS names and INI keys need, and the walk over a profile key
// list.  Kept apart so that every pass uses the same rules.
#pragma once

#include "deskward.h"

// Turns a to z into A to Z in place; every other byte stays.
void UpperCaseText(LPSTR text);
// TRUE when the two texts are equal without regard to ASCII case.
BOOL SameTextIgnoringCase(LPCSTR first, LPCSTR second);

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
