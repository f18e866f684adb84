// BALLOON.EXE, the bubble help: a small top-level window with a hint for the
// password prompt, which closes itself on its close command.
#include "platform/programs/product_programs.h"

namespace platform {

namespace {

LRESULT CALLBACK BubbleHelpProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND && wParam == kBubbleHelpClose) {
        DestroyWindow(hwnd);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

void BubbleHelpMain(const std::string& /*commandLine*/, UINT showCommand) {
    WNDCLASS wc{};
    wc.lpfnWndProc = BubbleHelpProc;
    wc.lpszClassName = kBubbleHelpClass;
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
    // A second copy finds the class registered already and uses it.
    RegisterClass(&wc);
    // Below the centre of a 640 x 480 screen, where the password dialog is not.
    HWND window =
        CreateWindow(kBubbleHelpClass, kBubbleHelpTitle, WS_POPUP | WS_BORDER | WS_CAPTION, 200,
                     330, 240, 60, 0, 0, 0, nullptr);
    if (window == 0) return;
    CreateWindow("static", kBubbleHelpHint, WS_CHILD | WS_VISIBLE | SS_LEFT, 4, 4, 230, 30, window,
                 0, 0, nullptr);
    ShowWindow(window, showCommand == SW_HIDE ? SW_HIDE : SW_SHOWNORMAL);
}

}  // namespace platform
