// Whole starts in which WIN.INI is copied round the profile functions: the
// unlock puts it back from WIN.LCK, and a lock that finds WIN.LCK still there
// puts it back too.  Windows keeps WIN.INI in memory, so what each pass does
// after its copy must be done on the copied text, never on what Windows held
// before it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "platform/core/session.h"
#include "platform/frontends/frontend.h"
#include "platform/machine/machine.h"
#include "scenario_machine.h"

namespace scenariotest {
namespace {

constexpr const char* kWinIniPath = "C:\\WINDOWS\\WIN.INI";
constexpr const char* kBackupPath = "C:\\WINDOWS\\WIN.LCK";

// The pupil (load= and run= suppressed) locked the machine, the safeguard on.
void LayLockedMachine(testsupport::MachineDir& m) {
    MachineShape shape;
    shape.safeguard = true;
    LayMachine(m, shape);
    ASSERT_EQ(Start(m, std::string(kPupilPassword) + "~").result, 1);
    ASSERT_TRUE(m.exists(kBackupPath));
}

TEST(WinIniCopies, TheOwnersStartPutsBackWinIniAsItWasBeforeTheLock) {
    testsupport::MachineDir m;
    LayLockedMachine(m);
    // While locked, WIN.INI gains a line of the restricted user's own.
    m.write(kWinIniPath, m.read(kWinIniPath) + "[Extensions]\r\ntxt=C:\\EVIL.EXE ^.TXT\r\n");

    ASSERT_EQ(Start(m, std::string(kOwnerPassword) + "~").result, 1);
    EXPECT_EQ(m.read(kWinIniPath), kWinIni);
    EXPECT_FALSE(m.exists(kBackupPath));
}

TEST(WinIniCopies, ALockThatPutsWinIniBackMovesLoadAndRunOutOfWhatItPutBack) {
    // The change at which the unlock's copy first writes into WIN.INI.  Nothing
    // before that copy touches WIN.INI, and whatever touches it gives it a new
    // modification time: the first change at which a power cut finds WIN.INI
    // touched is the one right after the copy emptied it.
    const std::string keys = std::string(kPupilPassword) + "~";
    auto touchedBefore = [&](std::uint64_t change) {
        testsupport::MachineDir probe;
        LayLockedMachine(probe);
        const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
        std::filesystem::last_write_time(probe.host(kWinIniPath), old);
        platform::FaultPlan cut;
        cut.kind = platform::FaultPlan::Kind::PowerCut;
        cut.atChange = change;
        StartWithFault(probe, keys, cut);
        return !probe.exists(kWinIniPath) ||
               std::filesystem::last_write_time(probe.host(kWinIniPath)) != old;
    };
    std::uint64_t low = 1, high = 1024;  // not touched before `low`, touched before `high`
    ASSERT_FALSE(touchedBefore(low));
    ASSERT_TRUE(touchedBefore(high));
    while (high - low > 1) {
        std::uint64_t middle = (low + high) / 2;
        (touchedBefore(middle) ? high : low) = middle;
    }
    const std::uint64_t firstWrite = high;

    // That write fails once: the unlock's copy is undone and WIN.LCK stays, so
    // the lock of the same start finds it and puts WIN.INI back itself.
    testsupport::MachineDir m;
    LayLockedMachine(m);
    platform::FaultPlan fail;
    fail.kind = platform::FaultPlan::Kind::FailOne;
    fail.atChange = firstWrite;
    ASSERT_EQ(StartWithFault(m, keys, fail).result, 1);
    EXPECT_EQ(m.read(kBackupPath), kWinIni);
    DiskState locked = ReadDisk(m);
    EXPECT_EQ(locked.windows.count("LOAD") + locked.windows.count("RUN"), 0u)
        << "load= and run= are in force while locked";
    EXPECT_EQ(locked.parkedWin,
              (std::map<std::string, std::string>{{"LOAD", "C:\\TOOLS\\NAG.EXE"},
                                                  {"RUN", "C:\\WINDOWS\\CLOCK.EXE"}}));

    ASSERT_EQ(Start(m, std::string(kOwnerPassword) + "~").result, 1);
    EXPECT_EQ(m.read(kWinIniPath), kWinIni);
}

// A WIN.LCK that is no WIN.INI (emptied, cut short, or made by hand) never
// takes WIN.INI's place: WIN.INI stays, the backup is set aside under a name
// of its own and named on the debugging version of Windows.
TEST(WinIniCopies, ABackupWithoutWindowsKeysNeverReplacesWinIni) {
    struct Case {
        const char* name;
        std::string backup;
    };
    for (const Case& c : {Case{"empty", ""}, Case{"cut inside the first line", "[wind"},
                          Case{"no [windows] section", "[Extensions]\r\ntxt=x.exe ^.txt\r\n"},
                          Case{"an empty [windows]", "[windows]\r\n[Desktop]\r\nx=1\r\n"}}) {
        SCOPED_TRACE(c.name);
        testsupport::MachineDir m;
        LayLockedMachine(m);
        m.writeMachineIni("[Windows]\r\nDebug=1\r\n");
        m.write(kBackupPath, c.backup, 0x07);

        host::StartOutcome owner = Start(m, std::string(kOwnerPassword) + "~");
        ASSERT_EQ(owner.result, 1);
        EXPECT_NE(m.read(kWinIniPath).find("[windows]"), std::string::npos);
        EXPECT_FALSE(m.exists(kBackupPath));
        ASSERT_TRUE(m.exists("C:\\WINDOWS\\WINLCK.BAD"));
        EXPECT_EQ(m.read("C:\\WINDOWS\\WINLCK.BAD"), c.backup);
        EXPECT_NE(owner.debugOutput.find("Not a WIN.INI, set aside: WIN.LCK"), std::string::npos)
            << owner.debugOutput;
        // load= and run= come back from where the lock parked them in WIN.INI.
        DiskState unlocked = ReadDisk(m);
        EXPECT_EQ(unlocked.windows.at("LOAD"), "C:\\TOOLS\\NAG.EXE");
        EXPECT_EQ(unlocked.windows.at("RUN"), "C:\\WINDOWS\\CLOCK.EXE");

        // The next lock makes a new backup of the WIN.INI that stayed.
        ASSERT_EQ(Start(m, std::string(kPupilPassword) + "~").result, 1);
        EXPECT_NE(m.read(kBackupPath).find("NAG.EXE"), std::string::npos) << m.read(kBackupPath);
    }
}

// A lock that finds a WIN.LCK that is no WIN.INI left over sets it aside and
// backs up WIN.INI afresh rather than copying it over WIN.INI.
TEST(WinIniCopies, ALockFindingABadBackupKeepsWinIniAndMakesANewOne) {
    testsupport::MachineDir m;
    MachineShape shape;
    shape.safeguard = true;
    LayMachine(m, shape);
    m.write(kBackupPath, "", 0x07);
    ASSERT_EQ(Start(m, std::string(kPupilPassword) + "~").result, 1);
    EXPECT_EQ(m.read(kBackupPath), kWinIni);
    EXPECT_EQ(m.read("C:\\WINDOWS\\WINLCK.BAD"), "");
    ASSERT_EQ(Start(m, std::string(kOwnerPassword) + "~").result, 1);
    EXPECT_EQ(m.read(kWinIniPath), kWinIni);
}

}  // namespace
}  // namespace scenariotest
