// The later lines of a key: the values the lock keeps while a key is moved
// aside, read from an INI file's text and written back into it after the
// key's first line.
#include "key_lines.h"

#include <cstring>

#include "ini_rewrite.h"
#include "ini_text.h"

#define KEY_LINES_FIRST_BLOCK 512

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

// ------------------------------------------------------------ the file --

BOOL ReadLaterLines(LPCSTR file, LPCSTR section, LPCSTR key, KEYLINES* lines) {
    WHOLEFILE whole;
    DWORD readable;
    InitKeyLines(lines);
    if (ReadIniText(file, &whole, &readable) != INI_TEXT_READ) return FALSE;
    const char FAR* data = reinterpret_cast<const char FAR*>(whole.Data);

    BOOL read = TRUE;
    KEYSCAN scan;
    KEYLINE found;
    StartKeyScan(&scan, data, readable, section, key);
    for (WORD number = 0; read && NextLineOfKey(&scan, &found); ++number) {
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
    WHOLEFILE whole;
    DWORD readable;
    if (ReadIniText(file, &whole, &readable) != INI_TEXT_READ) return FALSE;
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
    while (NextLineOfKey(&scan, &found)) {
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
    NextLineOfKey(&scan, &found);
    while (NextLineOfKey(&scan, &found)) {
        std::memcpy(text + out, data + copyFrom, found.Line.Start - copyFrom);
        out += found.Line.Start - copyFrom;
        copyFrom = found.Line.Next;
    }
    std::memcpy(text + out, data + copyFrom, readable - copyFrom);
    out += readable - copyFrom;

    BOOL done;
    if (out == readable && std::memcmp(text, data, out) == 0) {
        ReleaseWholeFile(&whole);
        done = TRUE;
    } else {
        done = RewriteIniText(file, text, out, &whole, readable);
    }
    std::memset(text, 0, size);
    GlobalUnlock(block);
    GlobalFree(block);
    return done;
}
