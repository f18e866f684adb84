// Painting top-level windows that the password dialog does not show: the
// system-menu box, the plain dialog frame without the 3-D look, active and
// inactive captions, a class's background brush and centred static text.
#include "platform/gdi/screen_painter.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/core/session.h"
#include "platform/gdi/screen_surface.h"
#include "platform/gdi/vga_palette.h"
#include "tests/support/machine_fixture.h"
#include "windows.h"

namespace {

using namespace platform;

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

class ScreenPainterTest : public testing::Test {
  protected:
    void SetUp() override {
        session = std::make_unique<Session>(dir.rootString());
        WNDCLASS wc{};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = "Plain";
        wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
        ASSERT_NE(RegisterClass(&wc), 0);
    }
    testsupport::MachineDir dir;
    std::unique_ptr<Session> session;
};

TEST_F(ScreenPainterTest, SystemMenuBoxThinBorderAndTheActiveCaption) {
    HWND window = CreateWindow("Plain", "Tool", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 10,
                               10, 200, 100, 0, 0, 0, nullptr);
    HWND text = CreateWindow("static", "Hi", WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 40, 198, 20,
                             window, 0, 0, nullptr);
    ASSERT_NE(text, 0);
    RedrawScreen();
    ScreenSurface& s = Screen();
    EXPECT_EQ(s.at(5, 5), kVgaSilver) << "the desktop";
    EXPECT_EQ(s.at(10, 50), kVgaBlack) << "a thin border";
    EXPECT_EQ(s.at(11, 50), kVgaWhite) << "the client area in the class's brush";
    // Inactive: nothing has the focus.  The box at the left of the caption,
    // then its black line, then the caption colour.
    EXPECT_EQ(s.at(12, 12), kVgaSilver);
    EXPECT_EQ(s.at(11 + 18, 15), kVgaBlack);
    EXPECT_EQ(s.at(11 + 9, 11 + 9), kVgaWhite) << "the bar of the system menu";
    EXPECT_EQ(s.at(11 + 9, 11 + 7), kVgaBlack) << "in its outline";
    EXPECT_EQ(s.at(100, 12), kVgaWhite) << "an inactive caption";
    EXPECT_EQ(s.at(100, 11 + 18), kVgaBlack) << "the line under the caption";
    // The static text in the middle of its box, in black on the window colour.
    int left = 200, right = 0;
    for (int x = 11; x < 209; ++x)
        for (int y = 10 + 20 + 40; y < 10 + 20 + 60; ++y)
            if (s.at(x, y) == kVgaBlack) left = std::min(left, x), right = std::max(right, x);
    ASSERT_LT(left, right);
    EXPECT_NEAR((left + right) / 2.0, 11 + 99, 3.0);

    SetFocus(text);  // the window that holds the focus is the active one
    RedrawScreen();
    EXPECT_EQ(s.at(100, 12), kVgaNavy);
}

TEST_F(ScreenPainterTest, ThePlainDialogFrameIsInTheCaptionColour) {
    HWND window = CreateWindow("Plain", "Frame", WS_POPUP | WS_CAPTION | DS_MODALFRAME | WS_VISIBLE,
                               20, 20, 100, 60, 0, 0, 0, nullptr);
    ASSERT_NE(window, 0);
    SetFocus(window);
    RedrawScreen();
    ScreenSurface& s = Screen();
    EXPECT_EQ(s.at(20, 50), kVgaBlack);
    EXPECT_EQ(s.at(21, 50), kVgaNavy);
    EXPECT_EQ(s.at(22, 50), kVgaNavy);
    EXPECT_EQ(s.at(23, 50), kVgaBlack);
    EXPECT_EQ(s.at(24, 50), kVgaWhite);
    EXPECT_EQ(s.at(119, 50), kVgaBlack);
    // Hidden windows are not drawn.
    ShowWindow(window, SW_HIDE);
    RedrawScreen();
    EXPECT_EQ(s.at(21, 50), kVgaSilver);
}

}  // namespace
