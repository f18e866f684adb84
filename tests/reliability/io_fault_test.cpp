// DOS errors across whole starts: the disk fills up from one change on (what
// needs space fails, deletes and renames in place still work), the disk fails
// from one change on (every change fails), or a single change meets a general
// failure.  The start goes on as the system's
// failure handling says, and after it (and the owner's start) nothing is lost:
// no half-written WIN.INI, WIN.LCK kept unless WIN.INI came back from it, no
// INI file emptied.
#include <gtest/gtest.h>

#include "tests/reliability/fault_harness.h"
#include "tests/reliability/start_driver.h"

namespace reliability {
namespace {

struct IoFault {
    const char* name;
    PlanAt plan;
};

class IoFaults : public ::testing::TestWithParam<std::tuple<StartKind, int>> {};

const IoFault kFaults[] = {{"disk full (0x27) from change N on", DiskFullFrom},
                           {"general failure (0x1F) at change N", GeneralFailureAt},
                           {"failing disk (0x1F) from change N on", FailingDiskFrom}};
const char* const kFaultTestNames[] = {"DiskFull", "GeneralFailure", "FailingDisk"};

TEST_P(IoFaults, StartGoesOnAndNothingIsLost) {
    auto [kind, faultIndex] = GetParam();
    const IoFault& fault = kFaults[faultIndex];
    HarnessReport report = RunHarness(kind, fault.plan, /*faultEndsStart=*/false);
    PrintReport(std::string(fault.name) + ", " + KindName(kind), report);
    ASSERT_GT(report.changes, 10u);
    ExpectLockedWhereTheKindSays(kind, report);
    for (const PointResult& p : report.points) {
        EXPECT_TRUE(p.faultMet) << "N=" << p.change << ": the start never reached the fault";
        // A failing change never stops the start-up sequence: even a first
        // start that could not make the user file has the default accounts.
        // Only a restricted login whose lock the fault left not whole ends at
        // the owner's dialog instead of with a desktop.
        bool wentOn = p.faultedEnd.rfind("result 1", 0) == 0 || p.faultedEnd == "restart" ||
                      (LocksAtTheStart(kind) && p.faultedEnd == kRefusedToOwnerOnly);
        EXPECT_TRUE(wentOn) << "N=" << p.change << ": the start ended " << p.faultedEnd;
        EXPECT_FALSE(p.handedOverNotWhole)
            << "N=" << p.change << ": a desktop handed over with its lock not whole: " << p.notWhole
            << " | " << p.lockState;
        EXPECT_TRUE(p.problems.empty() && p.damage.empty())
            << "N=" << p.change << " (" << p.faultedEnd
            << ") did not recover: " << ::testing::PrintToString(p.problems) << " damage "
            << ::testing::PrintToString(p.damage) << " state " << p.lockState;
    }
}

std::string Name(const ::testing::TestParamInfo<std::tuple<StartKind, int>>& info) {
    return std::string(KindTestName(std::get<0>(info.param))) +
           kFaultTestNames[std::get<1>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(KindsAndFaults, IoFaults,
                         ::testing::Combine(::testing::ValuesIn(kAllKinds),
                                            ::testing::Values(0, 1, 2)),
                         Name);

}  // namespace
}  // namespace reliability
