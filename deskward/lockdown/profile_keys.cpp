// Profile values and key lists read whole, however long they are.
#include "profile_keys.h"

#include <cstring>

#include "ascii_text.h"

// The read filled the buffer: a value comes back cut to size - 1 characters,
// a key list to size - 2.
static BOOL MayBeCut(const PROFILETEXT* text, LPCSTR key) {
    DWORD room = key != NULL ? text->Size - 1 : text->Size - 2;
    return static_cast<DWORD>(text->Length) >= room;
}

static void FreeTextBlock(PROFILETEXT* text) {
    if (text->Block == 0) return;
    // Nothing read stays behind in memory that another program may be given.
    std::memset(text->Text, 0, text->Size);
    GlobalUnlock(text->Block);
    GlobalFree(text->Block);
    text->Block = 0;
}

BOOL ReadProfileText(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPCSTR file,
                     PROFILETEXT* text) {
    text->Block = 0;
    text->Text = text->Inline;
    text->Size = PROFILE_INLINE_SIZE;
    for (;;) {
        text->Length = GetPrivateProfileString(section, key, defaultText, text->Text,
                                               static_cast<int>(text->Size), file);
        if (!MayBeCut(text, key)) return TRUE;
        if (text->Size >= PROFILE_TEXT_LIMIT) break;
        DWORD larger = text->Size * 8 < PROFILE_TEXT_LIMIT ? text->Size * 8 : PROFILE_TEXT_LIMIT;
        FreeTextBlock(text);
        text->Text = text->Inline;
        text->Block = GlobalAlloc(GMEM_MOVEABLE, larger);
        LPSTR memory = text->Block != 0 ? static_cast<LPSTR>(GlobalLock(text->Block)) : NULL;
        if (memory == NULL) {
            if (text->Block != 0) GlobalFree(text->Block);
            text->Block = 0;
            break;
        }
        text->Text = memory;
        text->Size = larger;
    }
    // No room for the whole text: nothing of it counts.
    FreeTextBlock(text);
    text->Text = text->Inline;
    text->Size = PROFILE_INLINE_SIZE;
    text->Inline[0] = '\0';
    text->Inline[1] = '\0';
    text->Length = 0;
    return FALSE;
}

void ReleaseProfileText(PROFILETEXT* text) {
    FreeTextBlock(text);
    text->Text = text->Inline;
    text->Size = PROFILE_INLINE_SIZE;
    text->Length = 0;
    WipeText(text->Inline, PROFILE_INLINE_SIZE);
}

BOOL ProfileKeyExists(LPCSTR section, LPCSTR key, LPCSTR file) {
    char probe[2];
    if (GetPrivateProfileString(section, key, "a", probe, sizeof(probe), file) != 1 ||
        probe[0] != 'a') {
        return TRUE;
    }
    return GetPrivateProfileString(section, key, "b", probe, sizeof(probe), file) != 1 ||
           probe[0] != 'b';
}

BOOL DeleteEveryLine(LPCSTR section, LPCSTR key, LPCSTR file) {
    // The bound only keeps a platform that deletes nothing from holding the
    // pass: no INI file read holds more lines than this.
    for (long line = 0; line < PROFILE_TEXT_LIMIT; ++line) {
        if (!ProfileKeyExists(section, key, file)) return TRUE;
        if (!WritePrivateProfileString(section, key, NULL, file)) return FALSE;
    }
    return !ProfileKeyExists(section, key, file);
}

void DeleteSectionIfEmpty(LPCSTR section, LPCSTR file) {
    char probe[4];
    // A missing section reads as the default, an empty one as an empty list.
    if (GetPrivateProfileString(section, NULL, "?", probe, sizeof(probe), file) != 0) return;
    WritePrivateProfileString(section, NULL, NULL, file);
}

LPSTR NextKey(PROFILETEXT* list, LPSTR key) {
    LPSTR end = list->Text + list->Length;
    LPSTR next = key == NULL ? list->Text : key + std::strlen(key) + 1;
    return next < end && next[0] != '\0' ? next : NULL;
}

BOOL SeenBefore(const PROFILETEXT* list, LPCSTR key) {
    for (LPCSTR earlier = list->Text; earlier < key; earlier += std::strlen(earlier) + 1) {
        if (SameTextIgnoringCase(earlier, key)) return TRUE;
    }
    return FALSE;
}
