// Painting of the controls that USER provides, inside their parent's client
// area: static texts, icons and rectangles, single-line edit fields and push
// buttons.
#pragma once

#include "platform/gdi/screen_surface.h"
#include "platform/user/window_table.h"

namespace platform {

struct ControlPaint {
    ScreenSurface& screen;
    int originX;  // the parent's client area on the screen
    int originY;
    bool threeD;  // the parent is a dialog with the 3-D look
    HWND focus;
};

void PaintControl(const ControlPaint& paint, const Window& control);

// Whether a push button shows the thick border of the default button now:
// it is the dialog manager's default push button (DefaultPushButton).
bool ShowsDefaultBorder(const Window& button);

}  // namespace platform
