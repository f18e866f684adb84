// Whole starts through the password dialog, driven by keys: who logs in, what
// the buttons allow, what Continue and Exit Windows leave on disk, and that
// the plain password never shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "start_machine.h"

namespace systemtest {
namespace {

using LoginTest = StartTest;

// Without a user file the start makes one, and the test then logs in with the empty field: "~" is
// Enter alone. The casual user in slot 1 has an empty password, so Continue is enabled from the
// beginning and currentUser becomes 1.
TEST_F(LoginTest, FirstStartCreatesTheUserFileAndEnterLogsInTheCasualUser) {
    host::StartOutcome outcome = Start("~");
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.dialog, IDC_CONTINUE);
    EXPECT_EQ(outcome.currentUser, 1);
    EXPECT_EQ(m.read(kUserFilePath).size(), 15766u);
    // The comparison is with the whole log, not a search in it, so this also shows that one login
    // writes exactly one line to a fresh log.
    EXPECT_EQ(ReadOr(kLogPath), LogLine("Casual User"));
    EXPECT_NE(ReadOr(kFamilyFile).find("UserNo=1"), std::string::npos);
    EXPECT_TRUE(outcome.shellStarted);
    ASSERT_FALSE(outcome.launched.empty());
    EXPECT_EQ(outcome.launched.front().commandLine, std::string(kProgramDir) + "\\BALLOON.EXE /R");
    EXPECT_EQ(outcome.launched.back().commandLine, std::string(kProgramDir) + "\\ORVHOST.EXE");
    EXPECT_EQ(host::ExitCodeFor(outcome), 0);
}

TEST_F(LoginTest, TheOwnerPasswordEnablesBothButtons) {
    // Typed in small letters: the field turns them into capitals.
    host::StartOutcome outcome = Start("orchid7~");
    EXPECT_EQ(outcome.dialog, IDC_CONTINUE);
    EXPECT_EQ(outcome.currentUser, 0);
    EXPECT_EQ(ReadOr(kLogPath), LogLine("Computer Owner"));

    // Exit Windows: Alt+X presses it only while it is enabled.
    host::StartOutcome exited = Start(std::string(kOwner) + "%x");
    EXPECT_EQ(exited.dialog, IDC_EXITWINDOWS);
    EXPECT_EQ(exited.windows, host::WindowsState::Exited);
    EXPECT_EQ(host::ExitCodeFor(exited), 3);
}

// "%c" is Alt+C, which works only while Continue is enabled. In the third case the first Alt+C
// comes with WRONG in the field and must do nothing; five Backspaces empty the field, and the
// owner password then makes the second Alt+C count.
TEST_F(LoginTest, AltCPressesContinueOnceAPasswordMatches) {
    struct MnemonicCase {
        const char* what;
        std::string keys;
        int currentUser;
    };
    const std::vector<MnemonicCase> cases = {
        {"the owner password", std::string(kOwner) + "%c", 0},
        {"the casual user's empty password", "%c", 1},
        {"a wrong password first", "WRONG%c{BS}{BS}{BS}{BS}{BS}" + std::string(kOwner) + "%c", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without the family file, so the UserNo found below was written by this
        // start and not by the case before.
        m.remove(kFamilyFile);
        host::StartOutcome outcome = Start(c.keys);
        EXPECT_EQ(outcome.dialog, IDC_CONTINUE);
        EXPECT_EQ(outcome.currentUser, c.currentUser);
        EXPECT_NE(ReadOr(kFamilyFile).find("UserNo=" + std::to_string(c.currentUser)),
                  std::string::npos);
    }
}

// When the scripted keys run out with the dialog still up, the start ends as a power-off. A
// power-off with no dialog result and exit code 5 therefore means that no key closed the dialog.
TEST_F(LoginTest, KeysThatMustDoNothingLeaveTheDialogWaiting) {
    struct WaitCase {
        const char* what;
        std::string keys;
    };
    // A match holds only while the whole field matches: ORCHID7X and ORCHID both leave the buttons
    // disabled, although the field passed through ORCHID7 on the way. The plain "%x" case is
    // different: the empty field matches the casual user, but that account may not exit Windows.
    const std::vector<WaitCase> cases = {
        {"Escape", std::string(kOwner) + "{ESC}"},
        {"Alt+F4", "%{F4}"},
        {"Exit Windows for a restricted account", "%x"},
        {"a wrong password and Enter", "WRONG~"},
        {"one character more than the match", std::string(kOwner) + "X~%c%x"},
        {"Backspace over a match then a wrong one", std::string(kOwner) + "{BS}~"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a newly made default user file. The family file and the log need no
        // removal, because no case here gets as far as a login.
        m.remove(kUserFilePath);
        host::StartOutcome outcome = Start(c.keys);
        EXPECT_TRUE(outcome.poweredOff);
        EXPECT_EQ(outcome.dialog, std::nullopt);
        EXPECT_EQ(host::ExitCodeFor(outcome), 5);
        EXPECT_FALSE(m.exists(kFamilyFile));
        EXPECT_FALSE(m.exists(kLogPath));
    }
}

// Had Escape, Alt+F4 or the wrong Enter closed the dialog, the later keys would never reach it.
// The five Backspaces take away the five letters of WRONG, so the field holds just the owner
// password at the last Enter.
TEST_F(LoginTest, TheDialogGoesOnAfterKeysThatDoNothing) {
    host::StartOutcome outcome =
        Start("{ESC}%{F4}WRONG~{BS}{BS}{BS}{BS}{BS}" + std::string(kOwner) + "~");
    EXPECT_EQ(outcome.dialog, IDC_CONTINUE);
    EXPECT_EQ(outcome.currentUser, 0);
}

TEST_F(LoginTest, AccountsOfAHandWrittenUserFile) {
    // The position in the list is the slot: the owner is 0, Pupil One 1, Pupil Two 2, Small 3 and
    // Ten 4. None of them has an empty password, so nothing matches before a key is typed.
    m.write(kUserFilePath,
            UserFileWith({MakeAccount("Computer Owner", kOwner, 0),
                          MakeAccount("Pupil One", "SAME", 2), MakeAccount("Pupil Two", "SAME", 2),
                          MakeAccount("Small", "lower", 0), MakeAccount("Ten", "ABCDEFGHIJ", 1)}));
    struct AccountCase {
        const char* what;
        std::string keys;
        std::optional<int> dialog;
        int currentUser;
    };
    // SAME fits slots 1 and 2, and the search must stop at 1. For the last case the field holds
    // LOWER, which differs from the stored "lower", so Enter does nothing and the dialog stays.
    const std::vector<AccountCase> cases = {
        {"two accounts with one password: the lower slot", "SAME~", IDC_CONTINUE, 1},
        {"eleven characters, the first ten match", "ABCDEFGHIJK~", IDC_CONTINUE, 4},
        {"small letters can never be typed", "lower~", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host::StartOutcome outcome = Start(c.keys);
        EXPECT_EQ(outcome.dialog, c.dialog);
        // A 0 here doesn't prove an owner login, since currentUser is also 0 when nobody got in.
        // The dialog result checked above tells the two apart.
        EXPECT_EQ(outcome.currentUser, c.currentUser);
    }
}

TEST_F(LoginTest, ExitWindowsTouchesNeitherTheFamilyFileNorTheLog) {
    // RefuseExit keeps Windows running after the button is pressed, so the rest of the start can
    // be checked as well. Debug=1 turns on the trace that is searched for the Close line.
    m.writeMachineIni("[Windows]\r\nRefuseExit=1\r\nDebug=1\r\n");
    host::StartOutcome outcome = Start(std::string(kOwner) + "%x");
    EXPECT_EQ(outcome.dialog, IDC_EXITWINDOWS);
    // The exit was refused: the start goes on to its end, without a lock.
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.windows, host::WindowsState::Running);
    EXPECT_TRUE(outcome.shellStarted);
    EXPECT_FALSE(m.exists(kFamilyFile));
    EXPECT_FALSE(m.exists(kLogPath));
    EXPECT_NE(outcome.debugOutput.find("ORV->OrvaneWardPassword : Close\n\r"), std::string::npos);
    // The bubble help was started and the start-up sequence told it to close.
    EXPECT_EQ(outcome.launched.front().commandLine, std::string(kProgramDir) + "\\BALLOON.EXE /R");
    EXPECT_EQ(BubbleHelpStarted, 0);
    // The owner is not locked: WIN.INI keeps its load line.
    EXPECT_NE(m.read("C:\\WINDOWS\\WIN.INI").find("load=NOTEPAD.EXE"), std::string::npos);
}

// The keys are those of the test before, but Layout writes no Debug setting, so the trace must
// stay empty even though the same steps are taken.
TEST_F(LoginTest, TheRetailVersionTracesNothing) {
    host::StartOutcome outcome = Start(std::string(kOwner) + "%x");
    EXPECT_EQ(outcome.debugOutput, "");
}

TEST_F(LoginTest, ThePlainPasswordShowsNowhere) {
    // The trace is switched on so that it has text in which a password could show.
    m.writeMachineIni("[Windows]\r\nDebug=1\r\n");
    host::StartOutcome outcome = Start(std::string(kOwner) + "~");
    // This proves that the password was really typed and accepted; without it the searches below
    // could pass because nothing happened.
    EXPECT_EQ(outcome.currentUser, 0);
    EXPECT_EQ(outcome.debugOutput.find(kOwner), std::string::npos);
    for (const auto& launch : outcome.launched)
        EXPECT_EQ(launch.commandLine.find(kOwner), std::string::npos);
    // The settings file is the telling one: WriteSettings puts the owner password there in the
    // form OwnerPasswordSetting gives it, and that form must not contain the plain text. A file
    // that doesn't exist reads as empty and passes.
    for (const char* file : {kUserFilePath, kLogPath, kFamilyFile, kSettingsPath}) {
        EXPECT_EQ(ReadOr(file, "").find(kOwner), std::string::npos) << file;
    }
}

TEST_F(LoginTest, ContinueWritesUserNoBeforeTheLogLine) {
    // The machine is switched off at every change of a start in turn: wherever
    // it stops, a log line is never there without its UserNo, and at some
    // point UserNo is there without the log line.
    bool userNoAlone = false;
    bool completed = false;
    // Each round lets the start get one change further than the last. Once cut is greater than the
    // number of changes a start makes, the power stays on and the loop ends; 2000 only keeps it
    // from running for ever.
    for (std::uint64_t cut = 1; cut <= 2000 && !completed; ++cut) {
        // A new machine for each round, because the files left by an earlier cut would hide how
        // far this one came.
        testsupport::MachineDir machine;
        Layout(machine);
        machine.write(kUserFilePath, UserFileWith({MakeAccount("Computer Owner", kOwner, 0)}));
        host::StartOutcome outcome =
            StartOn(machine, std::string(kOwner) + "~", [cut](platform::Session& s) {
                platform::FaultPlan plan;
                plan.kind = platform::FaultPlan::Kind::PowerCut;
                plan.atChange = cut;
                s.machine().setFault(plan);
            });
        // The keys end with a valid login, so the dialog isn't left waiting for more of them and a
        // power-off here comes from the cut.
        completed = !outcome.poweredOff;
        bool logged = machine.exists(kLogPath) &&
                      machine.read(kLogPath).find("Computer Owner") != std::string::npos;
        bool userNo = machine.exists(kFamilyFile) &&
                      machine.read(kFamilyFile).find("UserNo=0") != std::string::npos;
        // Neither entry, UserNo alone, or both are allowed; only a log line without UserNo fails.
        EXPECT_TRUE(userNo || !logged) << "cut at change " << cut;
        if (userNo && !logged) userNoAlone = true;
    }
    // A start that ran to its end shows that the cuts covered every change. The check after it
    // shows that the state between the two writes was really met, so the order was tested and not
    // just never contradicted.
    EXPECT_TRUE(completed);
    EXPECT_TRUE(userNoAlone);
}

}  // namespace
}  // namespace systemtest
