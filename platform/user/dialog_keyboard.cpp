// The keyboard of a modal dialog as Windows 3.1's dialog manager handles it:
// Tab and Shift+Tab over the enabled tab stops, Enter for the default push
// button (which follows the focus), Escape as the cancel command, Alt+F4 as the close
// command, mnemonics, Space on a button, and typing into the focused edit.
#include <algorithm>

#include "platform/user/dialog.h"
#include "platform/user/window_table.h"

namespace platform {

namespace {

void Command(HWND dialog, int id, HWND control, WORD code) {
    SendMessage(dialog, WM_COMMAND, static_cast<WPARAM>(id), MAKELONG(control, code));
}

// A disabled or hidden button takes no input and issues no command.
void Press(HWND dialog, const Window& button) {
    if (!button.enabled || !IsWindowVisible(button.hwnd)) return;
    Command(dialog, button.id, button.hwnd, BN_CLICKED);
}

Window* FocusedControl(HWND dialog) {
    Window* focus = LookupWindow(GetFocus());
    return focus && focus->parent == dialog ? focus : nullptr;
}

bool TakesInput(const Window& control) { return control.enabled && IsWindowVisible(control.hwnd); }

void MoveFocus(Window& dialog, int direction) {
    std::vector<HWND> stops;
    for (HWND child : dialog.children) {
        Window* c = LookupWindow(child);
        if (c && (c->style & WS_TABSTOP) && TakesInput(*c)) stops.push_back(child);
    }
    if (stops.empty()) return;
    // Where the focus stands in the template order decides the next stop, even
    // when the focused control is not a tab stop itself.
    HWND focus = GetFocus();
    auto position = std::find(dialog.children.begin(), dialog.children.end(), focus);
    if (position == dialog.children.end()) {
        SetFocus(direction > 0 ? stops.front() : stops.back());
        return;
    }
    std::size_t index = static_cast<std::size_t>(position - dialog.children.begin());
    std::size_t count = dialog.children.size();
    for (std::size_t step = 1; step <= count; ++step) {
        std::size_t i = direction > 0 ? (index + step) % count : (index + count - step) % count;
        HWND candidate = dialog.children[i];
        if (std::find(stops.begin(), stops.end(), candidate) != stops.end()) {
            SetFocus(candidate);
            return;
        }
    }
}

void Enter(Window& dialog) {
    if (Window* button = LookupWindow(DefaultPushButton(dialog.hwnd))) {
        Press(dialog.hwnd, *button);  // a disabled default button: nothing happens
        return;
    }
    // No default button: the dialog gets IDOK, unless an OK button is disabled.
    HWND ok = GetDlgItem(dialog.hwnd, IDOK);
    if (ok != 0 && !IsWindowEnabled(ok)) return;
    Command(dialog.hwnd, IDOK, ok, BN_CLICKED);
}

void Escape(Window& dialog) {
    HWND cancel = GetDlgItem(dialog.hwnd, IDCANCEL);
    if (cancel != 0 && !IsWindowEnabled(cancel)) return;
    Command(dialog.hwnd, IDCANCEL, cancel, BN_CLICKED);
}

bool IsStaticText(const Window& control) {
    if (!IsClass(control, "static")) return false;
    DWORD kind = control.style & 0x0FL;
    return kind <= SS_RIGHT;  // left, centred or right text; not icons or rectangles
}

// Alt+letter, or a letter while the focus is on a control that does not take
// characters: the first visible, enabled control after the focus whose text
// has that mnemonic.  A button is pressed; a label sends the focus to the
// next control that takes input.
void Mnemonic(Window& dialog, char letter) {
    letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    std::size_t count = dialog.children.size();
    if (count == 0 || letter == 0) return;
    auto position = std::find(dialog.children.begin(), dialog.children.end(), GetFocus());
    std::size_t start = position == dialog.children.end()
                            ? count - 1
                            : static_cast<std::size_t>(position - dialog.children.begin());
    for (std::size_t step = 1; step <= count; ++step) {
        std::size_t i = (start + step) % count;
        Window* c = LookupWindow(dialog.children[i]);
        if (c == nullptr || IsClass(*c, "edit") || !TakesInput(*c)) continue;
        if (MnemonicOf(c->text) != letter) continue;
        if (IsClass(*c, "button")) {
            Press(dialog.hwnd, *c);
            return;
        }
        if (IsStaticText(*c)) {
            for (std::size_t j = 1; j < count; ++j) {
                Window* next = LookupWindow(dialog.children[(i + j) % count]);
                if (next && !IsClass(*next, "static") && TakesInput(*next)) {
                    SetFocus(next->hwnd);
                    return;
                }
            }
            return;
        }
    }
}

void TypeInto(Window* focus, char ch) {
    if (focus && IsClass(*focus, "edit") && TakesInput(*focus)) {
        SendMessage(focus->hwnd, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(ch)), 0);
    }
}

}  // namespace

HWND DefaultPushButton(HWND hDlg) {
    Window* dialog = LookupWindow(hDlg);
    if (dialog == nullptr) return 0;
    Window* focus = FocusedControl(hDlg);
    if (focus && IsPushButton(*focus) && TakesInput(*focus)) return focus->hwnd;
    for (HWND child : dialog->children) {
        Window* c = LookupWindow(child);
        if (c && IsPushButton(*c) && (c->style & 0x0FL) == BS_DEFPUSHBUTTON) return child;
    }
    return 0;
}

void DialogKey(HWND hDlg, const KeyEvent& key) {
    Window* dialog = LookupWindow(hDlg);
    if (dialog == nullptr) return;
    Window* focus = FocusedControl(hDlg);
    switch (key.kind) {
        case KeyEvent::Kind::Tab:
            MoveFocus(*dialog, +1);
            break;
        case KeyEvent::Kind::ShiftTab:
            MoveFocus(*dialog, -1);
            break;
        case KeyEvent::Kind::Enter:
            Enter(*dialog);
            break;
        case KeyEvent::Kind::Escape:
            Escape(*dialog);
            break;
        case KeyEvent::Kind::AltF4:
            SendMessage(hDlg, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        case KeyEvent::Kind::AltChar:
            Mnemonic(*dialog, key.ch);
            break;
        case KeyEvent::Kind::Space:
            if (focus && IsPushButton(*focus)) {
                if (TakesInput(*focus)) Press(hDlg, *focus);
            } else {
                TypeInto(focus, ' ');
            }
            break;
        case KeyEvent::Kind::Backspace:
            TypeInto(focus, '\b');
            break;
        case KeyEvent::Kind::Char:
            if (focus && IsClass(*focus, "edit")) {
                TypeInto(focus, key.ch);
            } else {
                Mnemonic(*dialog, key.ch);
            }
            break;
        case KeyEvent::Kind::F4:
            break;  // opens a combo box's list; there are none here
    }
}

}  // namespace platform
