// The dialog functions that reach a control by its identifier.
#include "platform/user/window_table.h"

// Finds a control by scanning the dialog's children in order; the text and message functions below
// work through the handle it gives. The first match wins when identifiers repeat, and a child that
// no longer looks up is skipped.
HWND WINAPI GetDlgItem(HWND dialog, int id) {
    platform::Window* window = platform::LookupWindow(dialog);
    if (window == nullptr) return 0;
    // Identifiers are 16-bit: -1 and 65535 name the same control.
    auto wanted = static_cast<std::int16_t>(id);
    for (HWND child : window->children) {
        platform::Window* c = platform::LookupWindow(child);
        if (c && static_cast<std::int16_t>(c->id) == wanted) return child;
    }
    return 0;
}

int WINAPI GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size) {
    HWND item = GetDlgItem(dialog, id);
    if (item == 0) {
        // A missing control leaves an empty string, not the buffer's old content.
        if (buffer && size > 0) buffer[0] = '\0';
        return 0;
    }
    return GetWindowText(item, buffer, size);
}

BOOL WINAPI SetDlgItemText(HWND dialog, int id, LPCSTR text) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowText(item, text) : FALSE;
}

LRESULT WINAPI SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(dialog, id);
    // 0 may also be the control's own answer, so it does not prove the control missing.
    return item ? SendMessage(item, msg, wParam, lParam) : 0;
}
