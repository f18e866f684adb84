// The system colours: WIN.INI [colors] values as Windows reads them, Windows
// 3.1's colours for what is missing or unreadable, and one reading per start.
#include "platform/gdi/system_colours.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/core/session.h"
#include "tests/support/machine_fixture.h"
#include "windows.h"

namespace {

// Follows a system colour from its text in WIN.INI to what GetSysColor returns. ParseColourValue
// is tested alone on good and bad text, then a whole Session is started on a written WIN.INI, and
// last the key names are compared by index. The file has to be written before the Session is made,
// because the colours are taken at its start and kept until the next one.
TEST(SystemColours, ValuesAreThreeNumbersOfZeroTo255) {
    struct Case {
        const char* text;
        bool valid;
        COLORREF colour;
    };
    const Case cases[] = {
        {"0 0 128", true, RGB(0, 0, 128)},
        {"  255 128\t7  ", true, RGB(255, 128, 7)},
        {"192 192 192", true, RGB(192, 192, 192)},
        {"256 0 0", false, 0},
        {"0 0", false, 0},
        {"0 0 0 0", false, 0},
        {"0,0,128", false, 0},
        {"1 2 3x", false, 0},
        {"-1 0 0", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // RGB leaves the top byte zero, so no parsed colour can equal this value, and a refused
        // text that still changed the colour would show.
        COLORREF colour = 0x12345678;
        EXPECT_EQ(platform::ParseColourValue(c.text, colour), c.valid);
        EXPECT_EQ(colour, c.valid ? c.colour : 0x12345678u)
            << "a refused value leaves the colour alone";
    }
}

// WIN.INI here has two readable colours, one unreadable and the rest missing, so one start covers
// all three cases.
TEST(SystemColours, ReadFromWinIniWithWindows31sColoursForTheRest) {
    testsupport::MachineDir dir;
    dir.write("C:\\WINDOWS\\WIN.INI",
              "[windows]\r\nload=\r\n[colors]\r\nactivetitle=128 0 0\r\nWindow=0 128 0\r\n"
              "ButtonFace=not a colour\r\n");
    auto session = std::make_unique<platform::Session>(dir.rootString());
    // RGB puts red in the lowest byte, so 128 0 0 is 0x000080; a swap of red and blue would fail
    // here.
    EXPECT_EQ(GetSysColor(COLOR_ACTIVECAPTION), RGB(128, 0, 0))
        << "keys match without regard to case";
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(0, 128, 0));
    // Missing or unreadable: the colours of Windows 3.1's own scheme.
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
    EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), RGB(128, 128, 128));
    EXPECT_EQ(GetSysColor(COLOR_WINDOWFRAME), RGB(0, 0, 0));
    EXPECT_EQ(GetSysColor(COLOR_INACTIVECAPTION), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_CAPTIONTEXT), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_GRAYTEXT), RGB(128, 128, 128));
    EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), RGB(255, 255, 255));
    // The valid indexes are 0 to 20, so these two lie just outside at either end. Their result of
    // 0 is also the value of black, so a caller cannot tell a bad index from a black colour.
    EXPECT_EQ(GetSysColor(-1), 0u);
    EXPECT_EQ(GetSysColor(21), 0u);

    // Windows reads them when it starts: a change later in the start is not seen.
    dir.write("C:\\WINDOWS\\WIN.INI", "[colors]\r\nActiveTitle=0 0 255\r\n");
    EXPECT_EQ(GetSysColor(COLOR_ACTIVECAPTION), RGB(128, 0, 0));
    // The old session has to go first: make_unique runs before the assignment, so without the
    // reset two sessions would be alive at once.
    session.reset();
    session = std::make_unique<platform::Session>(dir.rootString());
    EXPECT_EQ(GetSysColor(COLOR_ACTIVECAPTION), RGB(0, 0, 255))
        << "the next start reads them again";
}

// The position in the array is the COLOR_ index, so the order matters as much as the spelling:
// entry 2, ActiveTitle, belongs to COLOR_ACTIVECAPTION. The array needs at least
// kSystemColourCount entries, or the loop would read past its end.
TEST(SystemColours, EveryIndexHasItsWinIniKey) {
    const char* keys[] = {"Scrollbar",    "Background", "ActiveTitle",  "InactiveTitle",
                          "Menu",         "Window",     "WindowFrame",  "MenuText",
                          "WindowText",   "TitleText",  "ActiveBorder", "InactiveBorder",
                          "AppWorkspace", "Hilight",    "HilightText",  "ButtonFace",
                          "ButtonShadow", "GrayText",   "ButtonText",   "InactiveTitleText",
                          "ButtonHilight"};
    for (int i = 0; i < platform::kSystemColourCount; ++i) {
        EXPECT_STREQ(platform::SystemColourKey(i), keys[i]) << i;
    }
    // The first index past the last key gives null, which lets a caller walk the keys without
    // knowing their count.
    EXPECT_EQ(platform::SystemColourKey(platform::kSystemColourCount), nullptr);
}

}  // namespace
