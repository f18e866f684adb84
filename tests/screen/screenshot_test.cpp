// The screenshot of a start on the default machine, pixel by pixel: the
// dialog as Windows 3.1 with the 3-D look draws it, the icon from its
// resource, the mask characters, the default button's thick border that
// follows the focus, disabled buttons in grey, the colours of WIN.INI, and
// the screen as the start leaves it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/start.h"
#include "platform/frontends/frontend.h"
#include "platform/gdi/icon_image.h"
#include "platform/gdi/vga_palette.h"
#include "tests/screen/screen_image.h"
#include "tests/support/machine_fixture.h"

extern const unsigned char ProgramIconData[];
extern const unsigned ProgramIconSize;

namespace {

using namespace screentest;
namespace d = screentest::dialog;

class ScreenshotTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        temp_ = new testsupport::MachineDir;
        machine_ = InitMachine((temp_->root() / "machine").string());
    }
    static void TearDownTestSuite() {
        delete temp_;
        temp_ = nullptr;
    }

    // The screen of a start with these keys; the exit code it ended with.
    Image Shot(const std::string& keys, int* exitCode = nullptr,
               const std::string& machine = machine_) {
        std::string png = (temp_->root() / "shot.png").string();
        std::filesystem::remove(png);
        host::StartOptions options;
        options.keys = platform::ParseKeys(keys);
        options.screenshot = png;
        host::StartOutcome outcome = host::RunStart(machine, options);
        EXPECT_EQ(outcome.screenshotProblem, "");
        if (exitCode) *exitCode = host::ExitCodeFor(outcome);
        return ReadPng(png);
    }

    static testsupport::MachineDir* temp_;
    static std::string machine_;
};

testsupport::MachineDir* ScreenshotTest::temp_ = nullptr;
std::string ScreenshotTest::machine_;

TEST_F(ScreenshotTest, TheDialogAsWindows31WithThe3DLookDrawsIt) {
    int exitCode = -1;
    Image shot = Shot("", &exitCode);
    EXPECT_EQ(exitCode, 5) << "the picture is the prompt at which the keys ran out";
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);

    // The caption bar in the active-title colour, a black line under it, the
    // title in white in its middle.
    EXPECT_EQ(ColoursIn(shot, d::kCaption), (std::set<std::uint32_t>{kNavy, kWhite}));
    EXPECT_EQ(ColoursIn(shot, {d::kCaption.left, d::kCaption.bottom, d::kCaption.right,
                               d::kCaption.bottom + 1}),
              std::set<std::uint32_t>{kBlack});
    Box title = Extent(shot, d::kCaption, kWhite);
    ASSERT_FALSE(title.empty());
    EXPECT_NEAR((title.left + title.right) / 2.0, (d::kCaption.left + d::kCaption.right) / 2.0,
                1.0);
    EXPECT_NEAR((title.top + title.bottom) / 2.0, (d::kCaption.top + d::kCaption.bottom) / 2.0,
                2.0);
    EXPECT_GT(title.width(), 60) << "\"OrvaneWard\" in the System font";
    EXPECT_GE(title.height(), 10);

    // The raised grey frame: white inside its outer line at the top and left,
    // black outside and grey inside at the bottom and right.
    EXPECT_EQ(shot.at(d::kWindow.left + 1, 250), kWhite);
    EXPECT_EQ(shot.at(d::kWindow.right - 1, 250), kBlack);
    EXPECT_EQ(shot.at(300, d::kWindow.bottom - 1), kBlack);
    EXPECT_EQ(shot.at(300, d::kWindow.bottom - 2), kGrey);
    EXPECT_EQ(shot.at(d::kWindow.left + 3, 250), kSilver);

    // The black rectangle of 150 x 35 units, on the grey face of the dialog.
    EXPECT_EQ(shot.at(d::kBlackRect.left, d::kBlackRect.top), kBlack);
    EXPECT_EQ(shot.at(d::kBlackRect.right - 1, d::kBlackRect.bottom - 1), kBlack);
    EXPECT_EQ(shot.at(d::kBlackRect.left - 1, d::kBlackRect.top + 10), kSilver);
    EXPECT_EQ(shot.at(d::kBlackRect.right, d::kBlackRect.top + 10), kSilver);
    EXPECT_EQ(shot.at(d::kBlackRect.left + 10, d::kBlackRect.top - 1), kSilver);
    EXPECT_EQ(shot.at(d::kBlackRect.left + 10, d::kBlackRect.bottom), kSilver);
    EXPECT_EQ(
        ColoursIn(shot, {d::kClientLeft, d::kClientTop, d::kClientLeft + 5, d::kClientTop + 5}),
        std::set<std::uint32_t>{kSilver});

    // The icon, pixel for pixel from its resource: its colours where the mask
    // is clear, the black rectangle where it is set.
    auto icon = platform::DecodeIcon(ProgramIconData, ProgramIconSize);
    ASSERT_TRUE(icon.has_value());
    int masked = 0;
    for (int y = 0; y < icon->height; ++y) {
        for (int x = 0; x < icon->width; ++x) {
            std::uint32_t expected = icon->maskAt(x, y) ? kBlack : icon->colourAt(x, y);
            masked += icon->maskAt(x, y);
            ASSERT_EQ(shot.at(d::kIconLeft + x, d::kIconTop + y), expected) << x << "," << y;
        }
    }
    EXPECT_GT(masked, 0);
    EXPECT_LT(masked, 32 * 32);

    // The label on the right of its box; the field white inside its sunken border.
    Box label{224, 229, 288, 244};  // 32, 18, 32 x 9 units
    Box ink = Extent(shot, label, kBlack);
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.right, label.right - 2) << "SS_RIGHT";
    EXPECT_EQ(shot.at(d::kEdit.left - 1, d::kEdit.top + 5), kGrey);
    EXPECT_EQ(shot.at(d::kEdit.left, d::kEdit.top + 5), kBlack);
    EXPECT_EQ(shot.at(d::kEdit.right, d::kEdit.top + 5), kWhite);
    EXPECT_EQ(shot.at(d::kEdit.right - 1, d::kEdit.top + 5), kSilver);
    EXPECT_EQ(shot.at(d::kEdit.right - 20, d::kEdit.top + 10), kWhite);

    // The bubble help below the dialog: inactive, so its caption is white with
    // black text, in a thin black border, and its hint in black on white.
    Box bubble{200, 330, 440, 390};
    EXPECT_EQ(shot.at(bubble.left, bubble.top + 30), kBlack);
    EXPECT_EQ(shot.at(bubble.left + 1, bubble.top + 1), kWhite);
    EXPECT_EQ(ColoursIn(shot, {bubble.left + 1, bubble.top + 1, bubble.right - 1, bubble.top + 19}),
              (std::set<std::uint32_t>{kWhite, kBlack}));
    EXPECT_FALSE(Extent(shot,
                        {bubble.left + 2, bubble.top + 22, bubble.right - 2, bubble.bottom - 2},
                        kBlack)
                     .empty());
}

TEST_F(ScreenshotTest, OneMaskCharacterForEachTypedCharacterAndTheCaret) {
    struct Case {
        const char* keys;
        int masks;
    };
    const Case cases[] = {{"", 0},        {"A", 1},        {"OWN", 3}, {"ABCDEFGHIJKL", 12},
                          {"ABC{BS}", 2}, {"A{BS}{BS}", 0}};
    Box text = d::kEdit.inset(2, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Image shot = Shot(c.keys);
        ASSERT_EQ(shot.width, 640);
        // Each mask character stands apart, and the caret follows the last.
        EXPECT_EQ(ColumnRuns(shot, text, kBlack), c.masks + 1);
        EXPECT_EQ(ColoursIn(shot, text), (std::set<std::uint32_t>{kWhite, kBlack}));
    }
}

TEST_F(ScreenshotTest, TheThickBorderFollowsTheFocusAndTheFocusRectangleMarksIt) {
    struct Case {
        const char* keys;
        bool continueThick, exitThick, continueFocused, exitFocused;
    };
    const Case cases[] = {
        {"OWNER1", true, false, false, false},  // the field has the focus: the dialog's default
        {"OWNER1{TAB}", true, false, true, false},
        {"OWNER1{TAB}{TAB}", false, true, false, true},
        {"OWNER1{TAB}{TAB}{TAB}", true, false, false, false},  // back in the field
        {"OWNER1+{TAB}", false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Image shot = Shot(c.keys);
        ASSERT_EQ(shot.width, 640);
        EXPECT_EQ(HasThickBorder(shot, d::kContinue), c.continueThick);
        EXPECT_EQ(HasThickBorder(shot, d::kExitWindows), c.exitThick);
        // The dots of the focus rectangle are the face inverted: grey.
        EXPECT_EQ(ColoursIn(shot, ButtonFace(d::kContinue)).count(kGrey) == 1, c.continueFocused);
        EXPECT_EQ(ColoursIn(shot, ButtonFace(d::kExitWindows)).count(kGrey) == 1, c.exitFocused);
        // Without the focus in the field there is no caret.
        bool fieldFocused = !c.continueFocused && !c.exitFocused;
        EXPECT_EQ(ColumnRuns(shot, d::kEdit.inset(2, 2), kBlack), 6 + (fieldFocused ? 1 : 0));
    }
}

TEST_F(ScreenshotTest, DisabledButtonsHaveGreyLabels) {
    struct Case {
        const char* keys;
        bool continueEnabled, exitEnabled;
    };
    const Case cases[] = {
        {"", true, false},       // the empty password is Casual User's
        {"X", false, false},     // no account
        {"OWNER1", true, true},  // the owner may leave Windows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Image shot = Shot(c.keys);
        ASSERT_EQ(shot.width, 640);
        for (auto [button, enabled] :
             {std::pair{d::kContinue, c.continueEnabled}, {d::kExitWindows, c.exitEnabled}}) {
            auto colours = ColoursIn(shot, ButtonFace(button));
            EXPECT_EQ(colours, (std::set<std::uint32_t>{kSilver, enabled ? kBlack : kGrey}));
        }
    }
}

TEST_F(ScreenshotTest, TheScreenAsTheStartLeavesIt) {
    // Casual User logs in: the dialog and the bubble help are gone, the desktop stays.
    int exitCode = -1;
    Image shot = Shot("~", &exitCode);
    EXPECT_EQ(exitCode, 0);
    ASSERT_EQ(shot.width, 640);
    EXPECT_EQ(ColoursIn(shot, {0, 0, 640, 480}), std::set<std::uint32_t>{kSilver});
}

TEST_F(ScreenshotTest, ColoursAndTheScreenSizeComeFromTheMachine) {
    std::string machine = InitMachine((temp_->root() / "coloured").string());
    std::filesystem::path winIni = std::filesystem::path(machine) / "C/WINDOWS/WIN.INI";
    std::ifstream in(winIni, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // Windows reads [colors]; a colour that VGA lacks is shown in the nearest of its 16.
    auto replace = [&text](const std::string& from, const std::string& to) {
        std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace("ActiveTitle=0 0 128", "ActiveTitle=130 10 0");
    replace("Background=192 192 192", "Background=0 128 128");
    std::ofstream(winIni, std::ios::binary | std::ios::trunc) << text;
    std::ofstream(std::filesystem::path(machine) / "machine.ini",
                  std::ios::binary | std::ios::trunc)
        << "[Windows]\r\nScreenWidth=800\r\nScreenHeight=600\r\n";

    Image shot = Shot("", nullptr, machine);
    ASSERT_EQ(shot.width, 800);
    ASSERT_EQ(shot.height, 600);
    EXPECT_EQ(shot.at(0, 0), 0x008080u);
    // Centred on the larger screen: ((800 - 328) / 2, (580 - 149) / 2 + 20).
    Box caption{240, 239, 560, 257};
    EXPECT_EQ(ColoursIn(shot, caption), (std::set<std::uint32_t>{kMaroon, kWhite}));
}

// The bubble help stands below the dialog on whatever screen it is on: on 800
// x 600 the buttons look as on 640 x 480, and the bubble is below them.
TEST_F(ScreenshotTest, TheBubbleHelpStandsBelowTheDialogOnALargerScreen) {
    std::string machine = InitMachine((temp_->root() / "larger").string());
    std::ofstream(std::filesystem::path(machine) / "machine.ini",
                  std::ios::binary | std::ios::trunc)
        << "[Windows]\r\nScreenWidth=800\r\nScreenHeight=600\r\n";
    Image small = Shot("");
    Image large = Shot("", nullptr, machine);
    ASSERT_EQ(large.width, 800);
    auto moved = [](const Box& b) {
        return Box{b.left + 80, b.top + 60, b.right + 80, b.bottom + 60};
    };
    for (const Box& button : {d::kContinue, d::kExitWindows}) {
        EXPECT_EQ(ColoursIn(large, moved(button)), ColoursIn(small, button));
    }
    // Between the dialog's bottom edge and the screen's, something other than
    // the desktop: the bubble help.
    Box below{moved(d::kWindow).left, moved(d::kWindow).bottom + 1, moved(d::kWindow).right, 600};
    EXPECT_GT(ColoursIn(large, below).size(), 1u);
}

}  // namespace
