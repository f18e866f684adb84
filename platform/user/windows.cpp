// Windows and window classes: registration, creation and destruction, the
// default window procedure, finding top-level windows, text, focus, enabling
// and the rectangles.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "platform/core/session.h"
#include "platform/user/window_table.h"

namespace platform {

// Keeps the session's windows and classes in two maps and runs the calls that create, change, find
// and destroy them. Creation copies the class's procedure into the window, and messages to the
// window then go to that copy. A change of state is stored before the message that reports it is
// sent, so a handler already sees the new state. Handlers run inside SendMessage and may destroy
// windows, so a Window pointer fetched before a send can't be relied on after it; code that needs
// the window again looks it up by handle.
const char kDialogClass[] = "#32770";

namespace {

// Window handles are never reused within a session, so that IsWindow stays
// false for a window that was destroyed.
constexpr HWND kFirstWindow = 0x0100;

struct UserState {
    // The key folds case for lookups, while WindowClass::name keeps the spelling given at
    // registration.
    std::map<std::string, WindowClass> classes;  // by lower-case name
    // A std::map keeps a Window at the same address while other windows come and go. Handles only
    // grow, so a walk through the map runs from the oldest window to the newest.
    std::map<HWND, Window> windows;
    HWND nextHandle = kFirstWindow;
    HWND focus = 0;
    ATOM nextAtom = 0xC000;

    UserState() {
        // The classes that USER itself provides.
        add("button", ButtonWindowProc);
        add("edit", EditWindowProc);
        add("static", StaticWindowProc);
        add(kDialogClass, DialogWindowProc);
    }
    void add(const char* name, WNDPROC proc) { classes[Lower(name)] = WindowClass{name, proc, 0}; }

    static std::string Lower(const char* text) {
        std::string s(text);
        // tolower accepts only unsigned char values and EOF, so the inner cast keeps characters
        // above 0x7F from arriving as negative numbers.
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
};

UserState& State() { return Session::current().state<UserState>(); }

// Frame and caption sizes of Windows 3.1 on VGA: a dialog frame is 4 pixels,
// a thin border 1, and a caption bar 20 pixels of which the lowest line is
// shared with the frame.
constexpr int kDialogFrame = 4;
constexpr int kBorder = 1;
constexpr int kCaption = 19;

// WS_CAPTION is WS_BORDER with WS_DLGFRAME: a captioned window has the thin
// border, and only a modal frame or WS_DLGFRAME alone gives the dialog frame.
int FrameWidth(DWORD style) {
    // The dialog frame is tested first and wins over a thin border: DS_MODALFRAME with WS_CAPTION
    // gives 4, WS_CAPTION alone gives 1.
    if ((style & DS_MODALFRAME) || (style & WS_CAPTION) == WS_DLGFRAME) return kDialogFrame;
    if (style & WS_BORDER) return kBorder;
    return 0;
}

}  // namespace

Window* LookupWindow(HWND hwnd) {
    if (hwnd == 0) return nullptr;
    auto& windows = State().windows;
    auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : &it->second;
}

const WindowClass* ClassOf(const Window& window) {
    auto& classes = State().classes;
    auto it = classes.find(UserState::Lower(window.className.c_str()));
    return it == classes.end() ? nullptr : &it->second;
}

std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> result;
    for (auto& [hwnd, window] : State().windows) {
        if (window.parent == 0) result.push_back(hwnd);
    }
    return result;
}

int ClientOffsetX(const Window& window) {
    if (window.parent != 0) return (window.style & WS_BORDER) ? kBorder : 0;
    return FrameWidth(window.style);
}

int ClientOffsetY(const Window& window) {
    int offset = ClientOffsetX(window);
    // A captioned top-level window with a modal frame has its client area 4 + 19 = 23 pixels down,
    // one with a thin border 1 + 19 = 20. A child gets no caption height, whatever its style.
    if (window.parent == 0 && (window.style & WS_CAPTION) == WS_CAPTION) offset += kCaption;
    return offset;
}

bool IsClass(const Window& window, const char* className) {
    return strcasecmp(window.className.c_str(), className) == 0;
}

bool IsPushButton(const Window& window) {
    // Push buttons are styles 0 and 1 of the button class.
    return IsClass(window, "button") && (window.style & 0x0FL) <= BS_DEFPUSHBUTTON;
}

// Children go first, then the focus and the parent's list give up the handle. The map entry is
// erased last, because window points into it.
void DiscardWindow(HWND hwnd) {
    Window* window = LookupWindow(hwnd);
    if (window == nullptr) return;
    // Each recursive call removes its handle from this window's children, so the loop must walk a
    // copy; the erasures would invalidate iterators into the vector itself.
    std::vector<HWND> children = window->children;
    for (HWND child : children) DiscardWindow(child);
    auto& state = State();
    if (state.focus == hwnd) state.focus = 0;
    if (Window* parent = LookupWindow(window->parent)) {
        std::erase(parent->children, hwnd);
    }
    state.windows.erase(hwnd);
}

}  // namespace platform

using platform::LookupWindow;
using platform::State;
using platform::Window;

ATOM WINAPI RegisterClass(const WNDCLASS FAR* wndClass) {
    if (wndClass == nullptr || wndClass->lpszClassName == nullptr ||
        wndClass->lpszClassName[0] == '\0' || wndClass->lpfnWndProc == nullptr) {
        return 0;
    }
    auto& state = State();
    std::string key = platform::UserState::Lower(wndClass->lpszClassName);
    // Keys are lower-case and the built-in classes are already in the map, so registering "BUTTON"
    // fails too.
    if (state.classes.count(key)) return 0;  // a class is registered once
    state.classes[key] = platform::WindowClass{wndClass->lpszClassName, wndClass->lpfnWndProc,
                                               wndClass->hInstance, wndClass->hbrBackground};
    return state.nextAtom++;
}

HWND WINAPI CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                         int height, HWND parent, HMENU menu, HINSTANCE instance,
                         void FAR* /*param*/) {
    if (className == nullptr) return 0;
    auto& state = State();
    auto cls = state.classes.find(platform::UserState::Lower(className));
    if (cls == state.classes.end()) return 0;
    // A child needs an existing parent. For any other window the parent argument is dropped, and
    // GetParent later gives 0.
    if ((style & WS_CHILD) && LookupWindow(parent) == nullptr) return 0;
    // Handles go up by 2 from 0x0100, so 0xFFFC is the last one given out. Stopping here keeps the
    // counter from wrapping to 0, which stands for no window.
    if (state.nextHandle == 0xFFFE) return 0;  // the handle space is used up

    // A default x also sets y to 0, whatever y was passed; in the same way a default width decides
    // the height.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) {
        width = 320;
        height = 200;
    }
    Window window;
    window.hwnd = state.nextHandle;
    state.nextHandle = static_cast<HWND>(state.nextHandle + 2);
    window.className = cls->second.name;
    window.text = windowName ? windowName : "";
    window.proc = cls->second.proc;
    window.instance = instance;
    window.style = style;
    window.enabled = (style & WS_DISABLED) == 0;
    window.parent = (style & WS_CHILD) ? parent : 0;
    // For a child the menu argument carries the control id, read as a signed 16-bit number: 0xFFFF
    // becomes -1.
    window.id = (style & WS_CHILD) ? static_cast<std::int16_t>(menu) : 0;
    window.rect = RECT{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                       static_cast<std::int16_t>(x + width), static_cast<std::int16_t>(y + height)};
    HWND hwnd = window.hwnd;
    // The window must be in the table before WM_CREATE is sent, since SendMessage finds the
    // procedure there and the handler may already use the handle, for instance to create children.
    state.windows.emplace(hwnd, std::move(window));
    if (Window* p = LookupWindow(parent); p && (style & WS_CHILD)) p->children.push_back(hwnd);

    // A handler that returns -1 refuses the window. DestroyWindow then also takes away any
    // children the handler made.
    if (SendMessage(hwnd, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(hwnd);
        return 0;
    }
    // The handler may have destroyed the window, hence the new lookup. Visibility is set only now,
    // so the window still counts as hidden during WM_CREATE, and no WM_SHOWWINDOW is sent here.
    if (Window* created = LookupWindow(hwnd); created && (style & WS_VISIBLE)) {
        created->visible = true;
    }
    return IsWindow(hwnd) ? hwnd : 0;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
    Window* window = LookupWindow(hwnd);
    if (window == nullptr) return FALSE;
    window->visible = false;
    // The window hears of its end first, then its children, as in Windows.
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    // The WM_DESTROY handler may have destroyed this same window in a nested call; then nothing is
    // left to do.
    window = LookupWindow(hwnd);
    if (window == nullptr) return TRUE;
    // Destroying a child shortens this window's list, so a copy is walked. A handle in it whose
    // window is already gone just gives FALSE.
    std::vector<HWND> children = window->children;
    for (HWND child : children) DestroyWindow(child);
    platform::DiscardWindow(hwnd);
    return TRUE;
}

LRESULT WINAPI DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM /*lParam*/) {
    Window* window = LookupWindow(hwnd);
    if (window == nullptr) return 0;
    switch (msg) {
        case WM_SETFONT:
            window->font = wParam;
            return 0;
        case WM_GETFONT:
            return window->font;
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(window->text.size());
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits are masked off, so 0xF063 still counts as SC_CLOSE (0xF060).
            // WM_CLOSE goes through the window's own procedure, which can keep the window open by
            // not passing it on.
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(hwnd, WM_CLOSE, 0, 0);
            return 0;
        default:
            return 0;
    }
}

BOOL WINAPI IsWindow(HWND hwnd) { return LookupWindow(hwnd) != nullptr; }

BOOL WINAPI IsWindowVisible(HWND hwnd) {
    // A window is visible when it and every parent has the visible state.
    for (Window* w = LookupWindow(hwnd); w != nullptr; w = LookupWindow(w->parent)) {
        if (!w->visible) return FALSE;
    }
    // The loop also ends at once for an unknown handle, so this lookup tells that case from a
    // chain that is visible throughout.
    return LookupWindow(hwnd) != nullptr;
}

BOOL WINAPI ShowWindow(HWND hwnd, int cmdShow) {
    Window* window = LookupWindow(hwnd);
    if (window == nullptr) return FALSE;
    BOOL wasVisible = window->visible ? TRUE : FALSE;
    // Any command but SW_HIDE just shows the window; minimized or maximized states are not kept.
    // The result is the visibility before the call, not success.
    bool show = cmdShow != SW_HIDE;
    if (show != window->visible) {
        window->visible = show;
        SendMessage(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    }
    return wasVisible;
}

HWND WINAPI FindWindow(LPCSTR className, LPCSTR windowName) {
    // A null className or windowName matches anything, and the oldest matching top-level window
    // wins. Titles are compared whole, without regard to case.
    for (auto& [hwnd, window] : State().windows) {
        if (window.parent != 0) continue;
        if (className != nullptr && !platform::IsClass(window, className)) continue;
        if (windowName != nullptr && strcasecmp(window.text.c_str(), windowName) != 0) continue;
        return hwnd;
    }
    return 0;
}

HWND WINAPI GetParent(HWND hwnd) {
    Window* window = LookupWindow(hwnd);
    return window ? window->parent : 0;
}

int WINAPI GetDlgCtrlID(HWND hwnd) {
    Window* window = LookupWindow(hwnd);
    return window ? window->id : 0;
}

BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
    Window* window = LookupWindow(hwnd);
    if (window == nullptr) return FALSE;
    // The result tells whether the window was disabled before: enabling a disabled window gives
    // TRUE, enabling an enabled one FALSE.
    BOOL wasDisabled = window->enabled ? FALSE : TRUE;
    bool now = enable != FALSE;
    if (now != window->enabled) {
        window->enabled = now;
        SendMessage(hwnd, WM_ENABLE, now ? TRUE : FALSE, 0);
    }
    return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND hwnd) {
    Window* window = LookupWindow(hwnd);
    return window && window->enabled ? TRUE : FALSE;
}

HWND WINAPI SetFocus(HWND hwnd) {
    auto& state = State();
    HWND previous = state.focus;
    if (hwnd != 0 && LookupWindow(hwnd) == nullptr) return 0;
    if (hwnd == previous) return previous;
    state.focus = hwnd;
    if (previous != 0 && LookupWindow(previous)) SendMessage(previous, WM_KILLFOCUS, hwnd, 0);
    // The WM_KILLFOCUS handler may have moved the focus elsewhere or destroyed hwnd, which clears
    // the focus; WM_SETFOCUS goes out only if hwnd still holds it.
    if (hwnd != 0 && State().focus == hwnd) SendMessage(hwnd, WM_SETFOCUS, previous, 0);
    return previous;
}

HWND WINAPI GetFocus(void) {
    HWND focus = State().focus;
    return LookupWindow(focus) ? focus : 0;
}

int WINAPI GetWindowText(HWND hwnd, LPSTR buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    Window* window = LookupWindow(hwnd);
    if (window == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    // At most size - 1 characters and the terminating NUL.
    std::size_t n = std::min<std::size_t>(window->text.size(), static_cast<std::size_t>(size - 1));
    // With a size of 5, "Notepad" is cut to "Note" with the NUL in buffer[4], and 4 is returned.
    std::memcpy(buffer, window->text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

BOOL WINAPI SetWindowText(HWND hwnd, LPCSTR text) {
    Window* window = LookupWindow(hwnd);
    if (window == nullptr) return FALSE;
    window->text = text ? text : "";
    // An edit control tells its parent that its text changed, as Windows does.
    if (platform::IsClass(*window, "edit") && window->parent != 0) {
        // The parent finds the control id in wParam, and in lParam the edit's handle as the low
        // word and EN_CHANGE as the high word. This is sent even when the new text equals the old.
        SendMessage(window->parent, WM_COMMAND, static_cast<WPARAM>(window->id),
                    MAKELONG(hwnd, EN_CHANGE));
    }
    return TRUE;
}

void WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
    if (rect == nullptr) return;
    Window* window = LookupWindow(hwnd);
    if (window == nullptr) {
        *rect = RECT{};
        return;
    }
    // A child at left 10, top 20 in a top-level window at (100, 50) with a caption and thin border
    // moves by 100 + 1 and 50 + 20, which puts it at (111, 90) on the screen.
    RECT r = window->rect;
    // Children are placed in their parent's client area: add the origins up to the screen.
    for (Window* p = LookupWindow(window->parent); p != nullptr; p = LookupWindow(p->parent)) {
        int dx = p->rect.left + platform::ClientOffsetX(*p);
        int dy = p->rect.top + platform::ClientOffsetY(*p);
        r.left = static_cast<std::int16_t>(r.left + dx);
        r.right = static_cast<std::int16_t>(r.right + dx);
        r.top = static_cast<std::int16_t>(r.top + dy);
        r.bottom = static_cast<std::int16_t>(r.bottom + dy);
    }
    *rect = r;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL /*repaint*/) {
    Window* window = LookupWindow(hwnd);
    if (window == nullptr) return FALSE;
    // RECT holds edges rather than a size: x 10 and width 50 give left 10 and right 60.
    window->rect =
        RECT{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
             static_cast<std::int16_t>(x + width), static_cast<std::int16_t>(y + height)};
    SendMessage(hwnd, WM_MOVE, 0, MAKELONG(x, y));
    SendMessage(hwnd, WM_SIZE, 0, MAKELONG(width, height));
    return TRUE;
}
