// The frontend as the dialog manager sees it: where the keys of a modal dialog
// come from and who is shown its state.  One frontend is chosen per session
// (frontend.h); without a choice there is none, and a dialog cannot be made.
#pragma once

#include <memory>

#include "platform/frontends/frontend.h"
#include "windows.h"

namespace platform {

class DialogFrontend {
  public:
    virtual ~DialogFrontend() = default;
    // A modal dialog is about to wait for input for the first time.
    virtual void open(HWND dialog) = 0;
    // The next key for the dialog, after showing its current state; throws
    // PoweredOff when no key will ever come.
    virtual KeyEvent waitForKey(HWND dialog) = 0;
    // The dialog has ended, or its loop is left by an exception.
    virtual void close(HWND dialog) noexcept = 0;
};

// Chooses a frontend of the caller's own for the session's dialogs (a test's,
// or a display that the host program brings).
void UseFrontend(std::unique_ptr<DialogFrontend> frontend);

// The session's frontend, or nullptr when dialogs cannot be shown.
DialogFrontend* ActiveFrontend();
// Recorded by DialogBox for LastDialogResult().
void RecordDialogResult(int result);

}  // namespace platform
