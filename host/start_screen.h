// How `deskward start` shows the password dialog when no keys are given: in a
// window on the X display or in the terminal.
#pragma once

#include "host/start_options.h"

namespace host {

// True for a window: asked for with --window, or, unless --terminal asks for
// the terminal, whenever DISPLAY names a display that can be opened.  A
// display named but not to be opened is said on standard error, and the
// terminal rules apply.  --terminal without a terminal on standard input is
// a usage error.
bool ShowsWindow(const StartCommandOptions& options);

}  // namespace host
