// Modal dialogs: DialogBox builds the dialog and its controls from the
// module's template, initialises it through the dialog procedure and runs the
// modal loop on the frontend's keys until EndDialog; DefDlgProc is the default
// handling that a dialog procedure's FALSE falls back on.
#include <cstring>

#include "platform/core/module.h"
#include "platform/core/session.h"
#include "platform/frontends/dialog_frontend.h"
#include "platform/gdi/fonts.h"
#include "platform/user/dialog.h"
#include "platform/user/window_table.h"

namespace platform {

namespace {

struct DialogState {
    bool failNext = false;
};

DialogState& State() { return Session::current().state<DialogState>(); }

// The font a template names (DS_SETFONT): a LOGFONT of that point size and face.
HFONT CreateTemplateFont(const DIALOGTEMPLATE& tmpl) {
    LOGFONT font{};
    font.lfHeight = static_cast<std::int16_t>(-((tmpl.pointSize * 96 + 36) / 72));
    font.lfWeight = 700;           // dialog text of Windows 3.1 is bold
    font.lfPitchAndFamily = 0x22;  // variable pitch, swiss
    if (tmpl.faceName) std::strncpy(font.lfFaceName, tmpl.faceName, LF_FACESIZE - 1);
    return CreateFontIndirect(&font);
}

// Everything a dialog holds while its loop runs; when the loop is left by an
// exception (Windows ended, the machine switched off) the dialog goes quietly.
struct DialogGuard {
    HWND dialog = 0;
    HFONT font = 0;
    DialogFrontend* frontend = nullptr;
    bool opened = false;
    bool finished = false;
    ~DialogGuard() {
        if (finished) return;
        if (opened) frontend->close(dialog);
        DiscardWindow(dialog);
        if (font) DeleteObject(font);
    }
};

HWND FirstTabStop(const Window& dialog) {
    for (HWND child : dialog.children) {
        Window* c = LookupWindow(child);
        if (c && (c->style & WS_TABSTOP) && c->enabled && c->visible) return child;
    }
    return 0;
}

int RunDialog(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC dialogFunc) {
    if (State().failNext) {
        State().failNext = false;
        return -1;
    }
    DialogFrontend* frontend = ActiveFrontend();
    if (frontend == nullptr || dialogFunc == nullptr) return -1;
    const RESOURCEENTRY* resource = FindResource(instance, RT_DIALOG, templateName);
    if (resource == nullptr || resource->data == nullptr) return -1;
    const auto& tmpl = *static_cast<const DIALOGTEMPLATE*>(resource->data);
    // Menus and private dialog classes are not offered by this USER.
    if ((tmpl.menuName && tmpl.menuName[0]) || (tmpl.className && tmpl.className[0])) return -1;

    DialogGuard guard;
    guard.frontend = frontend;
    // The dialog's base units are the average width and the height of its
    // font: the template's, or the System font.
    if (tmpl.style & DS_SETFONT) guard.font = CreateTemplateFont(tmpl);
    int cxChar = FontAverageWidth(guard.font);
    int cyChar = FontHeight(guard.font);

    // The template places the dialog in its owner's client area (the screen
    // when it has none) and gives the size of the client area.
    int x = DialogUnitsToPixelsX(tmpl.x, cxChar);
    int y = DialogUnitsToPixelsY(tmpl.y, cyChar);
    if (Window* ownerWindow = LookupWindow(owner)) {
        x += ownerWindow->rect.left + ClientOffsetX(*ownerWindow);
        y += ownerWindow->rect.top + ClientOffsetY(*ownerWindow);
    }
    DWORD style = tmpl.style & ~(WS_VISIBLE | WS_CHILD);
    guard.dialog = CreateWindow(kDialogClass, tmpl.caption ? tmpl.caption : "", style, x, y, 0, 0,
                                0, 0, instance, nullptr);
    Window* dialog = LookupWindow(guard.dialog);
    if (dialog == nullptr) return -1;
    int width = DialogUnitsToPixelsX(tmpl.cx, cxChar) + 2 * ClientOffsetX(*dialog);
    int height =
        DialogUnitsToPixelsY(tmpl.cy, cyChar) + ClientOffsetY(*dialog) + ClientOffsetX(*dialog);
    dialog->rect.right = static_cast<std::int16_t>(x + width);
    dialog->rect.bottom = static_cast<std::int16_t>(y + height);
    dialog->isDialog = true;
    dialog->dialogTemplate = &tmpl;
    dialog->cxChar = cxChar;
    dialog->cyChar = cyChar;
    dialog->dialogProc = dialogFunc;
    HWND hDlg = guard.dialog;
    if (guard.font) SendMessage(hDlg, WM_SETFONT, guard.font, 0);

    for (int i = 0; i < tmpl.itemCount; ++i) {
        const DIALOGITEMTEMPLATE& item = tmpl.items[i];
        if (item.className == nullptr) return -1;
        HWND control = CreateWindow(
            item.className, item.text ? item.text : "", item.style | WS_CHILD,
            DialogUnitsToPixelsX(item.x, cxChar), DialogUnitsToPixelsY(item.y, cyChar),
            DialogUnitsToPixelsX(item.cx, cxChar), DialogUnitsToPixelsY(item.cy, cyChar), hDlg,
            static_cast<HMENU>(static_cast<WORD>(item.id)), instance, nullptr);
        Window* c = LookupWindow(control);
        if (c == nullptr) return -1;  // a control that cannot be made fails the dialog
        c->templateIndex = i;
        if (guard.font) SendMessage(control, WM_SETFONT, guard.font, 0);
    }

    dialog = LookupWindow(hDlg);
    if (dialog == nullptr) return -1;
    HWND firstTab = FirstTabStop(*dialog);
    // TRUE asks the dialog manager to put the focus on the first tab stop; a
    // procedure that set the focus itself returns FALSE.
    if (SendMessage(hDlg, WM_INITDIALOG, firstTab, 0) != FALSE && IsWindow(firstTab)) {
        SetFocus(firstTab);
    }
    dialog = LookupWindow(hDlg);
    if (dialog != nullptr && !dialog->ended) {
        dialog->visible = true;
        frontend->open(hDlg);
        guard.opened = true;
    }

    // The modal loop: whenever it waits for input, the other tasks get their turn.
    while ((dialog = LookupWindow(hDlg)) != nullptr && !dialog->ended) {
        Session::current().yield();
        dialog = LookupWindow(hDlg);
        if (dialog == nullptr || dialog->ended) break;
        KeyEvent key = frontend->waitForKey(hDlg);
        DialogKey(hDlg, key);
    }

    // A dialog destroyed without EndDialog ends with 0.
    int result = dialog ? dialog->result : 0;
    guard.finished = true;
    if (guard.opened) frontend->close(hDlg);
    DestroyWindow(hDlg);
    if (guard.font) DeleteObject(guard.font);
    return result;
}

}  // namespace

void FailNextDialog() { State().failNext = true; }

LRESULT CALLBACK DialogWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* dialog = LookupWindow(hwnd);
    if (dialog == nullptr) return 0;
    if (DLGPROC proc = dialog->dialogProc) {
        BOOL handled = proc(hwnd, msg, wParam, lParam);
        if (msg == WM_INITDIALOG || handled) return handled;
    }
    return DefDlgProc(hwnd, msg, wParam, lParam);
}

}  // namespace platform

int WINAPI DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC dialogFunc) {
    int result = platform::RunDialog(instance, templateName, owner, dialogFunc);
    platform::RecordDialogResult(result);
    return result;
}

BOOL WINAPI EndDialog(HWND dialog, int result) {
    platform::Window* window = platform::LookupWindow(dialog);
    if (window == nullptr || !window->isDialog) return FALSE;
    window->ended = true;
    window->result = result;
    window->visible = false;
    return TRUE;
}

LONG WINAPI DefDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CLOSE: {
            // Closing a dialog is its cancel command, unless its Cancel button
            // is disabled.
            HWND cancel = GetDlgItem(dialog, IDCANCEL);
            if (cancel != 0 && !IsWindowEnabled(cancel)) return 0;
            PostMessage(dialog, WM_COMMAND, IDCANCEL, MAKELONG(cancel, BN_CLICKED));
            return 0;
        }
        case WM_INITDIALOG:
            return TRUE;
        case WM_COMMAND:
            return 0;
        default:
            return DefWindowProc(dialog, msg, wParam, lParam);
    }
}
