// Profile values and key lists of any length, as the lock and unlock passes
// read them when they move keys between sections.  A value that Windows reads
// is moved whole, so a read that the buffer cut short is made again with a
// larger one, taken from global memory, until the text fits.
#pragma once

#include "deskward.h"

// Room for most values and lists without allocating anything.
#define PROFILE_INLINE_SIZE 1024
// No INI file is read past 64 KB, so no value or list is longer than that:
// a buffer of this size always holds one whole.
#define PROFILE_TEXT_LIMIT 0x10100L

typedef struct tagPROFILETEXT {
    char Inline[PROFILE_INLINE_SIZE];
    HGLOBAL Block;  // 0 while the text fits in Inline
    LPSTR Text;     // Inline or the block's memory
    DWORD Size;     // the bytes Text has room for
    int Length;     // what the profile function returned
} PROFILETEXT;

// Reads the value of key (with the default), or with key NULL the list of the
// section's key names, each ended by a NUL and the list by one more.  FALSE,
// with an empty text, when no buffer large enough could be had.  Release the
// text with ReleaseProfileText in either case.
BOOL ReadProfileText(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPCSTR file,
                     PROFILETEXT* text);
// Clears the text and gives back its memory.
void ReleaseProfileText(PROFILETEXT* text);

// TRUE when a line of the key stands in the section, whatever its value: an
// empty value and a missing key read alike, so two different defaults tell
// them apart.
BOOL ProfileKeyExists(LPCSTR section, LPCSTR key, LPCSTR file);

// Deletes the key from the section, every line of it: a deletion removes the
// first line only and brings the next one to light.  FALSE when a deletion
// was refused.
BOOL DeleteEveryLine(LPCSTR section, LPCSTR key, LPCSTR file);

// Deletes the section when no key is left in it: the sections the lock
// makes for itself leave no trace once the unlock has emptied them.
void DeleteSectionIfEmpty(LPCSTR section, LPCSTR file);

// The walk over a key list: the next key after `key`, or NULL at the end.
LPSTR NextKey(PROFILETEXT* list, LPSTR key);
// TRUE when a key of the list before `key` has the same name (without regard
// to case): the key was handled with it already.
BOOL SeenBefore(const PROFILETEXT* list, LPCSTR key);
