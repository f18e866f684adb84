// The library's only diagnostic: a line to the debugger, written only when the
// debugging version of Windows runs.  The retail version gets nothing.
#include "deskward.h"

void DebugTrace(LPCSTR traceText) {
    if (GetSystemMetrics(SM_DEBUG) == 0) return;
    OutputDebugString("ORV->OrvaneWardPassword : ");
    OutputDebugString(traceText);
    OutputDebugString("\n\r");
}
