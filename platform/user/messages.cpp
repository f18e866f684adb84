// Sending and posting messages.  A sent message is handled by the target's
// window procedure before SendMessage returns, whichever task owns the window;
// a posted one waits until the loading task yields (the modal loop of a dialog
// yields each time it waits for input).
#include "platform/core/session.h"
#include "platform/user/window_table.h"

LRESULT WINAPI SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    platform::Window* window = platform::LookupWindow(hwnd);
    if (window == nullptr || window->proc == nullptr) return 0;
    return window->proc(hwnd, msg, wParam, lParam);
}

BOOL WINAPI PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!platform::LookupWindow(hwnd)) return FALSE;
    platform::Session::current().queueTask([hwnd, msg, wParam, lParam] {
        // The window may have gone while the message waited.
        if (platform::LookupWindow(hwnd)) SendMessage(hwnd, msg, wParam, lParam);
    });
    return TRUE;
}
