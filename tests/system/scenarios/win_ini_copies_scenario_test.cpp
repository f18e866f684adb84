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

}  // namespace
}  // namespace scenariotest
