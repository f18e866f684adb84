// The system's own reader of INI text, for what the profile functions cannot
// tell: where each line of a key stands in the file, and the lines after the
// first.  It reads as the profile functions read: only the first 64 KB of a
// file count, CR LF, a lone LF and a lone CR each end a line, a NUL ends what
// a line says, names match without regard to case once their blanks are
// trimmed, one pair of matching quotes around a value is not part of it, and
// of two sections with the same name the first one counts.
#pragma once

#include "deskward.h"
#include "whole_file.h"

// What Windows reads of an INI file.
#define INI_READ_LIMIT 0x10000L

// One line of the text: where it starts, where its line end starts, and where
// the next line starts.
typedef struct tagTEXTLINE {
    DWORD Start;
    DWORD End;
    DWORD Next;
} TEXTLINE;

// The next line from *at within the readable part; FALSE after the last.
BOOL NextTextLine(const char FAR* data, DWORD readable, DWORD* at, TEXTLINE* line);
// A section header: the name between '[' and the first ']', trimmed.
BOOL SectionNameOf(const char FAR* data, const TEXTLINE* line, DWORD* from, DWORD* to);
// A key line: its name and its value as the profile functions read them.
BOOL KeyPartsOf(const char FAR* data, const TEXTLINE* line, DWORD* nameFrom, DWORD* nameTo,
                DWORD* valueFrom, DWORD* valueTo);
// The span [from, to) of the text is the name (trimmed), without regard to case.
BOOL SpanIsName(const char FAR* data, DWORD from, DWORD to, LPCSTR name);
// A line that Windows reads only in part: it runs into the text past 64 KB
// of a file of `size` bytes.
BOOL ReadInPart(const TEXTLINE* line, DWORD readable, DWORD size);

// A walk over the lines of one key in the first section of a name.
typedef struct tagKEYSCAN {
    const char FAR* Data;
    DWORD Readable;
    LPCSTR Section;
    LPCSTR Key;
    DWORD At;
    BOOL InSection;
    BOOL Ended;
} KEYSCAN;

// A line of the key: where it is, its name and its value.
typedef struct tagKEYLINE {
    TEXTLINE Line;
    DWORD NameFrom, NameTo;
    DWORD ValueFrom, ValueTo;
} KEYLINE;

void StartKeyScan(KEYSCAN* scan, const char FAR* data, DWORD readable, LPCSTR section, LPCSTR key);
// The next line of the key, in file order; FALSE after the last.
BOOL NextLineOfKey(KEYSCAN* scan, KEYLINE* found);

// The path of an INI file of the Windows directory (a bare name) in a
// PATH_SIZE buffer; FALSE when it cannot be had.
BOOL IniFilePath(LPCSTR file, LPSTR path);

// What ReadIniText found.
#define INI_TEXT_READ 0
#define INI_TEXT_MISSING 1  // no such file, or an empty one: no line at all
#define INI_TEXT_FAILED 2   // there, but not read whole: nothing of it counts

// Reads what Windows reads of an INI file of the Windows directory, and one
// byte more, which tells whether the file goes on past it; *readable is what
// Windows reads of it.  The file stays open (whole->File) for a rewrite to
// copy the rest of it; release it with ReleaseWholeFile once read.
int ReadIniText(LPCSTR file, WHOLEFILE* whole, DWORD* readable);
