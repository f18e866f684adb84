// The password scramble: every Password is kept scrambled, in the user file and
// in memory.  Only the first ten positions are touched; a 0 ends the text.
#include "deskward.h"

#define SCRAMBLED_POSITIONS 10

void ScramblePassword(LPSTR text) {
    for (int i = 0; i < SCRAMBLED_POSITIONS; ++i) {
        BYTE b = (BYTE)text[i];
        if (b == 0) break;
        text[i] = (char)(BYTE)(~b + i);
    }
}

void UnscramblePassword(LPSTR text) {
    for (int i = 0; i < SCRAMBLED_POSITIONS; ++i) {
        BYTE b = (BYTE)text[i];
        if (b == 0) break;
        text[i] = (char)(BYTE) ~(BYTE)(b - i);
    }
}

void WipeText(LPSTR text, WORD size) {
    // Through a volatile pointer, so that the clearing of a buffer that is
    // about to go out of scope is not dropped.
    volatile char* bytes = text;
    for (WORD i = 0; i < size; ++i) bytes[i] = 0;
}
