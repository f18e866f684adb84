// USER's table of windows and window classes for the session, shared by the
// window functions, the dialog manager and the frontends that draw dialogs.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "resource.h"
#include "windows.h"

namespace platform {

struct WindowClass {
    std::string name;  // as registered
    WNDPROC proc = nullptr;
    HINSTANCE instance = 0;
    // The brush the client area is erased with: a system colour index plus
    // one (COLOR_WINDOW + 1), or 0 for none.
    HBRUSH background = 0;
};

struct Window {
    HWND hwnd = 0;
    std::string className;  // the class's registered spelling
    std::string text;
    WNDPROC proc = nullptr;
    HINSTANCE instance = 0;
    DWORD style = 0;
    int id = 0;  // control id of a child window
    bool enabled = true;
    bool visible = false;
    HFONT font = 0;
    // A child's rectangle is in its parent's client coordinates, a top-level
    // window's in screen coordinates, as MoveWindow takes them.
    RECT rect{};
    HWND parent = 0;
    std::vector<HWND> children;  // in creation order (a dialog's: template order)

    // Edit controls: the most characters EM_LIMITTEXT allows.
    UINT textLimit = 30000;

    // Dialogs.
    bool isDialog = false;
    DLGPROC dialogProc = nullptr;
    const DIALOGTEMPLATE* dialogTemplate = nullptr;
    bool ended = false;
    int result = 0;
    int cxChar = 8;          // the dialog font's average character width (base unit)
    int cyChar = 16;         // and its height
    int templateIndex = -1;  // a control's place in its dialog's template
};

// The window, or nullptr when hwnd names none (destroyed or never made).
Window* LookupWindow(HWND hwnd);
// The class a window was made from, or nullptr.
const WindowClass* ClassOf(const Window& window);
// Visible and hidden top-level windows, oldest first.
std::vector<HWND> TopLevelWindows();

// Pixel offsets of a window's client area within its window rectangle.
int ClientOffsetX(const Window& window);
int ClientOffsetY(const Window& window);

// Removes a window and its children without sending any message: for a
// dialog whose modal loop is left by an exception (Windows ended, power off).
void DiscardWindow(HWND hwnd);

// The window class that a dialog is made from, and the built-in controls.
extern const char kDialogClass[];  // "#32770"
LRESULT CALLBACK DialogWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ButtonWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK EditWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK StaticWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Class tests without regard to case.
bool IsClass(const Window& window, const char* className);
bool IsPushButton(const Window& window);

}  // namespace platform

namespace platform {

// What a control shows: an edit with ES_PASSWORD shows one mask character per
// character of its text, never the text itself.
std::string VisibleText(const Window& window);
inline constexpr char kPasswordChar = '*';

// The mnemonic of a text ("E&xit" -> 'x'; "&&" is a plain ampersand), or 0.
char MnemonicOf(const std::string& text);

}  // namespace platform
