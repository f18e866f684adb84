// The frontend of a person at a terminal: the dialog is drawn with ncurses as
// a Windows 3.1 dialog looks, on the controlling terminal (/dev/tty), so that
// standard output may go to a file or a pipe; the keys come from the same
// terminal.  The terminal is restored on every way out: the dialog's end, an
// exception that leaves the modal loop, and Ctrl+C (which ends the program
// with 130).  NO_COLOR, or a terminal without colours, draws in black and
// white with every state still to be seen.
#pragma once

#include <cstdio>
#include <string>

#include "platform/frontends/dialog_frontend.h"
#include "resource.h"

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
    std::FILE* tty_ = nullptr;
    void* screen_ = nullptr;  // the ncurses SCREEN on the terminal
};

// Draws the dialog and the other visible top-level windows on the ncurses
// screen, and leaves the cursor at the caret of a focused edit.  `tty` is the
// descriptor of the terminal, for what goes to it past ncurses.
void PaintScreen(HWND dialog, int tty);

// Whether a dialog of this template can be drawn on a screen of this size.
bool DialogFits(const DIALOGTEMPLATE& dialog, int rows, int columns);
// The smallest screen on which it can be drawn and used; false when none can.
bool DialogNeeds(const DIALOGTEMPLATE& dialog, int& neededRows, int& neededColumns);

// Why a dialog of this template cannot be shown on the controlling terminal
// (no terminal, TERM=dumb or unknown, a screen too small), in one line; empty
// when it can.
std::string TerminalProblem(const DIALOGTEMPLATE& dialog);

}  // namespace platform
