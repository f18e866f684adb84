// Power cuts across whole starts: for every change a start makes, the power
// goes off just before it; the next start the owner logs into must give back
// a whole, unlocked machine with nothing lost.
#include <gtest/gtest.h>

#include "tests/reliability/fault_harness.h"
#include "tests/reliability/start_driver.h"

namespace reliability {
namespace {

class PowerCut : public ::testing::TestWithParam<StartKind> {};

TEST_P(PowerCut, OwnerStartGivesBackWholeUnlockedMachine) {
    HarnessReport report = RunHarness(GetParam(), PowerCutAt, /*faultEndsStart=*/true);
    PrintReport(std::string("power cut, ") + KindName(GetParam()), report);
    ASSERT_GT(report.changes, 10u);
    ExpectLockedWhereTheKindSays(GetParam(), report);
    for (const PointResult& p : report.points) {
        EXPECT_TRUE(p.faultMet) << "N=" << p.change << ": the start ended before the cut";
        EXPECT_TRUE(p.problems.empty() && p.damage.empty())
            << "N=" << p.change << " (" << p.faultedEnd
            << ") did not recover: " << ::testing::PrintToString(p.problems) << " damage "
            << ::testing::PrintToString(p.damage) << " state " << p.lockState;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PowerCut, ::testing::ValuesIn(kAllKinds),
                         [](const auto& info) { return std::string(KindTestName(info.param)); });

}  // namespace
}  // namespace reliability

namespace reliability {
namespace {

// The first cuts in four bands, so that a full run (every pair of cuts) can
// spread over the cores.
constexpr unsigned kDoubleCutBands = 4;

class PowerCutTwice : public ::testing::TestWithParam<unsigned> {};

TEST_P(PowerCutTwice, CutInTheLockThenInTheStartThatUnlocks) {
    DoubleCutReport report = RunDoubleCuts(FullFaultRun() ? 1 : 11, GetParam(), kDoubleCutBands);
    HarnessReport shown;
    shown.changes = report.firstChanges;
    shown.points = report.points;
    PrintReport("power cut twice, band " + std::to_string(GetParam() + 1) + " of " +
                    std::to_string(kDoubleCutBands) + " (N = first * 1000 + second)",
                shown);
    ASSERT_FALSE(report.points.empty());
    for (const PointResult& p : report.points) {
        EXPECT_TRUE(p.faultMet) << "N=" << p.change;
        EXPECT_TRUE(p.problems.empty())
            << "N=" << p.change << " did not recover: " << ::testing::PrintToString(p.problems)
            << " state " << p.lockState;
    }
}

INSTANTIATE_TEST_SUITE_P(Bands, PowerCutTwice, ::testing::Range(0u, kDoubleCutBands),
                         [](const auto& info) { return "Band" + std::to_string(info.param + 1); });

}  // namespace
}  // namespace reliability
