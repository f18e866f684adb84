// One start of Windows on a machine directory: the platform comes up, the
// DESKWARD library is loaded and its LibMain runs once, the tasks it started
// get their turn, and the outcome is collected for the report.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/session.h"
#include "platform/frontends/frontend.h"

namespace host {

enum class Frontend { Keys, Terminal, Window, None };

struct StartOptions {
    Frontend frontend = Frontend::Keys;
    std::vector<platform::KeyEvent> keys;  // for Frontend::Keys
    std::optional<std::tm> clock;          // a fixed clock for DOS and the C runtime
    // The screen as a PNG file when the start is over (start_screen.h).
    std::optional<std::string> screenshot;
    // Called with the running session before LibMain, for tests that inject faults.
    std::function<void(platform::Session&)> beforeLoad;
    // Called with the session once the start is over, before Windows goes away,
    // for what the report reads from the disk as the start left it.
    std::function<void(platform::Session&)> afterStart;
};

enum class WindowsState { Running, Exited, Restart };

struct StartOutcome {
    std::optional<int> result;  // what LibMain returned; empty when it never returned
    std::optional<int> dialog;  // what the password dialog ended with
    int currentUser = 0;
    std::vector<platform::Launch> launched;
    WindowsState windows = WindowsState::Running;
    bool poweredOff = false;  // the keys ran out at a prompt, or a power cut
    std::string powerOffReason;
    std::string debugOutput;
    int criticalErrorPrompts = 0;
    bool shellStarted = false;
    // Why the screenshot asked for could not be written ("" when it was, or
    // when none was asked for).
    std::string screenshotProblem;
};

// Runs one start.  Throws std::runtime_error when the machine cannot be opened.
StartOutcome RunStart(const std::string& machineDirectory, const StartOptions& options);
// Runs one start in a session already opened (to run Windows) on the machine.
StartOutcome RunStart(platform::Session& session, const StartOptions& options);

// The exit code of `deskward start` for an outcome.
int ExitCodeFor(const StartOutcome& outcome);

}  // namespace host
