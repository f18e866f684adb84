// The other services of USER, GDI and the 3-D controls: ExitWindows refused
// and accepted, system metrics from the machine, the icon-title font, fonts
// tracked to their deletion, the cursor record, the 3-D registration and
// wsprintf.
#include <cstring>
#include <string>

#include "ctl3d.h"
#include "platform/ctl3d/ctl3d_registry.h"
#include "platform/gdi/fonts.h"
#include "platform/user/cursor.h"
#include "tests/platform/user/user_fixture.h"

namespace {

using usertest::SessionTest;

// The fixture writes machine.ini before it creates the session, so RefuseExit=1 is in place from
// the start. A refused ExitWindows comes back to its caller with FALSE, for the plain exit and for
// the restart code alike.
TEST_F(SessionTest, ExitWindowsRefusedReturnsZero) {
    Start("[Windows]\nRefuseExit=1\n");
    EXPECT_EQ(ExitWindows(0, 0), FALSE);
    EXPECT_EQ(ExitWindows(EW_RESTARTWINDOWS, 0), FALSE);
}

// An accepted ExitWindows never comes back: it leaves by throwing WindowsEnded, which carries
// whether Windows is to start again. Among these codes only EW_RESTARTWINDOWS sets restart; a
// reboot of the machine counts as an end. The cases share one session, so an accepted exit must
// leave it able to take the next call.
TEST_F(SessionTest, ExitWindowsAcceptedEndsOrRestarts) {
    Start();
    struct Case {
        UINT code;
        bool restart;
    };
    for (const Case& c :
         {Case{0, false}, Case{EW_RESTARTWINDOWS, true}, Case{EW_REBOOTSYSTEM, false}}) {
        try {
            ExitWindows(c.code, 0);
            // Reached only if the call returned. ADD_FAILURE does not leave the test, so the
            // remaining codes are still tried.
            ADD_FAILURE() << "ExitWindows returned for code " << c.code;
        } catch (const platform::WindowsEnded& ended) {
            EXPECT_EQ(ended.restart, c.restart) << "code " << c.code;
        }
    }
}

TEST_F(SessionTest, SystemMetricsOfTheDefaultVgaMachine) {
    Start();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
    EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), 640);
    // The full-screen client area is the screen less one caption: 480 - 20 = 460. No width is
    // lost, so SM_CXFULLSCREEN stays 640.
    EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 460);
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 20);
    EXPECT_EQ(GetSystemMetrics(SM_CXBORDER), 1);
    EXPECT_EQ(GetSystemMetrics(SM_CYBORDER), 1);
    EXPECT_EQ(GetSystemMetrics(SM_DEBUG), 0);
    // An index that means nothing gives 0 and raises no error.
    EXPECT_EQ(GetSystemMetrics(9999), 0);
}

TEST_F(SessionTest, SystemMetricsFollowMachineIni) {
    Start("[Windows]\nScreenWidth=800\nScreenHeight=600\nDebug=1\n");
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    // Derived from the configured height, not from the VGA default: 600 - 20 = 580.
    EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 580);
    EXPECT_NE(GetSystemMetrics(SM_DEBUG), 0);
}

TEST_F(SessionTest, IconTitleFontAndFontTracking) {
    Start();
    LOGFONT font;
    // Filled with a nonzero pattern so that a field the call fails to write shows up as rubbish
    // instead of passing for a plausible zero.
    std::memset(&font, 0x55, sizeof font);
    EXPECT_FALSE(SystemParametersInfo(SPI_GETICONTITLELOGFONT, 49, &font, 0))
        << "too small for a LOGFONT";
    ASSERT_TRUE(SystemParametersInfo(SPI_GETICONTITLELOGFONT, sizeof font, &font, 0));
    EXPECT_STREQ(font.lfFaceName, "MS Sans Serif");
    // In GDI a negative height asks for a character height, without the internal leading, so 11
    // here and the cell height of 14 checked below do not contradict each other.
    EXPECT_EQ(font.lfHeight, -11);
    EXPECT_EQ(font.lfWeight, 400);

    // Reading the icon-title font only fills in a description and creates no font. The count must
    // be zero here for the 2 and the 1 below to come from this test's own fonts.
    EXPECT_EQ(platform::LiveFontCount(), 0);
    HFONT a = CreateFontIndirect(&font);
    HFONT b = CreateFontIndirect(&font);
    ASSERT_NE(a, 0);
    // Equal descriptions still give two separate fonts, each needing its own DeleteObject. A
    // shared handle would make the deletion of one kill the other.
    ASSERT_NE(b, a);
    EXPECT_EQ(platform::LiveFontCount(), 2);
    // Drawn in the Helvetica of 12 pixels: 52 letters of 379 pixels, a cell of 14.
    EXPECT_EQ(platform::FontAverageWidth(a), 7);
    EXPECT_EQ(platform::FontHeight(a), 14);
    EXPECT_TRUE(DeleteObject(a));
    EXPECT_FALSE(DeleteObject(a)) << "a font is deleted once";
    // The count goes from 2 to 1 and stays there: the refused second deletion of a must not be
    // counted, or b would vanish from the tally while still alive.
    EXPECT_EQ(platform::LiveFontCount(), 1) << "the font never deleted still shows";
    // A deleted handle has no description left to look up.
    EXPECT_EQ(platform::FontDescription(a), nullptr);
    EXPECT_EQ(CreateFontIndirect(nullptr), 0);
}

TEST_F(SessionTest, CursorRecordShowsEachSetCursor) {
    Start();
    HCURSOR wait = LoadCursor(0, IDC_WAIT);
    HCURSOR arrow = LoadCursor(0, IDC_ARROW);
    ASSERT_NE(wait, 0);
    ASSERT_NE(arrow, wait);
    EXPECT_EQ(wait, platform::StandardCursor(IDC_WAIT));
    // With no instance the number is looked up among the standard cursors, and 1 is not one of
    // them.
    EXPECT_EQ(LoadCursor(0, MAKEINTRESOURCE(1)), 0);
    // Start loaded the module with its default null resource table. A standard identifier asked of
    // a module is not looked up among the system cursors instead.
    EXPECT_EQ(LoadCursor(instance, IDC_WAIT), 0) << "the module has no cursor resources";

    // SetCursor returns the cursor it replaces, so the first call reveals the initial one.
    EXPECT_EQ(SetCursor(wait), arrow) << "Windows starts with the arrow";
    EXPECT_EQ(platform::CurrentCursor(), wait);
    EXPECT_EQ(SetCursor(arrow), wait);
    // The history holds just the cursors passed to SetCursor, in order. The arrow shown at the
    // start is not in it; the arrow at the end comes from the second call.
    EXPECT_EQ(platform::CursorHistory(), (std::vector<HCURSOR>{wait, arrow}));
}

// A module is active only while it is both registered and subclassed. Registration alone is not
// enough, and unregistering ends the look without a separate call to undo the subclassing.
TEST_F(SessionTest, ThreeDimensionalLookWhileRegisteredAndSubclassed) {
    Start();
    EXPECT_FALSE(Ctl3dAutoSubclass(instance)) << "registration comes first";
    EXPECT_TRUE(Ctl3dRegister(instance));
    EXPECT_FALSE(platform::Ctl3dActive(instance));
    EXPECT_TRUE(Ctl3dAutoSubclass(instance));
    EXPECT_TRUE(platform::Ctl3dActive(instance));
    EXPECT_TRUE(Ctl3dUnregister(instance));
    EXPECT_FALSE(platform::Ctl3dActive(instance));
    EXPECT_FALSE(Ctl3dUnregister(instance));
    // The refused subclassing added no registration and the refused second unregistering took none
    // away, so the count ends at exactly zero.
    EXPECT_EQ(platform::Ctl3dRegisteredCount(), 0);
}

// The value is a long for every format, so a conversion without the l prefix has to cut it to 16
// bits itself.
struct FormatCase {
    const char* format;
    long value;
    const char* expected;
};

TEST(Wsprintf, FormatsLikeWindows) {
    // Without l the value wraps at 65536: 70000 - 65536 = 4464, and -1 read as unsigned is 65535.
    // Zero padding goes between sign and digits, and the sign counts in the width, so -42 in five
    // places is -0042. An unknown conversion letter is copied without its percent sign, and a
    // percent sign at the very end yields nothing.
    const FormatCase cases[] = {
        {"%d", 42, "42"},
        {"%d", -7, "-7"},
        {"%i", 70000, "4464"},  // 16-bit
        {"%ld", 70000, "70000"},
        {"%li", -70000, "-70000"},
        {"%u", 65535, "65535"},
        {"%u", -1, "65535"},
        {"%lu", 4000000000L, "4000000000"},
        {"%x", 255, "ff"},
        {"%X", 255, "FF"},
        {"%lx", 0x12345678, "12345678"},
        {"%#x", 255, "0xff"},
        {"%5d", 42, "   42"},
        {"%-5d|", 42, "42   |"},
        {"%05d", -42, "-0042"},
        {"%.3d", 5, "005"},
        {"%c", 'A', "A"},
        {"100%%", 0, "100%"},
        {"%q", 0, "q"},
        {"%d%", 1, "1%"},
    };
    for (const FormatCase& c : cases) {
        char out[64];
        int n = wsprintf(out, c.format, c.value);
        EXPECT_STREQ(out, c.expected) << c.format;
        // The result is the number of characters written, without the closing NUL.
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected))) << c.format;
    }
}

TEST(Wsprintf, StringsWithWidthAndPrecision) {
    char out[64];
    wsprintf(out, "%s\\%s", "C:\\WINDOWS", "WIN.INI");
    EXPECT_STREQ(out, "C:\\WINDOWS\\WIN.INI");
    // Precision cuts first and width pads afterwards: %5.2s takes ab from abc and puts three
    // spaces before it. The minus sign moves the padding to the right.
    wsprintf(out, "[%8s][%-8s][%.3s][%5.2s]", "abc", "abc", "abcdef", "abc");
    EXPECT_STREQ(out, "[     abc][abc     ][abc][   ab]");
    // A null string argument is printed as a fixed text and is not read through.
    wsprintf(out, "%s", static_cast<const char*>(nullptr));
    EXPECT_STREQ(out, "(null)");
}

// The limit covers the NUL, so 1023 characters fit. The 3000 letters use them all and nothing of
// the second argument appears.
TEST(Wsprintf, WritesAtMost1024BytesWithTheNul) {
    std::string longText(3000, 'a');
    std::string buffer(2048, 'x');
    int n = wsprintf(buffer.data(), "%s%s", longText.c_str(), "tail");
    EXPECT_EQ(n, 1023);
    EXPECT_EQ(std::strlen(buffer.c_str()), 1023u);
    // The NUL is at index 1023, so index 1024 is the first byte that must be untouched. The buffer
    // is longer than the limit so that this byte exists and can be checked.
    EXPECT_EQ(buffer[1024], 'x');
}

}  // namespace
