// ASCII case rules shared by the lockdown passes.
#include "ascii_text.h"

// Rewriting and comparing both fold single bytes through AsciiUpper, so neither depends on a
// locale.
static char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

void UpperCaseText(LPSTR text) {
    for (; *text != '\0'; ++text) *text = AsciiUpper(*text);
}

BOOL SameTextIgnoringCase(LPCSTR first, LPCSTR second) {
    for (;; ++first, ++second) {
        if (AsciiUpper(*first) != AsciiUpper(*second)) return FALSE;
        // The bytes matched, so NUL ends both texts; "AB" against "ABC" already failed at NUL
        // versus 'C'.
        if (*first == '\0') return TRUE;
    }
}
