// BALLOON.EXE, the bubble help: a small top-level window with a hint for the
// password prompt, which closes itself on its close command.
#include <algorithm>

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
    // Centred below the middle of the screen it is on, under the password
    // dialog that stands centred there (at 200, 330 on a 640 x 480 screen),
    // and never past the screen's bottom edge.
    const int width = 240, height = 60;
    int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    int x = std::max(0, (screenWidth - width) / 2);
    int y = std::max(0, std::min(screenHeight / 2 + 90, screenHeight - height));
    HWND window =
        CreateWindow(kBubbleHelpClass, kBubbleHelpTitle, WS_POPUP | WS_BORDER | WS_CAPTION, x, y,
                     width, height, 0, 0, 0, nullptr);
    if (window == 0) return;
    CreateWindow("static", kBubbleHelpHint, WS_CHILD | WS_VISIBLE | SS_LEFT, 4, 4, 230, 30, window,
                 0, 0, nullptr);
    ShowWindow(window, showCommand == SW_HIDE ? SW_HIDE : SW_SHOWNORMAL);
}

}  // namespace platform
