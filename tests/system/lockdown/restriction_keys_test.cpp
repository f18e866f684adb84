// PROGMAN.INI [Restrictions] through the lock and unlock passes: what an
// administrator set by hand of Program Manager's keys comes back after each
// lock, wherever the power goes off, and the tool keys are the lock's alone.
#include <string>
#include <vector>

#include "pass_helpers.h"
#include "tests/support/printing.h"

namespace lockdowntest {
namespace {

struct RestrictionCase {
    const char* name;
    std::string before;  // [Restrictions] lines before the lock
    bool earlierLock;    // the machine was locked by the earlier version: no lock pass here
    std::vector<std::pair<std::string, std::string>> locked;  // key, value (kMissing: none)
};
void PrintTo(const RestrictionCase& c, std::ostream* out) { *out << c.name; }

class AdministratorRestrictions : public testing::TestWithParam<RestrictionCase> {};

// While locked the lock's values stand; after the unlock each of Program
// Manager's keys holds what it held before the lock, a key that no lock
// wrote is never touched, and the tool keys are gone.
TEST_P(AdministratorRestrictions, ComeBackAfterTheUnlock) {
    const RestrictionCase& c = GetParam();
    testsupport::MachineDir m;
    const std::string progman =
        "[Groups]\r\nGroup2=C:\\MAIN.GRP\r\n\r\n[Restrictions]\r\n" + c.before;
    m.write(kProgmanPath, progman);
    m.write(kWinIniPath, kPlainWinIni);
    USERRECORD record{};
    record.Level = LEVEL_FULL;
    if (!c.earlierLock) Lock(m, record);
    for (const auto& [key, value] : c.locked) EXPECT_EQ(RestrictionValue(m, key), value) << key;

    Unlock(m);
    const std::string after = m.read(kProgmanPath);
    ExpectRestrictionsAsIn(after, c.earlierLock ? "[Restrictions]\r\nNoFileMenu=1\r\n" : progman);
    ExpectNothingParked(after);
}

const std::vector<std::pair<std::string, std::string>> kLockValues = {
    {"NoSaveSettings", "1"}, {"EditLevel", "4"}, {"NoRun", "1"},   {"NoClose", kMissing},
    {"Control", "1"},        {"WinSetup", "1"},  {"WinFile", "1"}, {"DOS", "1"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, AdministratorRestrictions,
    testing::Values(
        RestrictionCase{"NoneSetByHand", "", false, kLockValues},
        RestrictionCase{"NoCloseAndEditLevelSetByHand", "NoClose=1\r\nEditLevel=1\r\n", false,
                        kLockValues},
        RestrictionCase{"EveryKeySetByHand",
                        "NoSaveSettings=0\r\nEditLevel=2\r\nNoRun=0\r\nNoClose=1\r\nControl=0\r\n"
                        "WinSetup=0\r\nWinFile=0\r\nDOS=0\r\nNoFileMenu=1\r\n",
                        false, kLockValues},
        RestrictionCase{"AKeyNoLockWritesStaysAsItIs",
                        "NoFileMenu=1\r\n",
                        false,
                        {{"NoFileMenu", "1"}, {"NoClose", kMissing}}},
        // A machine locked by the earlier version, which recorded nothing: its
        // keys go; the administrator's NoFileMenu stays.
        RestrictionCase{"LockedByTheEarlierVersion",
                        "NoSaveSettings=1\r\nEditLevel=4\r\nNoRun=1\r\nControl=1\r\nWinSetup=1\r\n"
                        "WinFile=1\r\nDOS=1\r\nNoFileMenu=1\r\n",
                        true,
                        {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AdministratorRestrictionsTwice, ASecondLockKeepsWhatTheFirstRecorded) {
    testsupport::MachineDir m;
    m.write(kProgmanPath, "[Restrictions]\r\nNoClose=1\r\nEditLevel=1\r\n");
    USERRECORD record{};
    record.Level = LEVEL_FULL;
    Lock(m, record);
    Lock(m, record);
    Unlock(m);
    EXPECT_EQ(RestrictionValue(m, "NoClose"), "1");
    EXPECT_EQ(RestrictionValue(m, "EditLevel"), "1");
    EXPECT_EQ(RestrictionValue(m, "NoSaveSettings"), kMissing);
}

// The marker that a machine has been started by a lock that records what it
// changes; it stays for good once the first unlock has written it.
const std::string kRecordMarker = "[OrvaneWard Restrictions]\r\nRecorded=1\r\n";
// Just what a lock sets, set by hand for everybody, and Control=1 as well.
const std::string kLockValuesByHand =
    "[Restrictions]\r\nNoSaveSettings=1\r\nEditLevel=4\r\nNoRun=1\r\nControl=1\r\n";

struct PolicyCase {
    const char* name;
    std::string progman;
};
void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.name; }

class AdministratorRestrictionsPowerCut : public testing::TestWithParam<PolicyCase> {};

TEST_P(AdministratorRestrictionsPowerCut, ComeBackWhereverThePowerGoesOff) {
    const std::string progman = GetParam().progman;
    USERRECORD record{};
    record.Level = LEVEL_FULL;
    auto lay = [&](testsupport::MachineDir& m) { m.write(kProgmanPath, progman); };
    AtEachPowerCut(lay, record, ChangesOfPasses(lay, record), [&](testsupport::MachineDir& m) {
        ExpectRestrictionsAsIn(m.read(kProgmanPath), progman);
        ExpectNothingParked(m.read(kProgmanPath));
        // And at the owner's start after that one.
        Unlock(m);
        ExpectRestrictionsAsIn(m.read(kProgmanPath), progman);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Policies, AdministratorRestrictionsPowerCut,
    testing::Values(PolicyCase{"NoCloseAndEditLevel",
                               "[Restrictions]\r\nNoClose=1\r\nEditLevel=1\r\nNoFileMenu=1\r\n"},
                    PolicyCase{"JustWhatALockSets", kRecordMarker + "\r\n" + kLockValuesByHand}),
    [](const auto& info) { return std::string(info.param.name); });

// A machine this version has started once, where the administrator then sets
// by hand just what a lock sets, and a tool key: restricted logins and the
// owner's in turn never take Program Manager's keys away.  While locked the
// lock's values stand; after each owner's start those keys are the
// administrator's again, and the tool key is gone.
TEST(AdministratorsLockValues, SurviveEveryStart) {
    testsupport::MachineDir m;
    m.write(kProgmanPath, kPlainProgman);
    m.write(kWinIniPath, kPlainWinIni);
    Unlock(m);
    const std::string progman = m.read(kProgmanPath) + "\r\n" + kLockValuesByHand;
    m.write(kProgmanPath, progman);

    USERRECORD full{};
    full.Level = LEVEL_FULL;
    USERRECORD flags = HidingAccount();  // no tool restricted
    USERRECORD* const starts[] = {nullptr, &full, nullptr, nullptr, &flags, &flags,
                                  nullptr, &full, &flags,  nullptr, nullptr};
    int number = 0;
    for (USERRECORD* account : starts) {
        SCOPED_TRACE("start " + std::to_string(++number));
        Unlock(m);
        if (account == nullptr) {
            ExpectRestrictionsAsIn(m.read(kProgmanPath), progman);
            ExpectNothingParked(m.read(kProgmanPath));
            continue;
        }
        Lock(m, *account);
        for (const auto& [key, value] :
             std::vector<std::pair<std::string, std::string>>{{"NoSaveSettings", "1"},
                                                              {"EditLevel", "4"},
                                                              {"NoRun", "1"},
                                                              {"NoClose", kMissing}}) {
            EXPECT_EQ(RestrictionValue(m, key), value) << key;
        }
        // The Control=1 set by hand went at the first start: a tool key is
        // the lock's alone.
        for (const char* tool : {"Control", "DOS"})
            EXPECT_EQ(RestrictionValue(m, tool), account == &full ? "1" : kMissing) << tool;
    }
}

}  // namespace
}  // namespace lockdowntest
