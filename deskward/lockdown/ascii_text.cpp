// ASCII case rules and the key-list walk shared by the lockdown passes.
#include "ascii_text.h"

#include <cstring>

static char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

void UpperCaseText(LPSTR text) {
    for (; *text != '\0'; ++text) *text = AsciiUpper(*text);
}

BOOL SameTextIgnoringCase(LPCSTR first, LPCSTR second) {
    for (;; ++first, ++second) {
        if (AsciiUpper(*first) != AsciiUpper(*second)) return FALSE;
        if (*first == '\0') return TRUE;
    }
}

int WholeKeysLength(LPCSTR list, int returned, int size) {
    if (returned <= 0) return 0;
    // A list that fitted ends with the NUL of its last key.  One that did not
    // is cut at size - 2 in the middle of a name: that name is dropped.
    if (returned < size - 2 || list[returned - 1] == '\0') return returned;
    int end = returned;
    while (end > 0 && list[end - 1] != '\0') --end;
    return end;
}

LPCSTR EarlierSameKey(LPCSTR list, LPCSTR key) {
    for (LPCSTR earlier = list; earlier < key; earlier += std::strlen(earlier) + 1) {
        if (SameTextIgnoringCase(earlier, key)) return earlier;
    }
    return NULL;
}

BOOL ValueMayBeCut(int returned, int size) { return returned >= size - 1; }
