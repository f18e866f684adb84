// The frontend of a person at a terminal: the dialog is drawn with ncurses as
// a Windows 3.1 dialog looks, and the keys come from the keyboard.  The
// terminal is restored on every way out: the dialog's end, an exception that
// leaves the modal loop, and Ctrl+C (which ends the program with 130).
#pragma once

#include "platform/frontends/dialog_frontend.h"

namespace platform {

class TerminalFrontend : public DialogFrontend {
public:
    TerminalFrontend() = default;
    ~TerminalFrontend() override;
    void open(HWND dialog) override;
    KeyEvent waitForKey(HWND dialog) override;
    void close(HWND dialog) noexcept override;

private:
    bool active_ = false;
};

// Draws the dialog and the other visible top-level windows on the ncurses
// screen, and leaves the cursor at the caret of a focused edit.
void PaintScreen(HWND dialog);

}  // namespace platform
