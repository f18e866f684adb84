// The ASCII-only case rules that DOS names and INI keys need: upper-casing in
// place and comparing without regard to case.  Bytes outside a to z and A to Z
// are never changed.
#pragma once

#include "deskward.h"

// The capital of a to z; every other byte as it is.
char UpperCaseChar(char c);
// Turns a to z into A to Z in place; every other byte stays.
void UpperCaseText(LPSTR text);
// TRUE when the two texts are equal without regard to ASCII case.
BOOL SameTextIgnoringCase(LPCSTR first, LPCSTR second);
