// The mouse cursor as USER keeps it: the standard cursors, the one showing
// now, and every SetCursor of the session in order, so a test can see the
// hourglass during a pass and the arrow after it.
#pragma once

#include <vector>

#include "windows.h"

namespace platform {

// The handle LoadCursor(NULL, IDC_...) gives for a standard cursor.
inline HCURSOR StandardCursor(LPCSTR idc) {
    return static_cast<HCURSOR>(reinterpret_cast<std::uintptr_t>(idc));
}

HCURSOR CurrentCursor();
const std::vector<HCURSOR>& CursorHistory();

}  // namespace platform
