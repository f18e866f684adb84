// Every line of a key, not only the first.  The profile functions read and
// write the first line of a key only; an INI file may hold more lines of the
// same key (setup programs of other products leave them in PROGMAN.INI
// [Groups], and a WIN.INI may have a second load=).  Windows never reads the
// later lines, but they are part of the file: when the lock moves a key aside
// they go with it, and the unlock puts them back after the key's first line.
// What the profile functions cannot do is done on the file's text here.
#pragma once

#include "deskward.h"

// The later lines of a key: their values one after another, each ended by a
// NUL, in a global block.
typedef struct tagKEYLINES {
    HGLOBAL Block;
    LPSTR Values;
    DWORD Size;  // bytes the block holds
    DWORD Used;  // bytes the values take
    WORD Count;
} KEYLINES;

void InitKeyLines(KEYLINES* lines);
// Adds a value at the end; FALSE when there is no memory for it.
BOOL AddKeyLine(KEYLINES* lines, LPCSTR value);
BOOL AddKeyLineSpan(KEYLINES* lines, const char FAR* value, DWORD length);
// The value after `value` (NULL: the first), or NULL after the last.
LPCSTR NextKeyLine(const KEYLINES* lines, LPCSTR value);
// Clears the values and gives back their memory.
void ReleaseKeyLines(KEYLINES* lines);

// Reads the values of every line of `key` in `section` of an INI file of the
// Windows directory (a bare name) after the first line, from the file's text,
// as the profile functions read a value.  FALSE when the file cannot be read
// whole or a later line lies where Windows does not read it whole.
BOOL ReadLaterLines(LPCSTR file, LPCSTR section, LPCSTR key, KEYLINES* lines);

// Makes the lines of `key` in `section` after its first line exactly these
// values, right after that first line, which must stand; every other byte of
// the file stays as it is, and so do its attributes.  The new text is written
// whole under another name and takes the file's name by renames (see
// ini_rewrite.h), so a power cut or a full disk never leaves the file half
// written.  FALSE when it could not be done; the file is then as it was.
BOOL WriteLaterLines(LPCSTR file, LPCSTR section, LPCSTR key, const KEYLINES* lines);
