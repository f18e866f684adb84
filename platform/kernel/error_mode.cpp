// SetErrorMode: whether DOS critical errors would ask the user.
#include "platform/core/session.h"
#include "windows.h"

UINT WINAPI SetErrorMode(UINT mode) {
    auto& session = platform::Session::current();
    UINT previous = session.errorMode;
    session.errorMode = mode;
    return previous;
}
