// The choice between the window and the terminal for the password dialog.
#include "host/start_screen.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "host/command_error.h"
#include "platform/frontends/frontend.h"

namespace host {

// Settles the display by precedence: the two flags come first, then DISPLAY, which counts only
// when the platform can open it.
bool ShowsWindow(const StartCommandOptions& options) {
    if (options.window) return true;
    if (options.terminal) {
        if (!isatty(STDIN_FILENO)) {
            throw UsageError("--terminal needs a terminal on standard input");
        }
        return false;
    }
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset, so no warning is printed for it.
    if (display == nullptr || display[0] == '\0') return false;
    std::string problem;
    if (platform::DisplayAvailable(&problem)) return true;
    std::cerr << "deskward: no window: " << problem << "\n";
    return false;
}

}  // namespace host
