// The dialog manager's hooks for tests and frontends.
#pragma once

#include "platform/frontends/frontend.h"
#include "windows.h"

namespace platform {

// The next DialogBox of the session fails as if the dialog could not be
// created (out of memory): it returns -1 without calling the procedure.
void FailNextDialog();

// Handles one key for a modal dialog as Windows 3.1's dialog manager does
// (tab order, default button, Escape, Alt+F4, mnemonics, typing into the
// focused edit).
void DialogKey(HWND dialog, const KeyEvent& key);

// The push button that is the default now: the one Enter presses and every
// frontend draws with the thick border.  As in Windows 3.1 the default follows
// the focus: a focused push button that takes input is the default; while the
// focus is anywhere else, the dialog's own default push button (its
// BS_DEFPUSHBUTTON) is, enabled or not.  0 when the dialog has none.
HWND DefaultPushButton(HWND dialog);

// Dialog units to pixels for a dialog whose font has the given base units.
inline int DialogUnitsToPixelsX(int units, int cxChar) { return units * cxChar / 4; }
inline int DialogUnitsToPixelsY(int units, int cyChar) { return units * cyChar / 8; }

}  // namespace platform
