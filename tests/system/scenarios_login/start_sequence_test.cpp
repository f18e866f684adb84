// The order and the branches of a whole start: the WIN.INI test, the lock
// decision after the dialog, a dialog that cannot be made, the companion
// programs, and the release of everything before the shell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/memory.h"
#include "platform/user/dialog.h"
#include "start_machine.h"

namespace systemtest {
namespace {

using StartSequenceTest = StartTest;

// NoRun=1 stands for the whole lock. Layout's PROGMAN.INI has no such line, so a machine counts as
// unlocked until a start locks it.
bool Locked(testsupport::MachineDir& machine) {
    std::string progman = machine.read("C:\\WINDOWS\\PROGMAN.INI");
    return progman.find("NoRun=1") != std::string::npos;
}

// The lines keep the order of the launches, so one comparison checks which programs ran, in what
// order and how often.
std::vector<std::string> CommandLines(const host::StartOutcome& outcome) {
    std::vector<std::string> lines;
    for (const auto& launch : outcome.launched) lines.push_back(launch.commandLine);
    return lines;
}

// The three starts share one machine on purpose: the lock the casual user's start leaves on disk
// is what the third start has to take back.
TEST_F(StartSequenceTest, TheLockFollowsTheLevelOfTheAccountThatLoggedIn) {
    host::StartOutcome owner = Start(std::string(kOwner) + "~");
    EXPECT_EQ(owner.result, 1);
    EXPECT_FALSE(Locked(m));
    host::StartOutcome casual = Start("~");
    EXPECT_EQ(casual.currentUser, 1);
    EXPECT_TRUE(Locked(m));
    // The next start takes the lock back before the owner's desktop is handed over.
    host::StartOutcome ownerAgain = Start(std::string(kOwner) + "~");
    EXPECT_EQ(ownerAgain.result, 1);
    EXPECT_FALSE(Locked(m));
    // The lock makes no difference to the companion programs: the bubble help comes first and the
    // shell last, for owner and casual user alike.
    for (const auto* outcome : {&owner, &casual, &ownerAgain}) {
        EXPECT_EQ(CommandLines(*outcome),
                  (std::vector<std::string>{std::string(kProgramDir) + "\\BALLOON.EXE /R",
                                            std::string(kProgramDir) + "\\ORVHOST.EXE"}));
    }
}

TEST_F(StartSequenceTest, ADialogThatCannotBeMadeLocksWithTheStrictestRestrictions) {
    // No keys are needed, because the dialog that would read them is never made. The start must
    // still run to its end.
    host::StartOutcome outcome = Start("", [](platform::Session&) { platform::FailNextDialog(); });
    EXPECT_EQ(outcome.result, 1);
    // NO_USER is kept apart from slot 0. If the lock used slot 0 here, a failed dialog would give
    // the owner's free desktop to anyone.
    EXPECT_EQ(outcome.currentUser, NO_USER);
    EXPECT_FALSE(m.exists(kFamilyFile));
    EXPECT_FALSE(m.exists(kLogPath));
    EXPECT_TRUE(Locked(m));
    std::string progman = m.read("C:\\WINDOWS\\PROGMAN.INI");
    for (const char* key : {"Control=1", "WinSetup=1", "WinFile=1", "DOS=1"}) {
        EXPECT_NE(progman.find(key), std::string::npos) << key;
    }
    // Slot 0 is the owner, but nobody logged in: WIN.INI's load line is moved aside.
    std::string winIni = m.read("C:\\WINDOWS\\WIN.INI");
    // Layout puts load= directly under [windows], so this pair of lines is gone once the entry is
    // moved. The next check shows that its text is still in the file and wasn't lost.
    EXPECT_EQ(winIni.find("[windows]\r\nload="), std::string::npos);
    EXPECT_NE(winIni.find("load=NOTEPAD.EXE"), std::string::npos);
    EXPECT_TRUE(outcome.shellStarted);
}

// A restart needs four things together: no key in [windows], the safeguard on, a backup to restore
// from, and Windows agreeing to exit. Each case without a restart lacks one of them, and the start
// then goes on to the dialog as usual.
TEST_F(StartSequenceTest, ADamagedWinIniRestartsOnlyWhenItWasPutBack) {
    struct WinIniCase {
        const char* what;
        std::string winIni;
        bool safeguard, backup, refuseExit;
        bool restart;
    };
    const std::string intact = "[windows]\r\nload=\r\nrun=\r\n";
    // The flags stand in the order safeguard, backup, refuseExit, restart. The second case has a
    // key with nothing after the equals sign, which still counts as a key; the line ";load=X" is a
    // comment and doesn't.
    const std::vector<WinIniCase> cases = {
        {"a [windows] key, the list cut by the 5-byte buffer", "[windows]\r\nBeepLonger=yes\r\n",
         true, true, false, false},
        {"an empty [windows] value is a key", "[windows]\r\nx=\r\n", true, true, false, false},
        {"no [windows], safeguard on, backup there", "[desktop]\r\nWallpaper=(None)\r\n", true,
         true, false, true},
        {"empty [windows], safeguard on, backup there", "[windows]\r\n;load=X\r\n", true, true,
         false, true},
        {"no [windows] and no backup", "[desktop]\r\n", true, false, false, false},
        {"no [windows], safeguard off", "", false, true, false, false},
        {"restart refused", "", true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own machine, so a backup, a setting or a refused exit can't carry over
        // to the next.
        testsupport::MachineDir machine;
        Layout(machine);
        // This must come after Layout, which writes an intact WIN.INI of its own.
        machine.write("C:\\WINDOWS\\WIN.INI", c.winIni);
        if (c.backup) machine.write("C:\\WINDOWS\\WIN.LCK", intact);
        // Printer=1 is the setting that switches the safeguard on here; Layout's settings leave it
        // off.
        if (c.safeguard) WriteSettings(machine, "Printer=1\r\n");
        if (c.refuseExit) machine.writeMachineIni("[Windows]\r\nRefuseExit=1\r\n");
        host::StartOutcome outcome = StartOn(machine, "~");
        if (c.restart) {
            EXPECT_EQ(outcome.windows, host::WindowsState::Restart);
            EXPECT_EQ(host::ExitCodeFor(outcome), 4);
            EXPECT_EQ(outcome.dialog, std::nullopt);  // asked before the password dialog
            // The bubble help is started before the test that restarts.
            EXPECT_EQ(CommandLines(outcome),
                      std::vector<std::string>{std::string(kProgramDir) + "\\BALLOON.EXE /R"});
            // The backup's text has to be in place when Windows restarts, or the next start would
            // find the same damage.
            EXPECT_EQ(machine.read("C:\\WINDOWS\\WIN.INI"), intact);
        } else {
            EXPECT_EQ(outcome.windows, host::WindowsState::Running);
            EXPECT_EQ(outcome.dialog, IDC_CONTINUE);
            EXPECT_EQ(outcome.result, 1);
        }
    }
}

// The path setting moves more than the shell: the user file is made in C:\\TOOLS too.
TEST_F(StartSequenceTest, BubbleHelpSwitchedOffAndTheShellFromThePathSetting) {
    m.write("C:\\TOOLS\\ORVHOST.EXE", "MZ shell");
    // The bubble help is there to be found, so its absence from the launches comes from
    // BubbleHelp=0 and not from a missing file.
    m.write("C:\\TOOLS\\BALLOON.EXE", "MZ bubble help");
    WriteSettings("BubbleHelp=0\r\npath=C:\\TOOLS\r\n");
    host::StartOutcome outcome = Start("~");
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(CommandLines(outcome), std::vector<std::string>{"C:\\TOOLS\\ORVHOST.EXE"});
    EXPECT_EQ(m.read("C:\\TOOLS\\ORVWARD.CFG").size(), 15766u);
    EXPECT_EQ(outcome.launched.back().showCommand, SW_SHOWNORMAL);
}

TEST_F(StartSequenceTest, OutOfMemoryForTheAccountsFailsTheLoadBeforeAnythingIsTouched) {
    // The attributes start from a known 0. Protecting the program files would set some, so the 0
    // at the end shows that the start never got to that step.
    m.setAttributes("C:\\WINDOWS\\ORVANE\\WARD\\BALLOON.EXE", 0);
    const std::string winIni = m.read("C:\\WINDOWS\\WIN.INI");
    std::size_t liveBefore = 0;
    // The two counts start out unequal, so the comparison below can't pass if neither of them is
    // ever taken.
    std::size_t liveAfter = 1;
    host::StartOutcome outcome = Start("~", [&](platform::Session& s) {
        liveBefore = platform::LiveGlobalBlocks();
        // The 50th allocation fails, in the middle of the account blocks, so 49 are already held
        // and have to be given back.
        platform::FailGlobalAllocation(50);
        // The second count is taken by a queued task because this function itself runs before the
        // load, when nothing has been allocated yet.
        s.queueTask([&] { liveAfter = platform::LiveGlobalBlocks(); });
    });
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(host::ExitCodeFor(outcome), 1);
    EXPECT_EQ(liveAfter, liveBefore);  // the 49 blocks went back
    EXPECT_EQ(outcome.dialog, std::nullopt);
    EXPECT_TRUE(outcome.launched.empty());
    EXPECT_FALSE(m.exists(kUserFilePath));
    EXPECT_FALSE(m.exists(kFamilyFile));
    EXPECT_EQ(m.read("C:\\WINDOWS\\WIN.INI"), winIni);
    EXPECT_EQ(m.attributes("C:\\WINDOWS\\ORVANE\\WARD\\BALLOON.EXE"), 0u);
}

}  // namespace
}  // namespace systemtest
