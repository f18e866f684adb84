// One start of Windows on a machine directory.
#include "host/start.h"

#include "deskward.h"
#include "platform/core/module.h"
#include "platform/programs/programs.h"

namespace host {

// The session ends with this call. Whatever has to read the machine after the start must do so in
// options.afterStart.
StartOutcome RunStart(const std::string& machineDirectory, const StartOptions& options) {
    platform::Session session(machineDirectory);
    return RunStart(session, options);
}

StartOutcome RunStart(platform::Session& session, const StartOptions& options) {
    if (options.clock) session.setClock(*options.clock);
    // The front end is chosen before the library is loaded, because the password dialog can come
    // up inside LibMain.
    switch (options.frontend) {
        case Frontend::Keys:
            platform::UseKeysFrontend(options.keys);
            break;
        case Frontend::Terminal:
            platform::UseTerminalFrontend();
            break;
        case Frontend::Window:
            platform::UseWindowFrontend();
            break;
        case Frontend::None:
            platform::UseNoFrontend();
            break;
    }
    if (options.screenshot) platform::CaptureScreenTo(*options.screenshot);
    if (options.beforeLoad) options.beforeLoad(session);

    StartOutcome outcome;
    HINSTANCE instance = platform::LoadModule("DESKWARD", DeskwardResources);
    InitLibraryData();
    // Windows ending and the power going off are ordinary ends of a start and are recorded in the
    // outcome. Any other exception leaves the function.
    try {
        // Stored before the yield, so a result of 1 remains even if a program then ends Windows.
        outcome.result = LibMain(instance, 0, 0, const_cast<LPSTR>(""));
        // The programs that the library started run once the loader yields.
        session.yield();
    } catch (const platform::WindowsEnded& ended) {
        outcome.windows = ended.restart ? WindowsState::Restart : WindowsState::Exited;
    } catch (const platform::PoweredOff& off) {
        outcome.poweredOff = true;
        outcome.powerOffReason = off.reason;
    }
    // Read after the try block, so these fields are filled in however the start ended.
    outcome.dialog = platform::LastDialogResult();
    outcome.currentUser = CurrentUser;
    outcome.launched = session.launches;
    outcome.debugOutput = session.debugOutput;
    outcome.criticalErrorPrompts = session.criticalErrorPrompts;
    outcome.shellStarted = platform::ShellStarted();
    // A screenshot that fails is noted in the outcome, so the rest of it still reaches the caller.
    try {
        platform::FinishScreenCapture();
    } catch (const std::runtime_error& e) {
        outcome.screenshotProblem = e.what();
    }
    // Runs while the session is still open, but after the outcome was copied from it; launches
    // made here do not appear there.
    if (options.afterStart) options.afterStart(session);
    return outcome;
}

// The order matters, since a result of 1 can stand beside an ended Windows: result 1 with Exited
// gives 3, not 0. No result while Windows is still running gives 1.
int ExitCodeFor(const StartOutcome& outcome) {
    if (outcome.poweredOff) return 5;
    if (outcome.windows == WindowsState::Exited) return 3;
    if (outcome.windows == WindowsState::Restart) return 4;
    if (outcome.result && *outcome.result == 1) return 0;
    return 1;
}

}  // namespace host
