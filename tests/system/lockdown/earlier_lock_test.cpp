// A machine locked by the earlier version of the lock, which recorded
// nothing: its lock is taken away once, by the first start of this version.
#include <string>
#include <vector>

#include "pass_helpers.h"

namespace lockdowntest {
namespace {

// A machine locked by the earlier version, which recorded nothing: whoever
// logs in at its first start of this version, and wherever the power goes off
// in that start's unlock, the earlier lock's keys are gone once the machine
// has been started whole, and the administrator's NoFileMenu stays.
TEST(EarlierVersionsLock, IsTakenAwayByTheFirstStart) {
    const std::string progman =
        "[Groups]\r\nGroup2=C:\\MAIN.GRP\r\n\r\n[Restrictions]\r\nNoSaveSettings=1\r\n"
        "EditLevel=4\r\nNoRun=1\r\nControl=1\r\nWinSetup=1\r\nWinFile=1\r\nDOS=1\r\n"
        "NoFileMenu=1\r\n";
    const std::string unlocked = "[Restrictions]\r\nNoFileMenu=1\r\n";
    USERRECORD full{};
    full.Level = LEVEL_FULL;
    for (USERRECORD* first : {static_cast<USERRECORD*>(nullptr), &full}) {
        SCOPED_TRACE(first == nullptr ? "the owner first" : "a restricted login first");
        testsupport::MachineDir m;
        m.write(kProgmanPath, progman);
        Unlock(m);
        if (first != nullptr) {
            Lock(m, *first);
            EXPECT_EQ(RestrictionValue(m, "NoRun"), "1");
            Unlock(m);
        }
        ExpectRestrictionsAsIn(m.read(kProgmanPath), unlocked);
        ExpectNothingParked(m.read(kProgmanPath));
        EXPECT_EQ(KeyLinesIn(m.read(kProgmanPath), "OrvaneWard Restrictions"),
                  std::vector<std::string>{"Recorded=1"});
    }

    testsupport::MachineDir probe;
    probe.write(kProgmanPath, progman);
    const std::uint64_t unlockChanges = ChangesOf(probe, nullptr);
    ASSERT_GT(unlockChanges, 7u);
    platform::FaultPlan cut;
    cut.kind = platform::FaultPlan::Kind::PowerCut;
    for (cut.atChange = 1; cut.atChange <= unlockChanges; ++cut.atChange) {
        SCOPED_TRACE("unlock cut before change " + std::to_string(cut.atChange));
        testsupport::MachineDir m;
        m.write(kProgmanPath, progman);
        Unlock(m, cut);
        Unlock(m);
        ExpectRestrictionsAsIn(m.read(kProgmanPath), unlocked);
        ExpectNothingParked(m.read(kProgmanPath));
    }
}

}  // namespace
}  // namespace lockdowntest
