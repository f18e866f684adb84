// Reading INI text as the profile functions read it; see ini_text.h.
#include "ini_text.h"

#include <cstring>

#include "ascii_text.h"

static BOOL IsBlank(char c) { return c == ' ' || c == '\t'; }

BOOL NextTextLine(const char FAR* data, DWORD readable, DWORD* at, TEXTLINE* line) {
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

// The span [from, to) trimmed of blanks.
static void Trim(const char FAR* data, DWORD* from, DWORD* to) {
    while (*from < *to && IsBlank(data[*from])) ++*from;
    while (*to > *from && IsBlank(data[*to - 1])) --*to;
}

// What a line says, trimmed: up to a NUL, without the blanks around it.
static void LineView(const char FAR* data, const TEXTLINE* line, DWORD* from, DWORD* to) {
    DWORD end = line->Start;
    while (end < line->End && data[end] != '\0') ++end;
    *from = line->Start;
    *to = end;
    Trim(data, from, to);
}

BOOL SpanIsName(const char FAR* data, DWORD from, DWORD to, LPCSTR name) {
    DWORD nameFrom = 0;
    DWORD nameTo = static_cast<DWORD>(std::strlen(name));
    Trim(name, &nameFrom, &nameTo);
    if (to - from != nameTo - nameFrom) return FALSE;
    for (DWORD i = 0; i < to - from; ++i) {
        if (UpperCaseChar(data[from + i]) != UpperCaseChar(name[nameFrom + i])) return FALSE;
    }
    return TRUE;
}

BOOL SectionNameOf(const char FAR* data, const TEXTLINE* line, DWORD* from, DWORD* to) {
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

BOOL KeyPartsOf(const char FAR* data, const TEXTLINE* line, DWORD* nameFrom, DWORD* nameTo,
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

BOOL ReadInPart(const TEXTLINE* line, DWORD readable, DWORD size) {
    return line->Next > readable || (line->Next == readable && size > readable);
}

void StartKeyScan(KEYSCAN* scan, const char FAR* data, DWORD readable, LPCSTR section, LPCSTR key) {
    scan->Data = data;
    scan->Readable = readable;
    scan->Section = section;
    scan->Key = key;
    scan->At = 0;
    scan->InSection = FALSE;
    scan->Ended = FALSE;
}

BOOL NextLineOfKey(KEYSCAN* scan, KEYLINE* found) {
    TEXTLINE line;
    while (!scan->Ended && NextTextLine(scan->Data, scan->Readable, &scan->At, &line)) {
        DWORD from, to;
        if (SectionNameOf(scan->Data, &line, &from, &to)) {
            // The first section of that name counts: the walk ends at the next.
            if (scan->InSection) scan->Ended = TRUE;
            scan->InSection = !scan->Ended && SpanIsName(scan->Data, from, to, scan->Section);
            continue;
        }
        if (!scan->InSection) continue;
        if (!KeyPartsOf(scan->Data, &line, &found->NameFrom, &found->NameTo, &found->ValueFrom,
                        &found->ValueTo)) {
            continue;
        }
        if (!SpanIsName(scan->Data, found->NameFrom, found->NameTo, scan->Key)) continue;
        found->Line = line;
        return TRUE;
    }
    return FALSE;
}

BOOL IniFilePath(LPCSTR file, LPSTR path) {
    char windowsDir[PATH_SIZE];
    return GetWindowsDir(windowsDir) && JoinPath(path, windowsDir, file);
}

int ReadIniText(LPCSTR file, WHOLEFILE* whole, DWORD* readable) {
    char path[PATH_SIZE];
    if (!IniFilePath(file, path)) return INI_TEXT_FAILED;
    int read = TryReadWholeFile(path, INI_READ_LIMIT + 1, whole);
    if (read == WHOLE_FILE_MISSING) return INI_TEXT_MISSING;
    if (read != WHOLE_FILE_READ) return INI_TEXT_FAILED;
    *readable = whole->Size < INI_READ_LIMIT ? whole->Size : INI_READ_LIMIT;
    return INI_TEXT_READ;
}
