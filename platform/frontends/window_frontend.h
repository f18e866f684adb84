// The frontend of a person at an X display: a plain top-level window of the
// machine's screen size shows the screen as GDI draws it (the desktop, the
// dialog, the bubble help), and its keys go through the same key path as the
// terminal's: Tab, Shift+Tab, Enter, Esc, Backspace, Space, Alt+letter, F4
// and Alt+F4.  The window is redrawn whenever it is exposed; closing it from
// the window manager switches the machine off at the prompt, as keys that
// run out do, and so does a display that goes away (exit code 5 at once, with
// one line on standard error).  Nothing of the display is changed but the window itself: no
// grab, no change of the keyboard or the colour map's other cells.
#pragma once

#include <memory>
#include <string>

#include "platform/frontends/dialog_frontend.h"

namespace platform {

class WindowFrontend : public DialogFrontend {
  public:
    // Opens the display that DISPLAY names; throws std::runtime_error when it
    // cannot be opened or the screen's fonts cannot be read.
    WindowFrontend();
    ~WindowFrontend() override;
    void open(HWND dialog) override;
    KeyEvent waitForKey(HWND dialog) override;
    void close(HWND dialog) noexcept override;

    struct Display;  // what Xlib holds for it

  private:
    std::unique_ptr<Display> x_;
};

}  // namespace platform
