// Whether the lines the lock keeps near the end of what Windows reads of an
// INI file stay readable while the unlock puts the parked keys back.
#include "kept_lines_room.h"

#include "ini_text.h"
#include "lock_definition.h"

BOOL KeptLinesHaveRoom(LPCSTR file) {
    WHOLEFILE whole;
    DWORD readable;
    // No file, no kept line to lose; a file that cannot be read whole cannot
    // tell, and has no room as far as anyone knows.
    int read = ReadIniText(file, &whole, &readable);
    if (read != INI_TEXT_READ) return read == INI_TEXT_MISSING;
    const char FAR* data = reinterpret_cast<const char FAR*>(whole.Data);

    // The end of the last line of the lock's sections, how many bytes their
    // lines take, and whether any later line is kept at all.  Only the first
    // section of each name counts, as it does for the profile functions.
    DWORD lastEnd = 0;
    DWORD taken = 0;
    BOOL anyKept = FALSE;
    BOOL seenParking = FALSE, seenLater = FALSE;
    int in = 0;  // 0: another section, 1: [OrvaneWard], 2: [OrvaneWard Lines]
    DWORD at = 0;
    TEXTLINE line;
    while (NextTextLine(data, readable, &at, &line)) {
        DWORD from, to;
        if (SectionNameOf(data, &line, &from, &to)) {
            in = 0;
            if (!seenParking && SpanIsName(data, from, to, PARKING_SECTION)) {
                seenParking = TRUE;
                in = 1;
            } else if (!seenLater && SpanIsName(data, from, to, LATER_LINES_SECTION)) {
                seenLater = TRUE;
                in = 2;
            }
            continue;
        }
        if (in == 0) continue;
        DWORD nameFrom, nameTo, valueFrom, valueTo;
        if (!KeyPartsOf(data, &line, &nameFrom, &nameTo, &valueFrom, &valueTo)) continue;
        if (in == 2) anyKept = TRUE;
        lastEnd = line.Next;
        taken += line.Next - line.Start;
    }
    ReleaseWholeFile(&whole);
    // Each key the unlock brings back puts at most as many bytes in front of
    // these lines as its parked and kept lines take, before they go.
    return !anyKept || lastEnd + taken <= INI_READ_LIMIT;
}
