// The places where a start is most fragile: the power goes off while the lock
// writes the WIN.INI backup, between the two renames of the first module pair,
// while the unlock moves a parked load= back, and while the first start makes
// the user file.  For each, every cut of the start is tried; the cuts that fall
// at that place leave the machine in a state the test recognises, and the
// owner's next start must give the machine back whole from there.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/reliability/fault_harness.h"
#include "tests/reliability/full_machine.h"
#include "tests/reliability/machine_check.h"
#include "tests/reliability/start_driver.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;

bool Has(const fs::path& machine, const std::string& dos) {
    return !FindHostFile(machine, dos).empty();
}
std::string Text(const fs::path& machine, const std::string& dos) {
    std::string text;
    ReadMachineFile(machine, dos, text);
    return text;
}

struct CutPoint {
    const char* name;
    StartKind kind;
    // True for a machine that the cut left at this place.
    std::function<bool(const fs::path& machine)> atThePlace;
};

void PrintTo(const CutPoint& c, std::ostream* out) { *out << c.name; }

// The backup of WIN.INI, under whatever name it is being written, holds less
// than WIN.INI does.
bool BackupPartlyWritten(const fs::path& m) {
    for (const char* name : {"C:\\WINDOWS\\WIN.LCK", "C:\\WINDOWS\\WINLCK.$$$"}) {
        if (Has(m, name) && Text(m, name).size() < std::string(kWinIni).size()) return true;
    }
    return false;
}

// No file is named winoldap.mod, and the genuine module stands as winoldap.lck.
bool FirstPairHalfSwapped(const fs::path& m) {
    return !Has(m, "C:\\WINDOWS\\SYSTEM\\WINOLDAP.MOD") &&
           Text(m, "C:\\WINDOWS\\SYSTEM\\WINOLDAP.LCK") == GenuineModule("winoldap.mod");
}

// The parked load= is neither only parked (before the move) nor only back in
// [windows] (after it): the cut fell between the two halves of the move.
bool LoadHalfMoved(const fs::path& m) {
    IniText win = ParseIni(Text(m, "C:\\WINDOWS\\WIN.INI"));
    bool parked = win.has("OrvaneWard", "load");
    bool back = win.has("windows", "load");
    return parked == back;
}

// The user file is there but short, or being made under its other name.
bool UserFilePartlyMade(const fs::path& m) {
    const std::string cfg = "C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.CFG";
    return (Has(m, cfg) && Text(m, cfg).size() < USER_FILE_SIZE) ||
           Has(m, "C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.$$$");
}

class CutAtAFragilePlace : public ::testing::TestWithParam<CutPoint> {};

TEST_P(CutAtAFragilePlace, TheOwnersNextStartGivesEverythingBack) {
    const CutPoint& c = GetParam();
    KindMachines m = MakeKindMachines(c.kind);
    std::uint64_t changes;
    {
        testsupport::MachineDir probe;
        CopyMachine(m.start->root(), probe.root());
        changes = RunStartWith(probe.root(), m.keys).changes;
    }
    // The cuts that fall at the place; the owner's start is tried after each
    // of them in a full run, after a sample of them otherwise.
    std::vector<std::uint64_t> atThePlace;
    for (std::uint64_t cut = 1; cut <= changes; ++cut) {
        testsupport::MachineDir work;
        CopyMachine(m.start->root(), work.root());
        RunStartWith(work.root(), m.keys, PowerCutAt(cut));
        if (c.atThePlace(work.root())) atThePlace.push_back(cut);
    }
    std::size_t found = atThePlace.size();
    for (std::size_t i = 0; i < found; ++i) {
        if (!FullFaultRun() && i >= 2 && i + 2 < found && i % 7 != 0) continue;
        const std::uint64_t cut = atThePlace[i];
        testsupport::MachineDir work;
        CopyMachine(m.start->root(), work.root());
        RunStartWith(work.root(), m.keys, PowerCutAt(cut));
        SCOPED_TRACE("cut before change " + std::to_string(cut) + ": " +
                     DescribeLockState(m.original->root(), work.root()));
        std::vector<std::string> problems;
        host::StartOutcome owner = OwnerStart(work.root(), problems);
        EXPECT_EQ(owner.currentUser, kOwnerSlot);
        auto left = RecoveryProblems(m.original->root(), work.root());
        problems.insert(problems.end(), left.begin(), left.end());
        EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
        EXPECT_FALSE(c.atThePlace(work.root())) << "the owner's start left it as it was";
    }
    EXPECT_GT(found, 0u) << "no cut fell at that place";
}

INSTANTIATE_TEST_SUITE_P(
    Places, CutAtAFragilePlace,
    ::testing::Values(
        CutPoint{"WinIniBackupWrittenByTheLock", StartKind::Lock, BackupPartlyWritten},
        CutPoint{"FirstModulePairInTheLock", StartKind::Lock, FirstPairHalfSwapped},
        CutPoint{"FirstModulePairInTheUnlock", StartKind::AfterLock, FirstPairHalfSwapped},
        CutPoint{"ParkedLoadMovedBackWithoutSafeguard", StartKind::AfterLockWithoutSafeguard,
                 LoadHalfMoved},
        CutPoint{"UserFileMadeByTheFirstStart", StartKind::FirstStart, UserFilePartlyMade}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reliability
