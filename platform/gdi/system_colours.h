// The colours of the display elements (window frames, captions, the 3-D face
// of buttons ...), read from WIN.INI's [colors] section as Windows reads it
// when it starts, with Windows 3.1's own colours for keys that are absent.
#pragma once

#include "windows.h"

namespace platform {

inline constexpr int kSystemColourCount = 21;

// Reads [colors] of WIN.INI now, as Windows does once at its start; later
// changes of the file are not seen in this session.  GetSysColor reads them on
// first use when this was not called.
void LoadSystemColours();

// The WIN.INI key of a system colour ("ActiveTitle" for COLOR_ACTIVECAPTION),
// or nullptr for an index that names none.
const char* SystemColourKey(int index);

// The colour of a WIN.INI value "red green blue" (three decimal numbers of 0
// to 255, separated by blanks); false for any other text.
bool ParseColourValue(const char* text, COLORREF& colour);

}  // namespace platform
