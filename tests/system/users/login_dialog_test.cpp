// The password dialog's procedure on a window made to its template's shape:
// the centring, the state after initialisation, and the password check over
// a table of accounts and typed texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library_fixture.h"
#include "platform/machine/machine.h"

namespace systemtest {
namespace {

int g_closeCommands = 0;

LRESULT CALLBACK CountingBubbleHelp(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND && wParam == 999) ++g_closeCommands;
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

class LoginDialogTest : public LibraryTest {
  protected:
    // A top-level window with the dialog's four working controls.
    HWND MakeDialog(int width, int height) {
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "LoginDialogTest";
        RegisterClass(&wc);
        HWND dialog = CreateWindow("LoginDialogTest", "OrvaneWard", WS_POPUP | WS_CAPTION, 91, 62,
                                   width, height, 0, 0, 0, nullptr);
        CreateWindow("static", "Password", WS_CHILD | WS_VISIBLE | SS_RIGHT, 48, 29, 48, 14, dialog,
                     (HMENU)IDC_PASSWORD_LABEL, 0, nullptr);
        CreateWindow("edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_PASSWORD | ES_UPPERCASE,
                     100, 24, 120, 19, dialog, (HMENU)IDC_PASSWORD, 0, nullptr);
        CreateWindow("button", "&Continue", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 19, 75, 94,
                     24, dialog, (HMENU)IDC_CONTINUE, 0, nullptr);
        CreateWindow("button", "E&xit Windows", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 132, 75, 94,
                     24, dialog, (HMENU)IDC_EXITWINDOWS, 0, nullptr);
        return dialog;
    }
    void LoadAccounts(const std::vector<USERRECORD>& accounts) {
        m.write(kUserFilePath, UserFileWith(accounts));
        Boot();
        ASSERT_EQ(LoadUserFile(), 1);
    }
    bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != 0; }
};

TEST_F(LoginDialogTest, InitialisationCentresWithIntegerDivision) {
    struct CentreCase {
        int screenWidth, screenHeight, width, height, left, top;
    };
    // SM_CYFULLSCREEN is the screen less the caption of 20; the caption is added back.
    const CentreCase cases[] = {
        {640, 480, 241, 123, 199, 188},  // 399 / 2 and 337 / 2 truncate
        {1024, 768, 240, 122, 392, 333},
        {640, 480, 701, 521, -30, -10},  // -61 / 2 truncates toward zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        m.writeMachineIni("[Windows]\r\nScreenWidth=" + std::to_string(c.screenWidth) +
                          "\r\nScreenHeight=" + std::to_string(c.screenHeight) + "\r\n");
        LoadAccounts({MakeAccount("Computer Owner", kOwnerPassword, 0)});
        HWND dialog = MakeDialog(c.width, c.height);
        EXPECT_EQ(PASSWORDPROC(dialog, WM_INITDIALOG, 0, 0), 0);
        RECT frame;
        GetWindowRect(dialog, &frame);
        EXPECT_EQ(frame.left, c.left);
        EXPECT_EQ(frame.top, c.top);
        EXPECT_EQ(frame.right - frame.left, c.width);
        EXPECT_EQ(frame.bottom - frame.top, c.height);
        FreeUserTable();
        session.reset();
    }
}

TEST_F(LoginDialogTest, InitialisationSetsFontFocusAndTheEmptyPasswordState) {
    LoadAccounts(
        {MakeAccount("Computer Owner", kOwnerPassword, 0), MakeAccount("Casual User", "", 1)});
    DialogFont = 0x1234;
    HWND dialog = MakeDialog(241, 123);
    PASSWORDPROC(dialog, WM_INITDIALOG, 0, 0);
    EXPECT_EQ(SendDlgItemMessage(dialog, IDC_PASSWORD_LABEL, WM_GETFONT, 0, 0), 0x1234);
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_PASSWORD));
    // The casual account has no password: it matches the empty field.
    EXPECT_TRUE(Enabled(dialog, IDC_CONTINUE));
    EXPECT_FALSE(Enabled(dialog, IDC_EXITWINDOWS));
    EXPECT_EQ(CurrentUser, 1);
    DialogFont = 0;
}

TEST_F(LoginDialogTest, CheckPasswordFollowsTheLowestMatchingSlot) {
    USERRECORD freeSlotWithPassword = MakeAccount("", "GHOST", 0);
    LoadAccounts({
        MakeAccount("Computer Owner", kOwnerPassword, 0),  // 0
        MakeAccount("Pupil", "PUPIL", 2),                  // 1
        freeSlotWithPassword,                              // 2: passed over
        MakeAccount("Twin One", "TWIN", 1),                // 3
        MakeAccount("Twin Two", "TWIN", 0),                // 4
        MakeAccount("Long", "ABCDEFGHIJ", 0),              // 5
        MakeAccount("Small", "lower", 0),                  // 6
    });
    HWND dialog = MakeDialog(241, 123);
    PASSWORDPROC(dialog, WM_INITDIALOG, 0, 0);
    ASSERT_FALSE(Enabled(dialog, IDC_CONTINUE));  // nobody has an empty password
    ASSERT_EQ(CurrentUser, 0);                    // as loaded

    std::vector<std::string> before;
    for (int slot = 0; slot < USER_SLOTS; ++slot) before.push_back(Record(slot));

    struct CheckCase {
        const char* typed;
        bool continueOn, exitOn;
        short currentUser;
    };
    const CheckCase cases[] = {
        {"PUPIL", true, false, 1},
        {"PUPILS", false, false, 1},  // one more character: no match, slot kept
        {"GHOST", false, false, 1},   // a free slot never matches
        {"TWIN", true, false, 3},     // the lower slot wins, with its own level
        {kOwnerPassword, true, true, 0},
        {"ABCDEFGHIJK", true, true, 5},  // only the first ten characters count
        {"ABCDEFGHI", false, false, 5},
        {"pupil", false, false, 5},  // case matters
        {"", false, false, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        SetDlgItemText(dialog, IDC_PASSWORD, c.typed);
        PASSWORDPROC(dialog, WM_COMMAND, IDC_PASSWORD,
                     MAKELPARAM(GetDlgItem(dialog, IDC_PASSWORD), EN_CHANGE));
        EXPECT_EQ(Enabled(dialog, IDC_CONTINUE), c.continueOn);
        EXPECT_EQ(Enabled(dialog, IDC_EXITWINDOWS), c.exitOn);
        EXPECT_EQ(CurrentUser, c.currentUser);
        // Every password is back in its scrambled form.
        for (int slot = 0; slot < USER_SLOTS; ++slot)
            ASSERT_EQ(Record(slot), before[static_cast<std::size_t>(slot)]);
    }
}

TEST_F(LoginDialogTest, OnlyTheChangeNotificationOfTheFieldRunsTheCheck) {
    LoadAccounts({MakeAccount("Computer Owner", kOwnerPassword, 0)});
    HWND dialog = MakeDialog(241, 123);
    PASSWORDPROC(dialog, WM_INITDIALOG, 0, 0);
    SetDlgItemText(dialog, IDC_PASSWORD, kOwnerPassword);
    for (WORD notification : {EN_SETFOCUS, EN_KILLFOCUS, EN_UPDATE, EN_MAXTEXT}) {
        PASSWORDPROC(dialog, WM_COMMAND, IDC_PASSWORD, MAKELPARAM(0, notification));
        EXPECT_FALSE(Enabled(dialog, IDC_CONTINUE)) << notification;
    }
    // Neither does any other command or message, Escape's cancel among them.
    PASSWORDPROC(dialog, WM_COMMAND, IDCANCEL, 0);
    PASSWORDPROC(dialog, WM_CLOSE, 0, 0);
    EXPECT_FALSE(Enabled(dialog, IDC_CONTINUE));
    EXPECT_EQ(PASSWORDPROC(dialog, WM_COMMAND, IDC_PASSWORD, MAKELPARAM(0, EN_CHANGE)), 0);
    EXPECT_TRUE(Enabled(dialog, IDC_CONTINUE));
    EXPECT_TRUE(Enabled(dialog, IDC_EXITWINDOWS));
}

TEST_F(LoginDialogTest, WithoutAnyNamedAccountNothingEnables) {
    LoadAccounts({});
    HWND dialog = MakeDialog(241, 123);
    PASSWORDPROC(dialog, WM_INITDIALOG, 0, 0);
    for (const char* typed : {"", "A", kOwnerPassword}) {
        SetDlgItemText(dialog, IDC_PASSWORD, typed);
        CheckPassword(dialog);
        EXPECT_FALSE(Enabled(dialog, IDC_CONTINUE));
        EXPECT_FALSE(Enabled(dialog, IDC_EXITWINDOWS));
    }
}

TEST_F(LoginDialogTest, AStoredPasswordThatFillsItsFieldMatchesNoTypedText) {
    // A corrupt record: all eleven bytes of Password are characters, so the
    // stored text runs on past its field.  Ten typed characters, the most that
    // count, can never end where it ends.
    USERRECORD overfull = MakeAccount("Overfull", "ABCDEFGHIJ", 0);
    overfull.Password[PASSWORD_SIZE - 1] = 'K';
    USERRECORD overfullNul = MakeAccount("Overfull two", "", 0);
    std::memcpy(overfullNul.Password, "ZYXWVUTSRQP", PASSWORD_SIZE);  // no NUL at all
    ScramblePassword(overfullNul.Password);
    overfullNul.Level = 0;
    LoadAccounts({overfull, overfullNul, MakeAccount("Computer Owner", kOwnerPassword, 0)});
    HWND dialog = MakeDialog(241, 123);
    PASSWORDPROC(dialog, WM_INITDIALOG, 0, 0);
    std::vector<std::string> before;
    for (int slot = 0; slot < USER_SLOTS; ++slot) before.push_back(Record(slot));
    for (const char* typed :
         {"ABCDEFGHIJ", "ABCDEFGHIJK", "ABCDEFGHI", "ZYXWVUTSRQ", "ZYXWVUTSRQP"}) {
        SCOPED_TRACE(typed);
        SetDlgItemText(dialog, IDC_PASSWORD, typed);
        CheckPassword(dialog);
        EXPECT_FALSE(Enabled(dialog, IDC_CONTINUE));
        EXPECT_EQ(CurrentUser, 0);
        for (int slot = 0; slot < USER_SLOTS; ++slot)
            ASSERT_EQ(Record(slot), before[static_cast<std::size_t>(slot)]);
    }
    SetDlgItemText(dialog, IDC_PASSWORD, kOwnerPassword);
    CheckPassword(dialog);
    EXPECT_TRUE(Enabled(dialog, IDC_CONTINUE));
    EXPECT_EQ(CurrentUser, 2);
}

TEST_F(LoginDialogTest, TheLogOfContinueNeverAsksTheUserAboutADriveThatIsNotReady) {
    m.writeMachineIni("[Drives]\r\nC=C\r\nD=\r\n");
    LoadAccounts(
        {MakeAccount("Computer Owner", kOwnerPassword, 0), MakeAccount("Casual User", "", 1)});
    // From here on the program directory, and the log in it, is on a drive
    // with no disk.
    WriteSettings("path=D:\\WARD\r\n");
    HWND dialog = MakeDialog(241, 123);
    PASSWORDPROC(dialog, WM_INITDIALOG, 0, 0);
    ASSERT_TRUE(Enabled(dialog, IDC_CONTINUE));
    int prompts = session->criticalErrorPrompts;
    PASSWORDPROC(dialog, WM_COMMAND, IDC_CONTINUE, 0);
    EXPECT_EQ(session->criticalErrorPrompts, prompts);
    EXPECT_EQ(session->errorMode, 0u);
    EXPECT_NE(m.read("C:\\WINDOWS\\ORVANE.INI").find("UserNo=1"), std::string::npos);
    EXPECT_FALSE(m.exists(kLogPath));
    // The same write with the pop-ups left on would have asked.
    WriteLoginLog(LOG_LOGIN);
    EXPECT_GT(session->criticalErrorPrompts, prompts);
}

TEST_F(LoginDialogTest, ContinueWritesUserNoBeforeItSwitchesThePopUpsOff) {
    // Windows itself is on drive D, which loses its disk once the dialog is
    // up: the write of UserNo comes before SetErrorMode(1) and may ask, the
    // log after it never does.
    m.writeMachineIni(
        "[Drives]\r\nC=C\r\nD=D\r\n[Windows]\r\nDirectory=D:\\WINDOWS\r\n"
        "SystemDirectory=D:\\WINDOWS\\SYSTEM\r\n");
    m.mkdir("D:\\WINDOWS\\SYSTEM");
    m.mkdir("D:\\WINDOWS\\ORVANE\\WARD");
    m.write("D:\\WINDOWS\\ORVWARD.INI", "[OrvaneWard]\r\n");
    m.write("D:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.CFG",
            UserFileWith({MakeAccount("Computer Owner", kOwnerPassword, 0),
                          MakeAccount("Casual User", "", 1)}));
    Boot();
    ASSERT_EQ(LoadUserFile(), 1);
    HWND dialog = MakeDialog(241, 123);
    PASSWORDPROC(dialog, WM_INITDIALOG, 0, 0);
    ASSERT_TRUE(Enabled(dialog, IDC_CONTINUE));
    session->machine().setDriveNotReady('D', true);

    int before = session->criticalErrorPrompts;
    PASSWORDPROC(dialog, WM_COMMAND, IDC_CONTINUE, 0);
    int continuePrompts = session->criticalErrorPrompts - before;
    EXPECT_EQ(session->errorMode, 0u);

    // What the UserNo write alone asks, with the pop-ups on.
    before = session->criticalErrorPrompts;
    WritePrivateProfileString("OrvaneWard", "UserNo", "1", "ORVANE.INI");
    int userNoPrompts = session->criticalErrorPrompts - before;
    ASSERT_GE(userNoPrompts, 1);
    EXPECT_EQ(continuePrompts, userNoPrompts);
}

TEST_F(LoginDialogTest, ContinueClosesTheBubbleHelpThenRecordsTheLogin) {
    LoadAccounts(
        {MakeAccount("Computer Owner", kOwnerPassword, 0), MakeAccount("Casual User", "", 1)});
    HWND dialog = MakeDialog(241, 123);
    PASSWORDPROC(dialog, WM_INITDIALOG, 0, 0);
    WNDCLASS wc{};
    wc.lpfnWndProc = CountingBubbleHelp;
    wc.lpszClassName = "~ORVBubbleHelp";
    RegisterClass(&wc);
    CreateWindow("~ORVBubbleHelp", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
    g_closeCommands = 0;
    BubbleHelpStarted = 1;

    EXPECT_EQ(PASSWORDPROC(dialog, WM_COMMAND, IDC_CONTINUE, 0), 0);
    EXPECT_EQ(g_closeCommands, 1);
    EXPECT_EQ(BubbleHelpStarted, 0);
    EXPECT_EQ(session->errorMode, 0u);
    EXPECT_NE(m.read("C:\\WINDOWS\\ORVANE.INI").find("[OrvaneWard]\r\nUserNo=1"),
              std::string::npos);
    EXPECT_NE(m.read(kLogPath).find("\r\nCasual User"), std::string::npos);
    StopBubbleHelp();  // the start-up sequence's own call finds nothing to do
    EXPECT_EQ(g_closeCommands, 1);

    // Exit Windows records nothing.
    m.remove("C:\\WINDOWS\\ORVANE.INI");
    m.remove(kLogPath);
    PASSWORDPROC(dialog, WM_COMMAND, IDC_EXITWINDOWS, 0);
    EXPECT_FALSE(m.exists("C:\\WINDOWS\\ORVANE.INI"));
    EXPECT_FALSE(m.exists(kLogPath));
}

}  // namespace
}  // namespace systemtest
