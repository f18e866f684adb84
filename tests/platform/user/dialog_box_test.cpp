// DialogBox: what it returns, when it cannot make a dialog, how it places the
// dialog in pixels, how it initialises the focus, and when other tasks run.
#include <string>
#include <vector>

#include "platform/frontends/frontend.h"
#include "platform/gdi/fonts.h"
#include "platform/programs/product_programs.h"
#include "platform/user/dialog.h"
#include "platform/user/window_table.h"
#include "tests/platform/user/user_fixture.h"

namespace {

// Runs modal dialogs from in-memory templates and checks the outcome through the return value, the
// recorded last result and a log. SetUp clears the shared g_script and starts a session with the
// templates; a test then picks a frontend, which supplies the keys, and calls DialogBox. The
// dialog procedures run inside that call and append to g_script.log, which is read once DialogBox
// has returned. The frontend has to be chosen before DialogBox, because the keys are used up while
// the call is still running.
const DIALOGITEMTEMPLATE kItems[] = {
    {67, 15, 80, 12, 107, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_PASSWORD, "edit", ""},
    {13, 46, 63, 15, 125, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, "button",
     "&Continue"},
    {88, 46, 63, 15, 147, WS_CHILD | WS_VISIBLE | WS_TABSTOP, "button", "E&xit"},
};
const DIALOGTEMPLATE kTemplate = {WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT,
                                  61,
                                  38,
                                  160,
                                  70,
                                  "",
                                  "",
                                  "Test",
                                  8,
                                  "MS Sans Serif",
                                  3,
                                  kItems};
// The template itself can be found, so creation gets as far as this one control and fails on its
// class name.
const DIALOGITEMTEMPLATE kBadItems[] = {
    {0, 0, 10, 10, 1, WS_CHILD | WS_VISIBLE, "nosuchclass", ""},
};
const DIALOGTEMPLATE kBadTemplate = {WS_POPUP, 0,     0, 50,      50, "",
                                     "",       "Bad", 0, nullptr, 1,  kBadItems};
// The entry of nulls ends the table.
const RESOURCEENTRY kResources[] = {
    {RT_DIALOG, "TEST", &kTemplate, sizeof kTemplate},
    {RT_DIALOG, "BADCONTROL", &kBadTemplate, sizeof kBadTemplate},
    {nullptr, nullptr, nullptr, 0},
};

// What the procedure under test does, set by each test.
struct Script {
    // Sends the focus to button 147 during WM_INITDIALOG, so that Enter yields 147 instead of the
    // default button's 125.
    bool focusSecondButtonAndReturnFalse = false;
    bool endInInit = false;
    std::vector<std::string> log;
};
// Global because DialogBox hands the procedure no pointer of the caller's; tests write the
// switches before the call and read the log after it.
Script g_script;

BOOL CALLBACK ScriptProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_INITDIALOG:
            // Noting whether the bubble help window exists shows which tasks have run by this
            // moment.
            g_script.log.push_back(FindWindow(platform::kBubbleHelpClass, nullptr)
                                       ? "init: bubble up"
                                       : "init: no bubble");
            if (g_script.endInInit) {
                // 77 is the id of no control here, so this result cannot be mistaken for a pressed
                // button.
                EndDialog(dialog, 77);
                return TRUE;
            }
            if (g_script.focusSecondButtonAndReturnFalse) {
                SetFocus(GetDlgItem(dialog, 147));
                // FALSE tells the dialog manager that the focus is already set; TRUE would let it
                // move the focus to the first tab stop, the edit field.
                return FALSE;
            }
            return TRUE;
        case WM_COMMAND:
            // The notification code is in the high word of lParam. Other notifications, such as
            // those of the edit field, must not get through, or the dialog would end with 107
            // before a button was pressed.
            if (HIWORD(lParam) != BN_CLICKED) return TRUE;
            g_script.log.push_back(
                std::to_string(wParam) +
                (FindWindow(platform::kBubbleHelpClass, nullptr) ? ": bubble up" : ": no bubble"));
            // The button's id becomes the result of DialogBox, 125 for Continue and 147 for Exit.
            EndDialog(dialog, wParam);
            return TRUE;
        default:
            return FALSE;
    }
    (void)lParam;
}

class DialogBoxTest : public usertest::SessionTest {
  protected:
    void SetUp() override {
        // The script outlives a single test, so switches and log lines of an earlier one have to
        // be dropped here.
        g_script = Script{};
        Start("", kResources);
    }
};

// What DialogBox returns is what the procedure ended the dialog with, and it
// is recorded as the last dialog's result.
TEST_F(DialogBoxTest, ReturnsWhatTheDialogEndedWith) {
    struct Case {
        const char* name;
        const char* templateName;
        bool focusSecondButton;  // the procedure sets the focus and returns FALSE
        bool endInInit;          // the procedure ends the dialog in WM_INITDIALOG with 77
        const char* keys;
        int result;
    };
    const Case cases[] = {
        {"Enter presses the default button; template names match without case", "test", false,
         false, "~", 125},
        {"the focus that the procedure sets stays", "TEST", true, false, "~", 147},
        {"an end during WM_INITDIALOG needs no keys", "TEST", false, true, "", 77},
        {"a mnemonic presses its button", "TEST", false, false, "%x", 147},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = Script{};
        g_script.focusSecondButtonAndReturnFalse = c.focusSecondButton;
        g_script.endInInit = c.endInInit;
        platform::UseKeysFrontend(platform::ParseKeys(c.keys));
        EXPECT_EQ(DialogBox(instance, c.templateName, 0, ScriptProc), c.result);
        EXPECT_EQ(platform::LastDialogResult(), c.result);
        // #32770 is the window class of dialogs.
        EXPECT_EQ(FindWindow("#32770", nullptr), 0) << "the dialog is gone";
    }
}

TEST_F(DialogBoxTest, CannotBeCreated) {
    struct Case {
        const char* name;
        const char* templateName;
        int frontend;  // 0 keys, 1 none, 2 keys with an injected fault
    };
    const Case cases[] = {
        {"unknown template", "NOSUCH", 0},
        {"unknown control class", "BADCONTROL", 0},
        {"no frontend", "TEST", 1},
        {"injected fault", "TEST", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that the check for an empty log below speaks of this case
        // alone.
        g_script.log.clear();
        if (c.frontend == 1)
            platform::UseNoFrontend();
        else
            platform::UseKeysFrontend(platform::ParseKeys("~"));
        // Armed last in the table, so the DialogBox call after the loop is the very next one and
        // shows that the fault has been used up.
        if (c.frontend == 2) platform::FailNextDialog();
        int fontsBefore = platform::LiveFontCount();
        EXPECT_EQ(DialogBox(instance, c.templateName, 0, ScriptProc), -1);
        EXPECT_EQ(platform::LastDialogResult(), -1);
        EXPECT_TRUE(g_script.log.empty()) << "the procedure must not run";
        EXPECT_EQ(platform::LiveFontCount(), fontsBefore);
        EXPECT_EQ(FindWindow("#32770", nullptr), 0);
    }
    // The fault is for one dialog only.
    platform::UseKeysFrontend(platform::ParseKeys("~"));
    EXPECT_EQ(DialogBox(instance, "TEST", 0, ScriptProc), 125);
}

TEST_F(DialogBoxTest, NoDialogYetMeansNoResult) {
    EXPECT_FALSE(platform::LastDialogResult().has_value());
}

// The dialog's 8-point bold MS Sans Serif is drawn in the bold Helvetica of
// 12 pixels, whose base units are 8 x 14: x * 8 / 4, y * 14 / 8.  The modal
// frame is 4 pixels, the caption bar 19 more.
BOOL CALLBACK GeometryProc(HWND dialog, UINT msg, WPARAM, LPARAM) {
    if (msg != WM_INITDIALOG) return FALSE;
    RECT d, e;
    GetWindowRect(dialog, &d);
    GetWindowRect(GetDlgItem(dialog, 107), &e);
    // Logs position and size on the screen. The height is 70 * 14 / 8 = 122 after rounding down,
    // plus 19 for the caption and 4 for the frame at top and bottom, 149 in all.
    g_script.log.push_back(std::to_string(d.left) + "," + std::to_string(d.top) + " " +
                           std::to_string(d.right - d.left) + "x" +
                           std::to_string(d.bottom - d.top));
    g_script.log.push_back(std::to_string(e.left - d.left) + "," + std::to_string(e.top - d.top) +
                           " " + std::to_string(e.right - e.left) + "x" +
                           std::to_string(e.bottom - e.top));
    // Keeps the size and changes only the position. The field must move along: its offset of
    // 138,49 from the dialog's corner then gives 238,99 on the screen.
    MoveWindow(dialog, 100, 50, d.right - d.left, d.bottom - d.top, FALSE);
    GetWindowRect(GetDlgItem(dialog, 107), &e);
    g_script.log.push_back(std::to_string(e.left) + "," + std::to_string(e.top));
    g_script.log.push_back(SendMessage(GetDlgItem(dialog, 107), WM_GETFONT, 0, 0) != 0 ? "font"
                                                                                       : "no font");
    // Ending during WM_INITDIALOG means no key is ever needed, which is why the test can give the
    // frontend an empty list.
    EndDialog(dialog, 1);
    return TRUE;
}

TEST_F(DialogBoxTest, DialogUnitsBecomePixelsThroughTheFont) {
    platform::UseKeysFrontend({});
    int fontsBefore = platform::LiveFontCount();
    EXPECT_EQ(DialogBox(instance, "TEST", 0, GeometryProc), 1);
    // Stops the test here if an entry is missing, since the lines below index the log.
    ASSERT_EQ(g_script.log.size(), 4u);
    EXPECT_EQ(g_script.log[0], "122,66 328x149");  // 61*8/4, 38*14/8; 320+8 x 122+27
    EXPECT_EQ(g_script.log[1], "138,49 160x21");   // 4+67*8/4, 23+15*14/8
    EXPECT_EQ(g_script.log[2], "238,99");
    EXPECT_EQ(g_script.log[3], "font");
    EXPECT_EQ(platform::LiveFontCount(), fontsBefore) << "the dialog font goes with the dialog";
}

TEST_F(DialogBoxTest, ProgramStartedBeforeTheDialogRunsWhenItsLoopWaits) {
    // As WinExec leaves it: the program's main queued as a task of its own.
    session->queueTask([] { platform::BubbleHelpMain("C:\\BALLOON.EXE /R", SW_SHOWNORMAL); });
    platform::UseKeysFrontend(platform::ParseKeys("~"));
    EXPECT_EQ(DialogBox(instance, "TEST", 0, ScriptProc), 125);
    // The queued program has not run when WM_INITDIALOG arrives, but its window is there by the
    // time Enter presses button 125. So it got its turn in between, while the dialog's loop was
    // waiting.
    EXPECT_EQ(g_script.log, (std::vector<std::string>{"init: no bubble", "125: bubble up"}));
}

TEST_F(DialogBoxTest, KeysRunningOutSwitchTheMachineOff) {
    // Tab only moves the focus and ends nothing, so the loop asks for another key and finds none.
    platform::UseKeysFrontend(platform::ParseKeys("{TAB}"));
    // Caught by hand instead of with EXPECT_THROW, so that the reason can be compared too.
    try {
        DialogBox(instance, "TEST", 0, ScriptProc);
        FAIL() << "the dialog returned without keys";
    } catch (const platform::PoweredOff& off) {
        EXPECT_EQ(off.reason, "keys ran out at the password prompt");
    }
    // The exception leaves DialogBox without EndDialog, yet window and font must be released all
    // the same.
    EXPECT_EQ(FindWindow("#32770", nullptr), 0);
    EXPECT_EQ(platform::LiveFontCount(), 0);
}

// The password field shows mask characters only.
BOOL CALLBACK MaskProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND && wParam == 125) {
        platform::Window* edit = platform::LookupWindow(GetDlgItem(dialog, 107));
        g_script.log.push_back(platform::VisibleText(*edit));
        // Room for seven characters and the terminator: of the nine typed in "secret123" the call
        // copies "secret1" and returns 7, while the masked text still has nine asterisks.
        char text[8];
        g_script.log.push_back(std::to_string(GetDlgItemText(dialog, 107, text, sizeof text)) +
                               " " + text);
        EndDialog(dialog, 125);
        return TRUE;
    }
    (void)lParam;
    // TRUE for WM_INITDIALOG lets the dialog manager focus the edit field, the first tab stop, so
    // the typed characters land there.
    return msg == WM_INITDIALOG;
}

TEST_F(DialogBoxTest, PasswordFieldIsDrawnMaskedAndReadBounded) {
    platform::UseKeysFrontend(platform::ParseKeys("secret123~"));
    EXPECT_EQ(DialogBox(instance, "TEST", 0, MaskProc), 125);
    EXPECT_EQ(g_script.log, (std::vector<std::string>{"*********", "7 secret1"}));
}

}  // namespace
