// The library's only diagnostic: a line to the debugger, written only when the
// debugging version of Windows runs.  The retail version gets nothing.
#include <cstddef>

#include "deskward.h"

void DebugTrace(LPCSTR traceText) {
    if (GetSystemMetrics(SM_DEBUG) == 0) return;
    OutputDebugString("ORV->OrvaneWardPassword : ");
    OutputDebugString(traceText);
    OutputDebugString("\n\r");
}

void DebugTraceNamed(LPCSTR text, LPCSTR name) {
    // One line, cut to the path buffer's size: a trace never writes past it.
    char line[PATH_SIZE];
    std::size_t used = 0;
    LPCSTR parts[2] = {text, name};
    for (LPCSTR part : parts) {
        for (; part != NULL && *part != '\0' && used < PATH_SIZE - 1; ++part) line[used++] = *part;
    }
    line[used] = '\0';
    DebugTrace(line);
}
