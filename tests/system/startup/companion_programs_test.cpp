// The bubble help and the shell: when they are launched, with which command
// line, and when the close command reaches the bubble help's window.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "deskward.h"
#include "platform/core/session.h"
#include "tests/support/machine_fixture.h"

namespace {

// Runs StartBubbleHelp, StopBubbleHelp and StartShell on a made-up machine directory and checks
// three traces: the launches the session recorded, the BubbleHelpStarted flag and the bubble
// help's window. Files go into the directory first, then Boot opens a session on it, and Launched
// turns that session's record into command lines to compare. The counter below is shared by the
// window procedure and the tests, so SetUp clears it.
int g_closeCommands = 0;

LRESULT CALLBACK CountingBubbleHelp(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The command still goes on to DefWindowProc, which does not destroy the window, so a second
    // close command would be counted too.
    if (msg == WM_COMMAND && wParam == 999 && lParam == 0) ++g_closeCommands;
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

class CompanionProgramsTest : public testing::Test {
  protected:
    void SetUp() override {
        g_closeCommands = 0;
        m.write("C:\\WINDOWS\\ORVANE\\WARD\\BALLOON.EXE", "MZ bubble help");
        m.write("C:\\WINDOWS\\ORVANE\\WARD\\ORVHOST.EXE", "MZ shell");
    }
    void Boot(const std::string& settings = "") {
        // The text lands directly under the section header, so each setting must be a whole line
        // with its own \r\n.
        m.write("C:\\WINDOWS\\ORVWARD.INI", "[OrvaneWard]\r\n" + settings);
        session = std::make_unique<platform::Session>(m.rootString());
        InitLibraryData();
    }
    // Somebody else's bubble help, whose window counts the close commands.
    HWND OtherBubbleHelp() {
        WNDCLASS wc{};
        wc.lpfnWndProc = CountingBubbleHelp;
        wc.lpszClassName = "~orvbubblehelp";  // the class matches without regard to case
        RegisterClass(&wc);
        return CreateWindow("~orvbubblehelp", "Help", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
    }
    std::vector<std::string> Launched() const {
        std::vector<std::string> lines;
        for (const auto& launch : session->launches) {
            EXPECT_EQ(launch.showCommand, SW_SHOWNORMAL);
            lines.push_back(launch.commandLine);
        }
        return lines;
    }
    testsupport::MachineDir m;
    std::unique_ptr<platform::Session> session;
};

using Lines = std::vector<std::string>;

TEST_F(CompanionProgramsTest, BubbleHelpIsLaunchedUnlessSwitchedOff) {
    struct SettingCase {
        const char* settings;
        bool launched;
    };
    const SettingCase cases[] = {
        {"", true},
        {"BubbleHelp=1\r\n", true},
        {"BubbleHelp=7\r\n", true},
        {"BubbleHelp=0\r\n", false},
        {"BubbleHelp=abc\r\n", false},  // no digits reads as 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        Boot(c.settings);
        StartBubbleHelp();
        EXPECT_EQ(Launched(),
                  c.launched ? Lines{"C:\\WINDOWS\\ORVANE\\WARD\\BALLOON.EXE /R"} : Lines{});
        EXPECT_EQ(BubbleHelpStarted, c.launched ? 1 : 0);
        // The window is looked for only after the session has yielded; until then just the launch
        // record and the flag are checked.
        session->yield();
        EXPECT_EQ(FindWindow("~ORVBubbleHelp", NULL) != 0, c.launched);
        StopBubbleHelp();
        EXPECT_EQ(BubbleHelpStarted, 0);
        // The bubble help closed itself on the command.
        EXPECT_EQ(FindWindow("~ORVBubbleHelp", NULL), 0);
        // Boot builds the new session before its assignment would destroy the old one, so the old
        // one is ended here first.
        session.reset();
    }
}

TEST_F(CompanionProgramsTest, ABubbleHelpAlreadyRunningIsLeftAlone) {
    Boot();
    HWND other = OtherBubbleHelp();
    StartBubbleHelp();
    // The window found belongs to a program this library did not start, so the flag stays 0 and
    // the stop below sends it nothing.
    EXPECT_EQ(Launched(), Lines{});
    EXPECT_EQ(BubbleHelpStarted, 0);
    StopBubbleHelp();
    EXPECT_EQ(g_closeCommands, 0);
    EXPECT_TRUE(IsWindow(other));
}

TEST_F(CompanionProgramsTest, TheCloseCommandIsSentOnceAfterALaunch) {
    Boot();
    BubbleHelpStarted = 1;  // as after a launch whose program's window is up
    OtherBubbleHelp();
    StopBubbleHelp();
    // The window is still up, but the first stop cleared the flag, so this call sends nothing and
    // the count stays at 1.
    StopBubbleHelp();
    EXPECT_EQ(g_closeCommands, 1);
    EXPECT_EQ(BubbleHelpStarted, 0);
}

TEST_F(CompanionProgramsTest, AFailedLaunchStillSetsTheFlagAndTheStopClearsIt) {
    m.remove("C:\\WINDOWS\\ORVANE\\WARD\\BALLOON.EXE");
    Boot();
    StartBubbleHelp();
    ASSERT_EQ(session->launches.size(), 1u);
    // WinExec reports failure with a value below 32. The flag is set all the same, so it tells of
    // an attempt, not of a running program.
    EXPECT_LE(session->launches[0].result, 31u);
    EXPECT_EQ(BubbleHelpStarted, 1);
    session->yield();
    StopBubbleHelp();
    EXPECT_EQ(BubbleHelpStarted, 0);
}

TEST_F(CompanionProgramsTest, CommandLinesFollowThePathSetting) {
    m.write("C:\\TOOLS\\ORVHOST.EXE", "MZ shell");
    Boot("path=C:\\TOOLS\r\n");
    StartShell();
    StartBubbleHelp();
    // BALLOON.EXE was never written to C:\TOOLS, yet its command line is recorded like the
    // shell's.
    EXPECT_EQ(Launched(), (Lines{"C:\\TOOLS\\ORVHOST.EXE", "C:\\TOOLS\\BALLOON.EXE /R"}));
    session.reset();

    // A program directory too long for the command line launches nothing.
    Boot("path=C:\\" + std::string(246, 'P') + "\r\n");
    // 3 + 246 = 249 characters of directory, a backslash and the 11 of ORVHOST.EXE make 261, so no
    // launch is even attempted and the flag stays 0.
    StartShell();
    StartBubbleHelp();
    EXPECT_EQ(Launched(), Lines{});
    EXPECT_EQ(BubbleHelpStarted, 0);
}

}  // namespace
