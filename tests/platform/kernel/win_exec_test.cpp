// WinExec, SetErrorMode and OutputDebugString.
#include <gtest/gtest.h>

#include "platform/core/session.h"
#include "tests/support/machine_fixture.h"
#include "windows.h"

namespace {

using platform::Session;

// Each test lays out its program files and then opens a Session on the directory. WinExec,
// SetErrorMode and OutputDebugString take no session argument, so their effects are read back from
// the open Session: its launch list, pending tasks, error mode and debug text.
TEST(WinExecTest, RecordsEveryCallWithItsResult) {
    testsupport::MachineDir dir;
    dir.write("C:\\WINDOWS\\ORVANE\\WARD\\TOOL.EXE", "MZ");
    dir.write("C:\\WINDOWS\\NOTEPAD.EXE", "MZ");
    dir.write("C:\\WINDOWS\\SYSTEM\\CALC.EXE", "MZ");
    Session session(dir.rootString());
    struct Case {
        const char* commandLine;
        UINT result;
    } cases[] = {
        {"C:\\WINDOWS\\ORVANE\\WARD\\TOOL.EXE /x", 33},
        {"c:\\windows\\orvane\\ward\\tool -y", 33},  // .EXE assumed
        {"NOTEPAD README.TXT", 33},                  // found in the Windows directory
        {"calc", 33},                                // ... and in the system directory
        {"C:\\WINDOWS\\MISSING.EXE", 2},
        {"C:\\NODIR\\MISSING.EXE", 3},
        {"C:\\WINDOWS\\ORVANE", 2},  // ORVANE.EXE, which does not exist
        {"", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WinExec(c.commandLine, SW_SHOWNORMAL), c.result) << c.commandLine;
    // Failed calls are recorded like successful ones, so the eight cases must give eight records
    // in call order. The ASSERT stops the test before a shorter list is indexed past its end.
    ASSERT_EQ(session.launches.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(session.launches[i].commandLine, cases[i].commandLine);
        EXPECT_EQ(session.launches[i].showCommand, SW_SHOWNORMAL);
        EXPECT_EQ(session.launches[i].result, cases[i].result);
    }
    // None of these has a stand-in, so nothing waits to run.
    EXPECT_FALSE(session.hasPendingTasks());
}

TEST(WinExecTest, AProgramWithAStandInRunsAtTheNextYield) {
    testsupport::MachineDir dir;
    dir.write("C:\\WINDOWS\\ORVANE\\WARD\\BALLOON.EXE", "MZ");
    Session session(dir.rootString());
    // The result 33 comes back at once, while the program itself only waits as a pending task.
    EXPECT_EQ(WinExec("C:\\WINDOWS\\ORVANE\\WARD\\balloon.exe", SW_SHOWMINNOACTIVE), 33u);
    EXPECT_TRUE(session.hasPendingTasks());
    EXPECT_EQ(WinExec("C:\\WINDOWS\\ORVANE\\WARD\\NONE.EXE", SW_SHOWNORMAL), 2u);
    ASSERT_EQ(session.launches.size(), 2u);
    EXPECT_EQ(session.launches[0].showCommand, SW_SHOWMINNOACTIVE);
}

TEST(ErrorModeAndDebugger, ModeIsReturnedAndTextKept) {
    testsupport::MachineDir dir;
    Session session(dir.rootString());
    EXPECT_EQ(SetErrorMode(SEM_FAILCRITICALERRORS), 0);
    EXPECT_EQ(session.errorMode, SEM_FAILCRITICALERRORS);
    // The return value is the mode in force before the call, so setting 0 hands back the flag set
    // just above.
    EXPECT_EQ(SetErrorMode(0), SEM_FAILCRITICALERRORS);
    OutputDebugString("one\r\n");
    OutputDebugString(nullptr);
    OutputDebugString("two");
    // The null call adds nothing, and no separator is put between the two texts.
    EXPECT_EQ(session.debugOutput, "one\r\ntwo");
}

}  // namespace
