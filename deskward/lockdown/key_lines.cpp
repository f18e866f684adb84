// The later lines of a key, read from and written into an INI file's text.
//
// The text is read as the profile functions read it: only its first 64 KB
// count, CR LF, a lone LF and a lone CR all end a line, a NUL ends what a line
// says, names match without regard to case once their blanks are trimmed, and
// of two sections with the same name the first one counts.
//
// A rewrite goes in steps that a power cut can stop anywhere: the new text is
// written as NAME.$$$ and renamed to NAME.$$W once it is whole; then the INI
// file steps aside as NAME.$$O, NAME.$$W takes its name, and NAME.$$O goes.
// The next FinishIniRewrite deletes a NAME.$$$ (not whole) and finishes the
// renames of a NAME.$$W.
#include "key_lines.h"

#include <cstring>

#include "dos.h"
#include "lockdown.h"
#include "whole_file.h"

// What Windows reads of an INI file.  Every line the system looks at or
// changes lies in it; the bytes after it are copied as they are.
#define INI_READ_LIMIT 0x10000L
#define KEY_LINES_FIRST_BLOCK 512
// The piece in which a rewrite copies the bytes past what Windows reads.
#define COPY_PIECE 4096

// ---------------------------------------------------------------- values --

void InitKeyLines(KEYLINES* lines) {
    lines->Block = 0;
    lines->Values = NULL;
    lines->Size = 0;
    lines->Used = 0;
    lines->Count = 0;
}

BOOL AddKeyLine(KEYLINES* lines, LPCSTR value) {
    return AddKeyLineSpan(lines, value, static_cast<DWORD>(std::strlen(value)));
}

BOOL AddKeyLineSpan(KEYLINES* lines, const char FAR* value, DWORD valueLength) {
    DWORD length = valueLength + 1;
    if (lines->Count == 0xFFFF) return FALSE;
    if (lines->Used + length > lines->Size) {
        DWORD size = lines->Size == 0 ? KEY_LINES_FIRST_BLOCK : lines->Size;
        while (size < lines->Used + length) size *= 2;
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
        LPSTR memory = block != 0 ? static_cast<LPSTR>(GlobalLock(block)) : NULL;
        if (memory == NULL) {
            if (block != 0) GlobalFree(block);
            return FALSE;
        }
        if (lines->Block != 0) {
            std::memcpy(memory, lines->Values, lines->Used);
            std::memset(lines->Values, 0, lines->Size);
            GlobalUnlock(lines->Block);
            GlobalFree(lines->Block);
        }
        lines->Block = block;
        lines->Values = memory;
        lines->Size = size;
    }
    std::memcpy(lines->Values + lines->Used, value, valueLength);
    lines->Values[lines->Used + valueLength] = '\0';
    lines->Used += length;
    ++lines->Count;
    return TRUE;
}

LPCSTR NextKeyLine(const KEYLINES* lines, LPCSTR value) {
    if (lines->Count == 0) return NULL;
    LPCSTR next = value == NULL ? lines->Values : value + std::strlen(value) + 1;
    return next < lines->Values + lines->Used ? next : NULL;
}

void ReleaseKeyLines(KEYLINES* lines) {
    if (lines->Block != 0) {
        std::memset(lines->Values, 0, lines->Size);
        GlobalUnlock(lines->Block);
        GlobalFree(lines->Block);
    }
    InitKeyLines(lines);
}

// ------------------------------------------------------------- the text --

// One line of the text: where it starts, where its line end starts, and where
// the next line starts.
typedef struct tagTEXTLINE {
    DWORD Start;
    DWORD End;
    DWORD Next;
} TEXTLINE;

static BOOL IsBlank(char c) { return c == ' ' || c == '\t'; }

// The next line from *at within the readable part; FALSE after the last.
static BOOL NextLine(const char FAR* data, DWORD readable, DWORD* at, TEXTLINE* line) {
    if (*at >= readable) return FALSE;
    line->Start = *at;
    DWORD i = *at;
    while (i < readable && data[i] != '\r' && data[i] != '\n') ++i;
    line->End = i;
    if (i < readable && data[i] == '\r' && i + 1 < readable && data[i + 1] == '\n') {
        i += 2;
    } else if (i < readable) {
        ++i;
    }
    line->Next = i;
    *at = i;
    return TRUE;
}

// What a line says, trimmed: up to a NUL, without the blanks around it.
static void LineView(const char FAR* data, const TEXTLINE* line, DWORD* from, DWORD* to) {
    DWORD end = line->Start;
    while (end < line->End && data[end] != '\0') ++end;
    DWORD start = line->Start;
    while (start < end && IsBlank(data[start])) ++start;
    while (end > start && IsBlank(data[end - 1])) --end;
    *from = start;
    *to = end;
}

// The span [from, to) trimmed of blanks.
static void Trim(const char FAR* data, DWORD* from, DWORD* to) {
    while (*from < *to && IsBlank(data[*from])) ++*from;
    while (*to > *from && IsBlank(data[*to - 1])) --*to;
}

static char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The span equals the name (trimmed) without regard to case.
static BOOL SameName(const char FAR* data, DWORD from, DWORD to, LPCSTR name) {
    DWORD nameFrom = 0;
    DWORD nameTo = static_cast<DWORD>(std::strlen(name));
    Trim(name, &nameFrom, &nameTo);
    if (to - from != nameTo - nameFrom) return FALSE;
    for (DWORD i = 0; i < to - from; ++i) {
        if (Upper(data[from + i]) != Upper(name[nameFrom + i])) return FALSE;
    }
    return TRUE;
}

// A section header: the name between '[' and the first ']', trimmed.
static BOOL SectionName(const char FAR* data, const TEXTLINE* line, DWORD* from, DWORD* to) {
    DWORD start, end;
    LineView(data, line, &start, &end);
    if (start == end || data[start] != '[') return FALSE;
    DWORD close = start + 1;
    while (close < end && data[close] != ']') ++close;
    if (close == end) return FALSE;
    *from = start + 1;
    *to = close;
    Trim(data, from, to);
    return TRUE;
}

// A key line: its name and its value as the profile functions read them.
static BOOL KeyParts(const char FAR* data, const TEXTLINE* line, DWORD* nameFrom, DWORD* nameTo,
                     DWORD* valueFrom, DWORD* valueTo) {
    DWORD start, end;
    LineView(data, line, &start, &end);
    if (start == end || data[start] == ';' || data[start] == '[') return FALSE;
    DWORD equals = start;
    while (equals < end && data[equals] != '=') ++equals;
    if (equals == end) return FALSE;
    *nameFrom = start;
    *nameTo = equals;
    Trim(data, nameFrom, nameTo);
    if (*nameFrom == *nameTo) return FALSE;
    *valueFrom = equals + 1;
    *valueTo = end;
    Trim(data, valueFrom, valueTo);
    // One pair of matching quotes around the whole value is not part of it.
    if (*valueTo - *valueFrom >= 2 && (data[*valueFrom] == '"' || data[*valueFrom] == '\'') &&
        data[*valueTo - 1] == data[*valueFrom]) {
        ++*valueFrom;
        --*valueTo;
    }
    return TRUE;
}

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

static void StartKeyScan(KEYSCAN* scan, const char FAR* data, DWORD readable, LPCSTR section,
                         LPCSTR key) {
    scan->Data = data;
    scan->Readable = readable;
    scan->Section = section;
    scan->Key = key;
    scan->At = 0;
    scan->InSection = FALSE;
    scan->Ended = FALSE;
}

// The next line of the key, in file order; FALSE after the last.
static BOOL NextKeyLineOf(KEYSCAN* scan, KEYLINE* found) {
    TEXTLINE line;
    while (!scan->Ended && NextLine(scan->Data, scan->Readable, &scan->At, &line)) {
        DWORD from, to;
        if (SectionName(scan->Data, &line, &from, &to)) {
            // The first section of that name counts: the walk ends at the next.
            if (scan->InSection) scan->Ended = TRUE;
            scan->InSection = !scan->Ended && SameName(scan->Data, from, to, scan->Section);
            continue;
        }
        if (!scan->InSection) continue;
        if (!KeyParts(scan->Data, &line, &found->NameFrom, &found->NameTo, &found->ValueFrom,
                      &found->ValueTo)) {
            continue;
        }
        if (!SameName(scan->Data, found->NameFrom, found->NameTo, scan->Key)) continue;
        found->Line = line;
        return TRUE;
    }
    return FALSE;
}

// A line that Windows reads only in part: it runs into the text past 64 KB.
static BOOL ReadInPart(const TEXTLINE* line, DWORD readable, DWORD size) {
    return line->Next > readable || (line->Next == readable && size > readable);
}

// ------------------------------------------------------------ the files --

// The INI file's path in the Windows directory, and the names of a rewrite
// beside it: NAME.$$$ while the new text is written, NAME.$$W once it is
// whole, NAME.$$O for the old file while the new one takes its name.
typedef struct tagREWRITEPATHS {
    char Ini[PATH_SIZE];
    char Work[PATH_SIZE];
    char Whole[PATH_SIZE];
    char Old[PATH_SIZE];
} REWRITEPATHS;

static BOOL RewritePaths(LPCSTR file, REWRITEPATHS* paths) {
    char windowsDir[PATH_SIZE];
    char base[9];
    std::size_t length = 0;
    while (file[length] != '\0' && file[length] != '.' && length < 8) {
        base[length] = Upper(file[length]);
        ++length;
    }
    base[length] = '\0';
    char work[16];
    char whole[16];
    char old[16];
    wsprintf(work, "%s.$$$", base);
    wsprintf(whole, "%s.$$W", base);
    wsprintf(old, "%s.$$O", base);
    return GetWindowsDir(windowsDir) && JoinPath(paths->Ini, windowsDir, file) &&
           JoinPath(paths->Work, windowsDir, work) && JoinPath(paths->Whole, windowsDir, whole) &&
           JoinPath(paths->Old, windowsDir, old);
}

static BOOL FileExists(LPCSTR path) {
    OFSTRUCT openInfo;
    return OpenFile(path, &openInfo, OF_EXIST) != HFILE_ERROR;
}

// Deletes a file of ours, whatever attributes it carries.
static BOOL DeleteOwnFile(LPCSTR path) {
    OFSTRUCT openInfo;
    if (!FileExists(path)) return TRUE;
    SetProtectAttributes(path, 0);
    return OpenFile(path, &openInfo, OF_DELETE) != HFILE_ERROR;
}

// Reads what Windows reads of an INI file of the Windows directory, and one
// byte more, which tells whether the file goes on past it, and how much of it
// Windows reads; the paths of a rewrite beside it.  FALSE when the file is
// missing or empty, or its path cannot be had.  The file stays open for a
// rewrite to copy the rest of it.
static BOOL ReadIniText(LPCSTR file, REWRITEPATHS* paths, WHOLEFILE* whole, DWORD* readable) {
    if (!RewritePaths(file, paths) || !ReadWholeFile(paths->Ini, INI_READ_LIMIT + 1, whole)) {
        return FALSE;
    }
    *readable = whole->Size < INI_READ_LIMIT ? whole->Size : INI_READ_LIMIT;
    return TRUE;
}

// Copies the bytes of an open file from `from` to its end onto another.
static BOOL CopyRest(HFILE source, LONG from, HFILE target) {
    char piece[COPY_PIECE];
    if (_llseek(source, from, 0) != from) return FALSE;
    for (;;) {
        LONG got = _hread(source, piece, COPY_PIECE);
        if (got < 0) return FALSE;
        if (got == 0) return TRUE;
        if (_hwrite(target, piece, got) != got) return FALSE;
    }
}

// Writes the bytes as a new file, followed by the bytes of the old file from
// `restFrom` on (none when the old file ends there).
static BOOL WriteFileBytes(LPCSTR path, const char FAR* data, DWORD size, const WHOLEFILE* old,
                           DWORD restFrom) {
    HFILE file = _lcreat(path, 0);
    if (file == HFILE_ERROR) return FALSE;
    BOOL written = _hwrite(file, data, static_cast<LONG>(size)) == static_cast<LONG>(size);
    if (written && restFrom < old->Size) {
        written = CopyRest(old->File, static_cast<LONG>(restFrom), file);
    }
    if (_lclose(file) == HFILE_ERROR) written = FALSE;
    return written;
}

// The profile functions read the file afresh from now on.
static void ForgetCachedCopy(LPCSTR file) {
    WritePrivateProfileString(NULL, NULL, NULL, file);
    WriteProfileString(NULL, NULL, NULL);
}

// Puts the whole new text in the INI file's place by renames, which need no
// room on the disk: the old file steps aside, the new one takes its name, the
// old one goes.  The INI file is never half written; a power cut between the
// two renames leaves it missing, with the new text whole beside it for the
// next FinishIniRewrite.
static BOOL SwapInWholeText(const REWRITEPATHS* paths) {
    if (FileExists(paths->Ini)) {
        if (!DeleteOwnFile(paths->Old) || _dos_rename(paths->Ini, paths->Old) != 0) return FALSE;
    }
    if (_dos_rename(paths->Whole, paths->Ini) != 0) {
        // The old file goes back, if it stepped aside.
        if (!FileExists(paths->Ini)) _dos_rename(paths->Old, paths->Ini);
        return FALSE;
    }
    DeleteOwnFile(paths->Old);
    return TRUE;
}

void FinishIniRewrite(LPCSTR file) {
    REWRITEPATHS paths;
    if (!RewritePaths(file, &paths)) return;
    DeleteOwnFile(paths.Work);
    if (FileExists(paths.Whole)) {
        SwapInWholeText(&paths);
        ForgetCachedCopy(file);
    } else if (!FileExists(paths.Ini) && FileExists(paths.Old)) {
        // Stepped aside, and nothing to take its place: it comes back.
        _dos_rename(paths.Old, paths.Ini);
        ForgetCachedCopy(file);
    } else {
        DeleteOwnFile(paths.Old);
    }
}

// Writes the new text, then the old file's bytes from `restFrom` on, as
// NAME.$$$, and gives it the name NAME.$$W once it is whole.
static BOOL WriteWholeText(const REWRITEPATHS* paths, const char FAR* text, DWORD size,
                           const WHOLEFILE* old, DWORD restFrom) {
    DeleteOwnFile(paths->Work);
    if (!WriteFileBytes(paths->Work, text, size, old, restFrom) || !DeleteOwnFile(paths->Whole) ||
        _dos_rename(paths->Work, paths->Whole) != 0) {
        DeleteOwnFile(paths->Work);
        return FALSE;
    }
    return TRUE;
}

// Puts the whole new text in the INI file's place.  It gets the INI file's
// attributes (a read-only one stays so).
static BOOL PutWholeTextInPlace(const REWRITEPATHS* paths, LPCSTR file) {
    unsigned attributes = 0;
    if (_dos_getfileattr(paths->Ini, &attributes) == 0) {
        attributes &= _A_RDONLY | _A_HIDDEN | _A_SYSTEM | _A_ARCH;
        if (attributes != 0) SetProtectAttributes(paths->Whole, static_cast<WORD>(attributes));
    }
    BOOL swapped = SwapInWholeText(paths);
    ForgetCachedCopy(file);
    return swapped;
}

// --------------------------------------------------------- the key lines --

BOOL ReadLaterLines(LPCSTR file, LPCSTR section, LPCSTR key, KEYLINES* lines) {
    REWRITEPATHS paths;
    WHOLEFILE whole;
    DWORD readable;
    InitKeyLines(lines);
    if (!ReadIniText(file, &paths, &whole, &readable)) return FALSE;
    const char FAR* data = reinterpret_cast<const char FAR*>(whole.Data);

    BOOL read = TRUE;
    KEYSCAN scan;
    KEYLINE found;
    StartKeyScan(&scan, data, readable, section, key);
    for (WORD number = 0; read && NextKeyLineOf(&scan, &found); ++number) {
        if (number == 0) continue;
        // A line that Windows reads only in part is not moved.
        read = !ReadInPart(&found.Line, readable, whole.Size) &&
               AddKeyLineSpan(lines, data + found.ValueFrom, found.ValueTo - found.ValueFrom);
    }
    ReleaseWholeFile(&whole);
    if (!read) ReleaseKeyLines(lines);
    return read;
}

BOOL WriteLaterLines(LPCSTR file, LPCSTR section, LPCSTR key, const KEYLINES* lines) {
    REWRITEPATHS paths;
    WHOLEFILE whole;
    DWORD readable;
    if (!ReadIniText(file, &paths, &whole, &readable)) return FALSE;
    const char FAR* data = reinterpret_cast<const char FAR*>(whole.Data);

    // Where the first line is and how its key is spelled, and how much the
    // later lines that stand now take (they give way to the values).
    KEYSCAN scan;
    KEYLINE found;
    KEYLINE first = {{0, 0, 0}, 0, 0, 0, 0};
    BOOL haveFirst = FALSE;
    BOOL wholeLines = TRUE;
    DWORD removed = 0;
    StartKeyScan(&scan, data, readable, section, key);
    while (NextKeyLineOf(&scan, &found)) {
        if (ReadInPart(&found.Line, readable, whole.Size)) wholeLines = FALSE;
        if (!haveFirst) {
            first = found;
            haveFirst = TRUE;
        } else {
            removed += found.Line.Next - found.Line.Start;
        }
    }
    if (!haveFirst || !wholeLines) {
        ReleaseWholeFile(&whole);
        return FALSE;
    }

    BOOL endMissing = first.Line.Next == first.Line.End;
    DWORD spelling = first.NameTo - first.NameFrom;
    DWORD added = endMissing ? 2 : 0;
    for (LPCSTR value = NextKeyLine(lines, NULL); value != NULL;
         value = NextKeyLine(lines, value)) {
        added += spelling + 1 + static_cast<DWORD>(std::strlen(value)) + 2;
    }
    // The new lines are read by Windows, or they are not written.
    if (first.Line.Next + added > INI_READ_LIMIT) {
        ReleaseWholeFile(&whole);
        return FALSE;
    }

    // The new text is made of what was read up to the end of what Windows
    // reads; the bytes after that are copied from the file as they stand.
    DWORD size = readable - removed + added;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    char FAR* text = block != 0 ? static_cast<char FAR*>(GlobalLock(block)) : NULL;
    if (text == NULL) {
        if (block != 0) GlobalFree(block);
        ReleaseWholeFile(&whole);
        return FALSE;
    }
    // The file up to the end of the first line, then the new lines...
    DWORD out = first.Line.Next;
    std::memcpy(text, data, out);
    if (endMissing) {
        text[out++] = '\r';
        text[out++] = '\n';
    }
    for (LPCSTR value = NextKeyLine(lines, NULL); value != NULL;
         value = NextKeyLine(lines, value)) {
        std::size_t length = std::strlen(value);
        std::memcpy(text + out, data + first.NameFrom, spelling);
        out += spelling;
        text[out++] = '=';
        std::memcpy(text + out, value, length);
        out += static_cast<DWORD>(length);
        text[out++] = '\r';
        text[out++] = '\n';
    }
    // ... then the rest of it, without the later lines that stood.
    DWORD copyFrom = first.Line.Next;
    StartKeyScan(&scan, data, readable, section, key);
    NextKeyLineOf(&scan, &found);
    while (NextKeyLineOf(&scan, &found)) {
        std::memcpy(text + out, data + copyFrom, found.Line.Start - copyFrom);
        out += found.Line.Start - copyFrom;
        copyFrom = found.Line.Next;
    }
    std::memcpy(text + out, data + copyFrom, readable - copyFrom);
    out += readable - copyFrom;

    BOOL same = out == readable && std::memcmp(text, data, out) == 0;
    BOOL done = same || WriteWholeText(&paths, text, out, &whole, readable);
    // The old file is closed before it steps aside.
    ReleaseWholeFile(&whole);
    if (!same && done) done = PutWholeTextInPlace(&paths, file);
    std::memset(text, 0, size);
    GlobalUnlock(block);
    GlobalFree(block);
    return done;
}

BOOL KeptLinesHaveRoom(LPCSTR file) {
    REWRITEPATHS paths;
    WHOLEFILE whole;
    DWORD readable;
    // No file (or none the profile functions reach), no kept line to lose.
    if (!ReadIniText(file, &paths, &whole, &readable)) return TRUE;
    const char FAR* data = reinterpret_cast<const char FAR*>(whole.Data);

    // The end of the last line of the lock's sections, how many bytes their
    // lines take, and whether any later line is kept at all.  Only the first
    // section of each name counts, as it does for the profile functions.
    DWORD lastEnd = 0;
    DWORD taken = 0;
    BOOL anyKept = FALSE;
    BOOL seenParking = FALSE, seenLater = FALSE;
    int in = 0;  // 0: another section, 1: [OrvaneWard], 2: [OrvaneWard Lines]
    DWORD at = 0;
    TEXTLINE line;
    while (NextLine(data, readable, &at, &line)) {
        DWORD from, to;
        if (SectionName(data, &line, &from, &to)) {
            in = 0;
            if (!seenParking && SameName(data, from, to, PARKING_SECTION)) {
                seenParking = TRUE;
                in = 1;
            } else if (!seenLater && SameName(data, from, to, LATER_LINES_SECTION)) {
                seenLater = TRUE;
                in = 2;
            }
            continue;
        }
        if (in == 0) continue;
        DWORD nameFrom, nameTo, valueFrom, valueTo;
        if (!KeyParts(data, &line, &nameFrom, &nameTo, &valueFrom, &valueTo)) continue;
        if (in == 2) anyKept = TRUE;
        lastEnd = line.Next;
        taken += line.Next - line.Start;
    }
    ReleaseWholeFile(&whole);
    // Each key the unlock brings back puts at most as many bytes in front of
    // these lines as its parked and kept lines take, before they go.
    return !anyKept || lastEnd + taken <= INI_READ_LIMIT;
}
