// LoadCursor and SetCursor for the standard cursors.
#include "platform/user/cursor.h"

#include "platform/core/session.h"

namespace platform {

namespace {

struct CursorState {
    HCURSOR current = StandardCursor(IDC_ARROW);
    std::vector<HCURSOR> history;
};

CursorState& State() { return Session::current().state<CursorState>(); }

}  // namespace

HCURSOR CurrentCursor() { return State().current; }
const std::vector<HCURSOR>& CursorHistory() { return State().history; }

}  // namespace platform

HCURSOR WINAPI LoadCursor(HINSTANCE instance, LPCSTR cursorName) {
    // Only the standard cursors exist: no module of ours has cursor resources.
    if (instance != 0 || cursorName == nullptr || !IS_INTRESOURCE(cursorName)) return 0;
    if (cursorName == IDC_ARROW || cursorName == IDC_IBEAM || cursorName == IDC_WAIT) {
        return platform::StandardCursor(cursorName);
    }
    return 0;
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
    auto& state = platform::State();
    HCURSOR previous = state.current;
    state.current = cursor;  // 0 hides the cursor
    state.history.push_back(cursor);
    return previous;
}
