// The controls that USER provides: push buttons, single-line edit fields and
// static texts, pictures and rectangles.
#include <cctype>

#include "platform/gdi/fonts.h"
#include "platform/user/window_table.h"

namespace platform {

namespace {

void Notify(const Window& control, WORD code) {
    SendMessage(control.parent, WM_COMMAND, static_cast<WPARAM>(control.id),
                MAKELONG(control.hwnd, code));
}

// The pixels that a single-line edit has for its text: its width less the
// border and a margin of one pixel on either side.
int EditTextWidth(const Window& edit) {
    int width = edit.rect.right - edit.rect.left;
    if (edit.style & WS_BORDER) width -= 2;
    return width - 2;
}

void EditChar(Window& edit, char ch) {
    HWND hwnd = edit.hwnd;
    if (ch == '\b') {
        if (edit.text.empty()) return;
        edit.text.pop_back();
        Notify(edit, EN_CHANGE);
        return;
    }
    if (static_cast<unsigned char>(ch) < 0x20) return;  // Tab, Enter, Esc belong to the dialog
    if (edit.style & ES_UPPERCASE)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Without ES_AUTOHSCROLL the field takes text only up to its right edge.
    int charWidth = FontAverageWidth(edit.font);
    bool fitsWidth = (edit.style & ES_AUTOHSCROLL) ||
                     static_cast<int>(edit.text.size() + 1) * charWidth <= EditTextWidth(edit);
    if (!fitsWidth || edit.text.size() >= edit.textLimit) {
        Notify(edit, EN_MAXTEXT);
        return;
    }
    edit.text.push_back(ch);
    if (LookupWindow(hwnd)) Notify(edit, EN_CHANGE);
}

}  // namespace

std::string VisibleText(const Window& window) {
    if (IsClass(window, "edit") && (window.style & ES_PASSWORD)) {
        return std::string(window.text.size(), kPasswordChar);
    }
    return window.text;
}

char MnemonicOf(const std::string& text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
    }
    return 0;
}

LRESULT CALLBACK ButtonWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK StaticWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK EditWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* edit = LookupWindow(hwnd);
    if (edit == nullptr) return 0;
    switch (msg) {
        case WM_CHAR:
            if (edit->enabled) EditChar(*edit, static_cast<char>(wParam));
            return 0;
        case EM_LIMITTEXT:
            edit->textLimit = wParam == 0 ? 30000 : wParam;
            return 0;
        case WM_SETFOCUS:
            if (edit->parent) Notify(*edit, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            if (edit->parent) Notify(*edit, EN_KILLFOCUS);
            return 0;
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace platform
