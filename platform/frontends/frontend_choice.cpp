// The frontend chosen for the session's dialogs, the screenshot asked for,
// and what the last dialog ended with.
#include <memory>

#include "platform/core/session.h"
#include "platform/frontends/dialog_frontend.h"
#include "platform/frontends/keys_frontend.h"
#include "platform/frontends/screen_capture.h"
#include "platform/frontends/terminal_frontend.h"
#include "platform/frontends/window_frontend.h"

namespace platform {

namespace {

struct FrontendState {
    std::unique_ptr<ScreenCapture> capture;    // the frontend may draw for it: it goes last
    std::unique_ptr<DialogFrontend> frontend;  // null: dialogs cannot be shown
    std::optional<int> lastResult;
};

FrontendState& State() { return Session::current().state<FrontendState>(); }

}  // namespace

void UseKeysFrontend(std::vector<KeyEvent> keys) {
    State().frontend = std::make_unique<KeysFrontend>(std::move(keys));
}

void UseTerminalFrontend() { State().frontend = std::make_unique<TerminalFrontend>(); }

void UseWindowFrontend() { State().frontend = std::make_unique<WindowFrontend>(); }

void UseFrontend(std::unique_ptr<DialogFrontend> frontend) {
    State().frontend = std::move(frontend);
}

void UseNoFrontend() { State().frontend.reset(); }

void CaptureScreenTo(const std::string& pngPath) {
    FrontendState& state = State();
    state.capture = std::make_unique<ScreenCapture>(pngPath);
    // Without a frontend no dialog is shown, and only the end is drawn.
    if (state.frontend)
        state.frontend =
            std::make_unique<CapturingFrontend>(std::move(state.frontend), *state.capture);
}

void FinishScreenCapture() {
    if (ScreenCapture* capture = State().capture.get()) capture->finish();
}

DialogFrontend* ActiveFrontend() { return State().frontend.get(); }

void RecordDialogResult(int result) { State().lastResult = result; }

std::optional<int> LastDialogResult() {
    return Session::active() ? State().lastResult : std::nullopt;
}

}  // namespace platform
