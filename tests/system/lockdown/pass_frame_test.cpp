// What frames the lock pass and both unlock passes: the hourglass from the
// start to the end of the pass and the arrow after it, and critical-error
// pop-ups off for the whole pass (a drive without a disk fails the call
// instead of asking the user), the error mode 0 afterwards.
#include <functional>
#include <string>
#include <vector>

#include "lockdown_fixture.h"
#include "machine_layout.h"
#include "platform/user/cursor.h"

namespace lockdowntest {
namespace {

const HCURSOR kWait = platform::StandardCursor(IDC_WAIT);
const HCURSOR kArrow = platform::StandardCursor(IDC_ARROW);

struct PassCase {
    const char* label;
    std::function<void(testsupport::MachineDir&)> lay;
    std::function<void()> pass;
};

// A restricted account that hides the Startup group through its byte.
USERRECORD RestrictedRecord() {
    USERRECORD record{};
    record.Level = LEVEL_FULL;
    record.SuppressLoad = record.SuppressRun = 1;
    record.GroupHidden[1] = record.GroupHidden[2] = 1;
    return record;
}

// A fresh machine laid out by the case, a session on it, and the restricted
// account logged in; the library's data is cleared before the session goes.
struct Ground {
    explicit Ground(const PassCase& c) : session(LaidOut(machine, c)) {
        InitLibraryData();
        UserTable[0] = &record;
        CurrentUser = 0;
    }
    ~Ground() { InitLibraryData(); }
    static std::string LaidOut(testsupport::MachineDir& m, const PassCase& c) {
        c.lay(m);
        return m.rootString();
    }

    testsupport::MachineDir machine;
    platform::Session session;
    USERRECORD record = RestrictedRecord();
};

// Drive A has no disk; the Startup group and a line of the list are on it.
void LayLockMeetingDriveA(testsupport::MachineDir& m) {
    m.writeMachineIni("[Drives]\r\nC=C\r\nA=\r\n");
    m.mkdir(kProgramDir);
    m.write(kProgmanPath,
            "[Settings]\r\nStartup=A:\\STARTUP.GRP\r\n[Groups]\r\nGroup1=C:\\WINDOWS\\MAIN.GRP\r\n"
            "Group2=C:\\WINDOWS\\STARTUP.GRP\r\n");
    m.write(kWinIniPath, "[windows]\r\nload=nag.exe\r\nrun=clock.exe\r\n");
    m.write("C:\\DATA\\A.TXT", "a");
    m.write(kListPath, "A:\\DATA,*.*,READONLY\r\nC:\\DATA,A.TXT,READONLY\r\n\r\n");
}

void LayListMeetingDriveA(testsupport::MachineDir& m) {
    m.writeMachineIni("[Drives]\r\nC=C\r\nA=\r\n");
    m.mkdir(kProgramDir);
    m.write("C:\\DATA\\A.TXT", "a", 0x03);
    m.write(kListPath, "C:\\DATA,A.TXT,READONLY,HIDE\r\nA:\\DATA,,READONLY,HIDE\r\n\r\n");
}

// Windows on drive D, and drive C without a disk: the batch files of C's root
// are looked for on it.
void LayUnlockMeetingDriveC(testsupport::MachineDir& m) {
    m.mkdir("D:\\WINDOWS\\SYSTEM");
    m.writeMachineIni(
        "[Drives]\r\nC=\r\nD=D\r\n[Windows]\r\nDirectory=D:\\WINDOWS\r\nSystemDirectory=D:"
        "\\WINDOWS\\SYSTEM\r\nCurrentDirectory=D:\\\r\n");
    m.write("D:\\WINDOWS\\WIN.BAT", "@echo off\r\n");
    m.write("D:\\WINDOWS\\PROGMAN.INI", "[OrvaneWard]\r\nGROUP3=D:\\WINDOWS\\GAMES.GRP\r\n");
    m.write("D:\\WINDOWS\\WIN.INI", "[windows]\r\n[OrvaneWard]\r\nload=nag.exe\r\n");
}

TEST(PassFrameTest, NoCriticalErrorAsksTheUserDuringAPassAndTheArrowComesBack) {
    const std::vector<PassCase> cases = {
        {"lock", LayLockMeetingDriveA, [] { LockDesktop(); }},
        {"first unlock pass", LayListMeetingDriveA, [] { UnlockDesktop(1); }},
        {"full unlock pass", LayUnlockMeetingDriveC, [] { UnlockDesktop(2); }},
    };
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.label);
        Ground ground(c);
        c.pass();
        EXPECT_EQ(ground.session.criticalErrorPrompts, 0);
        EXPECT_EQ(ground.session.errorMode, 0u);
        EXPECT_EQ(platform::CursorHistory(), (std::vector<HCURSOR>{kWait, kArrow}));
        EXPECT_EQ(platform::CurrentCursor(), kArrow);
    }
}

// Machines on which each pass has a good many changes to make.
void LayLockWork(testsupport::MachineDir& m) {
    m.mkdir(kProgramDir);
    m.write(kSettingsPath, "[OrvaneWard]\r\nPrinter=1\r\n");
    m.write(kProgmanPath,
            "[Groups]\r\nGroup1=C:\\WINDOWS\\MAIN.GRP\r\nGroup2=C:\\WINDOWS\\STARTUP.GRP\r\n");
    m.write(kWinIniPath, "[windows]\r\nload=nag.exe\r\nrun=clock.exe\r\n");
    LayUnlockedModules(m);
    m.write("C:\\DATA\\A.TXT", "a");
    m.write("C:\\DATA\\B.TXT", "b");
    m.write(kListPath, "C:\\DATA,*.TXT,READONLY\r\n\r\n");
}

void LayListWork(testsupport::MachineDir& m) {
    m.mkdir(kProgramDir);
    m.write("C:\\DATA\\A.TXT", "a", 0x03);
    m.write("C:\\DATA\\B.TXT", "b", 0x03);
    m.write(kListPath, "C:\\DATA,*.TXT,READONLY,HIDE\r\n\r\n");
}

void LayUnlockWork(testsupport::MachineDir& m) {
    m.write(kSettingsPath, "[OrvaneWard]\r\nPrinter=1\r\n");
    m.write("C:\\WINDOWS\\WIN.BAT", "@echo off\r\n");
    m.write("C:\\WINSTART.BAT", "@echo off\r\n");
    LayLockedModules(m);
    m.write(kProgmanPath,
            "[OrvaneWard]\r\nGROUP3=C:\\WINDOWS\\GAMES.GRP\r\n[Restrictions]\r\nNoRun=1\r\n");
    m.write(kWinIniPath, "[windows]\r\n");
    m.write(kWinLckPath, "[windows]\r\n[OrvaneWard]\r\nload=nag.exe\r\nrun=clock.exe\r\n", 0x07);
}

TEST(PassFrameTest, EveryChangeOfAPassIsMadeUnderTheHourglassWithPopUpsOff) {
    // The power goes off before each change of the pass in turn: the cursor
    // and the error mode at that moment are the pass's own.  An error mode
    // set before the pass is not kept: the pass sets 1, then 0.
    const std::vector<PassCase> cases = {
        {"lock", LayLockWork, [] { LockDesktop(); }},
        {"first unlock pass", LayListWork, [] { UnlockDesktop(1); }},
        {"full unlock pass", LayUnlockWork, [] { UnlockDesktop(2); }},
    };
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.label);
        bool completed = false;
        std::uint64_t cuts = 0;
        for (std::uint64_t cut = 1; cut < 300 && !completed; ++cut) {
            SCOPED_TRACE(cut);
            Ground ground(c);
            ground.session.errorMode = 0x8002;
            platform::FaultPlan plan;
            plan.kind = platform::FaultPlan::Kind::PowerCut;
            plan.atChange = cut;
            ground.session.machine().setFault(plan);
            try {
                c.pass();
                completed = true;
                EXPECT_EQ(ground.session.errorMode, 0u);
                EXPECT_EQ(platform::CursorHistory(), (std::vector<HCURSOR>{kWait, kArrow}));
            } catch (const platform::PoweredOff&) {
                ++cuts;
                EXPECT_EQ(ground.session.errorMode, 1u);
                EXPECT_EQ(platform::CursorHistory(), std::vector<HCURSOR>{kWait});
            }
        }
        EXPECT_TRUE(completed);
        EXPECT_GE(cuts, 2u) << "the pass had too little to do";
    }
}

}  // namespace
}  // namespace lockdowntest
