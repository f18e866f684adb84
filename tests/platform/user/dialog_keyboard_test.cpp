// The dialog manager's keyboard on a small dialog of its own: tab order,
// Enter, Escape, Alt+F4, mnemonics on enabled and disabled buttons, typing
// with ES_UPPERCASE, EN_CHANGE and EN_MAXTEXT at the field's right edge.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/core/session.h"
#include "platform/frontends/dialog_frontend.h"
#include "platform/frontends/frontend.h"
#include "platform/user/dialog.h"
#include "tests/platform/user/user_fixture.h"
#include "tests/support/printing.h"

namespace {

// A dialog of 140 x 40 units at (10, 10) in 8-point MS Sans Serif.
template <std::size_t N>
constexpr DIALOGTEMPLATE TestDialog(DWORD style, LPCSTR caption,
                                    const DIALOGITEMTEMPLATE (&items)[N]) {
    return {style, 10, 10, 140, 40, "", "", caption, 8, "MS Sans Serif", N, items};
}

// Label "&Name", an edit 20 units wide (30 pixels: 26 for text, 4 characters
// of 6 pixels), then Apply, the default button Go, and Stop, disabled.
const DIALOGITEMTEMPLATE kItems[] = {
    {4, 4, 30, 8, 10, WS_CHILD | WS_VISIBLE | SS_LEFT, "static", "&Name"},
    {40, 4, 20, 12, 11, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_UPPERCASE, "edit", ""},
    {4, 20, 40, 14, 20, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, "button", "&Apply"},
    {50, 20, 40, 14, 21, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, "button", "&Go"},
    {96, 20, 40, 14, 22, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON, "button",
     "&Stop"},
};
const DIALOGTEMPLATE kTemplate =
    TestDialog(WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT, "Keys", kItems);

// The same without a default button.
const DIALOGITEMTEMPLATE kPlainItems[] = {
    {40, 4, 60, 12, 11, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, "edit", ""},
    {4, 20, 40, 14, 20, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, "button", "&Apply"},
};
const DIALOGTEMPLATE kPlainTemplate =
    TestDialog(WS_POPUP | WS_CAPTION | DS_SETFONT, "Plain", kPlainItems);

const RESOURCEENTRY kResources[] = {
    {RT_DIALOG, "KEYS", &kTemplate, sizeof kTemplate},
    {RT_DIALOG, "PLAIN", &kPlainTemplate, sizeof kPlainTemplate},
    {nullptr, nullptr, nullptr, 0},
};

std::vector<std::string> g_events;
bool g_disableDefault = false;

// Records what reaches the dialog; never ends it, so the keys run out.
BOOL CALLBACK RecordingProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_INITDIALOG:
            if (g_disableDefault) EnableWindow(GetDlgItem(dialog, 21), FALSE);
            return TRUE;
        case WM_SYSCOMMAND:
            g_events.push_back("syscommand close");
            return FALSE;
        case WM_CLOSE:
            g_events.push_back("close");
            return FALSE;
        case WM_COMMAND: {
            WORD code = HIWORD(lParam);
            std::string event = std::to_string(wParam);
            if (code == BN_CLICKED) {
                event += " clicked";
                // The control's window travels in the low word, as in Win16.
                if (LOWORD(lParam) != GetDlgItem(dialog, wParam)) event += " (wrong window)";
            } else if (code == EN_CHANGE) {
                char text[32];
                GetDlgItemText(dialog, 11, text, sizeof text);
                event += " change " + std::string(text);
            } else if (code == EN_MAXTEXT) {
                event += " maxtext";
            } else {
                return TRUE;  // focus notifications are not part of these cases
            }
            g_events.push_back(event);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

struct KeyCase {
    const char* name;
    const char* dialog;
    bool disableDefault;
    const char* keys;
    std::vector<std::string> events;
};

const KeyCase kCases[] = {
    {"TypingTurnsLettersToCapitals", "KEYS", false, "ab", {"11 change A", "11 change AB"}},
    {"BackspaceIsAChange", "KEYS", false, "ab{BS}", {"11 change A", "11 change AB", "11 change A"}},
    {"BackspaceOnEmptyFieldChangesNothing", "KEYS", false, "{BS}", {}},
    {"RightEdgeRefusesFifthCharacter",
     "KEYS",
     false,
     "abcde",
     {"11 change A", "11 change AB", "11 change ABC", "11 change ABCD", "11 maxtext"}},
    {"EnterInFieldPressesDefault", "KEYS", false, "~", {"21 clicked"}},
    {"EnterOnFocusedButtonPressesIt", "KEYS", false, "{TAB}{ENTER}", {"20 clicked"}},
    {"TabReachesDefault", "KEYS", false, "{TAB}{TAB}~", {"21 clicked"}},
    {"TabSkipsDisabledAndWraps", "KEYS", false, "{TAB}{TAB}{TAB}x", {"11 change X"}},
    {"ShiftTabWrapsBackwards", "KEYS", false, "+{TAB}{SPACE}", {"21 clicked"}},
    {"SpaceInFieldTypesBlank", "KEYS", false, "a{SPACE}", {"11 change A", "11 change A "}},
    {"SpacePressesFocusedButton", "KEYS", false, "{TAB} ", {"20 clicked"}},
    {"EscapeIsCancel", "KEYS", false, "{ESC}", {"2 clicked"}},
    {"AltF4ClosesThroughCancel",
     "KEYS",
     false,
     "%{F4}",
     {"syscommand close", "close", "2 clicked"}},
    {"F4AloneDoesNothing", "KEYS", false, "{F4}", {}},
    {"MnemonicPressesEnabledButton", "KEYS", false, "%a%G", {"20 clicked", "21 clicked"}},
    {"MnemonicOfDisabledButtonDoesNothing", "KEYS", false, "%s", {}},
    {"LabelMnemonicFocusesField", "KEYS", false, "{TAB}%nq", {"11 change Q"}},
    {"LetterOnButtonIsMnemonic", "KEYS", false, "{TAB}g", {"21 clicked"}},
    {"DisabledDefaultButtonTakesNoEnter", "KEYS", true, "~", {}},
    {"DisabledDefaultButtonStillFocusedElsewhere", "KEYS", true, "{TAB}~", {"20 clicked"}},
    {"NoDefaultButtonMeansOk", "PLAIN", false, "~", {"1 clicked"}},
};

// A case is named by what it holds, so that its test's name is the same at
// every run.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.dialog << (c.disableDefault ? " (default disabled)" : "") << " keys "
        << testsupport::Quoted(c.keys);
}

class DialogKeyboard : public usertest::SessionTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(DialogKeyboard, KeysReachTheDialogAsInWindows) {
    const KeyCase& c = GetParam();
    Start("", kResources);
    g_events.clear();
    g_disableDefault = c.disableDefault;
    platform::UseKeysFrontend(platform::ParseKeys(c.keys));
    EXPECT_THROW(DialogBox(instance, c.dialog, 0, RecordingProc), platform::PoweredOff);
    EXPECT_EQ(g_events, c.events);
    // The dialog went with the power: no window of it is left.
    EXPECT_EQ(FindWindow("#32770", nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DialogKeyboard, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<KeyCase>& info) {
                             return info.param.name;
                         });

// A frontend that notes which push button is the default each time the dialog
// waits for a key, as a frontend that draws it would ask.
class DefaultWatcher : public platform::DialogFrontend {
  public:
    DefaultWatcher(std::vector<platform::KeyEvent> keys, std::vector<int>& seen)
        : keys_(std::move(keys)), seen_(seen) {}
    void open(HWND) override {}
    platform::KeyEvent waitForKey(HWND dialog) override {
        HWND button = platform::DefaultPushButton(dialog);
        seen_.push_back(button == 0 ? 0 : GetDlgCtrlID(button));
        if (next_ >= keys_.size()) throw platform::PoweredOff{"no more keys"};
        return keys_[next_++];
    }
    void close(HWND) noexcept override {}

  private:
    std::vector<platform::KeyEvent> keys_;
    std::vector<int>& seen_;
    std::size_t next_ = 0;
};

struct DefaultCase {
    const char* name;
    const char* dialog;
    bool disableDefault;
    const char* keys;
    std::vector<int> defaults;  // the default button's id before each key and at the end
};

const DefaultCase kDefaultCases[] = {
    {"FieldFocusedKeepsTheDialogsDefault", "KEYS", false, "", {21}},
    {"FocusedButtonBecomesTheDefault", "KEYS", false, "{TAB}", {21, 20}},
    {"DefaultReturnsWhenTheFocusLeavesTheButtons",
     "KEYS",
     false,
     "{TAB}{TAB}{TAB}",
     {21, 20, 21, 21}},
    {"LabelMnemonicTakesTheFocusAndTheDefaultBack", "KEYS", false, "{TAB}%n", {21, 20, 21}},
    {"DisabledDefaultIsStillTheDialogsDefault", "KEYS", true, "", {21}},
    {"DisabledDefaultGivesWayToTheFocusedButton", "KEYS", true, "{TAB}", {21, 20}},
    {"NoDefaultUntilAButtonHasTheFocus", "PLAIN", false, "{TAB}{TAB}", {0, 20, 0}},
};

void PrintTo(const DefaultCase& c, std::ostream* os) {
    *os << c.dialog << (c.disableDefault ? " (default disabled)" : "") << " keys "
        << testsupport::Quoted(c.keys);
}

class DialogDefaultButton : public usertest::SessionTest,
                            public testing::WithParamInterface<DefaultCase> {};

TEST_P(DialogDefaultButton, FollowsTheFocusAsInWindows) {
    const DefaultCase& c = GetParam();
    Start("", kResources);
    g_events.clear();
    g_disableDefault = c.disableDefault;
    std::vector<int> seen;
    platform::UseFrontend(std::make_unique<DefaultWatcher>(platform::ParseKeys(c.keys), seen));
    EXPECT_THROW(DialogBox(instance, c.dialog, 0, RecordingProc), platform::PoweredOff);
    EXPECT_EQ(seen, c.defaults);
}

INSTANTIATE_TEST_SUITE_P(Cases, DialogDefaultButton, testing::ValuesIn(kDefaultCases),
                         [](const testing::TestParamInfo<DefaultCase>& info) {
                             return info.param.name;
                         });

// Enter presses the button that is the default at that moment, the same one a
// frontend draws with the thick border.
class DialogDefaultEnter : public usertest::SessionTest {};

TEST_F(DialogDefaultEnter, PressesTheButtonShownAsDefault) {
    Start("", kResources);
    for (const char* keys : {"~", "{TAB}~", "{TAB}{TAB}~", "{TAB}{TAB}{TAB}~"}) {
        g_events.clear();
        g_disableDefault = false;
        std::vector<int> seen;
        platform::UseFrontend(std::make_unique<DefaultWatcher>(platform::ParseKeys(keys), seen));
        EXPECT_THROW(DialogBox(instance, "KEYS", 0, RecordingProc), platform::PoweredOff);
        ASSERT_GE(seen.size(), 2u) << keys;
        int shownBeforeEnter = seen[seen.size() - 2];
        EXPECT_EQ(g_events, std::vector<std::string>{std::to_string(shownBeforeEnter) + " clicked"})
            << keys;
    }
}

}  // namespace
