// ASCII case rules shared by the lockdown passes.
#include "ascii_text.h"

char UpperCaseChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

void UpperCaseText(LPSTR text) {
    for (; *text != '\0'; ++text) *text = UpperCaseChar(*text);
}

BOOL SameTextIgnoringCase(LPCSTR first, LPCSTR second) {
    for (;; ++first, ++second) {
        if (UpperCaseChar(*first) != UpperCaseChar(*second)) return FALSE;
        if (*first == '\0') return TRUE;
    }
}
