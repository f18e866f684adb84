// OutputDebugString: text for the debugger, kept in the session as written.
#include "platform/core/session.h"
#include "windows.h"

void WINAPI OutputDebugString(LPCSTR outputString) {
    if (outputString != nullptr) platform::Session::current().debugOutput += outputString;
}
