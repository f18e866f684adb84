// The fault harness: a start kind (which machine, whose login), a fault at
// each change in turn, then the owner's start, then the checks.  Every point
// must come back whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/start.h"
#include "platform/machine/machine.h"
#include "tests/reliability/machine_check.h"
#include "tests/support/machine_fixture.h"

namespace reliability {

enum class StartKind {
    Lock,                  // an unlocked machine, the restricted account logs in and is locked
    AfterLock,             // a locked machine, the owner logs in: the unlock passes
    Relock,                // a locked machine, another restricted account: unlock, then lock again
    FirstStart,            // no user file yet: the start makes it, the casual user logs in
    LockWithoutSafeguard,  // Lock with the WIN.INI safeguard off
    AfterLockWithoutSafeguard,    // AfterLock with the WIN.INI safeguard off
    LockWithAttributeStore,       // Lock, the DOS attributes kept in the machine's store file
    AfterLockWithAttributeStore,  // AfterLock, the same
};
const char* KindName(StartKind kind);
const char* KindTestName(StartKind kind);  // for test names: "LockStart"
// Parameters print as their kind's name, the same at every run.
void PrintTo(StartKind kind, std::ostream* out);
inline constexpr StartKind kAllKinds[] = {StartKind::Lock,
                                          StartKind::AfterLock,
                                          StartKind::Relock,
                                          StartKind::FirstStart,
                                          StartKind::LockWithoutSafeguard,
                                          StartKind::AfterLockWithoutSafeguard,
                                          StartKind::LockWithAttributeStore,
                                          StartKind::AfterLockWithAttributeStore};

// The machines of a start kind, made once per test.
struct KindMachines {
    std::unique_ptr<testsupport::MachineDir> original;  // before any lock: the reference
    std::unique_ptr<testsupport::MachineDir> start;     // what the faulted start runs on
    std::string keys;                                   // typed at the faulted start
};
KindMachines MakeKindMachines(StartKind kind);
// Whether the kind's start logs a restricted account in, so that its start
// runs the lock pass.
bool LocksAtTheStart(StartKind kind);

// One fault tried: what the machine looked like after it, and what was lost.
struct PointResult {
    std::uint64_t change = 0;
    bool faultMet = false;              // the start reached the planned change
    std::string faultedEnd;             // how the faulted start ended
    bool handedOverNotWhole = false;    // a desktop handed over with its lock not whole
    std::string notWhole;               // what status then found not in force
    std::string lockState;              // traces of the lock right after the fault
    std::vector<std::string> damage;    // beyond repair right after the fault
    std::vector<std::string> problems;  // after the owner's start
};

using PlanAt = std::function<platform::FaultPlan(std::uint64_t)>;

// How a faulted start ended when its lock could not be made whole: the
// restricted account got no desktop, only the owner's password dialog.
inline constexpr const char* kRefusedToOwnerOnly = "refused: owner only";
// Whether a start handed a desktop over although a piece of its lock was not
// applied: never, for a lock that fails closed.
bool HandedOverNotWhole(const host::StartOutcome& outcome);
// The pieces that the account in that slot asks for and status finds not in
// force ("" when there are none).  The slot is given, not taken from the login
// log: a log line that a fault kept from being written is no gap in the lock.
std::string LockNotWhole(const std::filesystem::path& machine, int slot);

struct HarnessReport {
    std::uint64_t changes = 0;       // changes of the start without a fault
    std::string stateBefore;         // the lock's traces on the machine the start runs on
    std::string stateAfter;          // and after that start ran without a fault
    int listedAttributesAfter = -1;  // a file the protection list hides, after that start
    std::vector<PointResult> points;
};

// Runs the whole harness for one kind and one fault.
HarnessReport RunHarness(StartKind kind, const PlanAt& planAt, bool faultEndsStart);

// The harness is only worth its name when the starts really lock and unlock:
// a kind that locks leaves DOS blocked and restriction keys behind when no
// fault meets it, and a kind that starts on a locked machine finds them there.
void ExpectLockedWhereTheKindSays(StartKind kind, const HarnessReport& report);

// Prints the report, one line per point that did not come back whole.
void PrintReport(const std::string& title, const HarnessReport& report);

}  // namespace reliability

namespace reliability {

// Two cuts in a row: the power goes off at change `first` of a lock start and
// again at change `second` of the owner's start that follows (the start that
// was to take the lock back); the owner's next start must still give back a
// whole, unlocked machine.  Every `stride`-th point is tried on both axes, of
// the first cuts only those of one band out of `bands`, so that the bands can
// run side by side.
struct DoubleCutReport {
    std::uint64_t firstChanges = 0;
    std::vector<PointResult> points;  // change = first * 1000 + second
};
DoubleCutReport RunDoubleCuts(std::uint64_t stride, unsigned band, unsigned bands);

}  // namespace reliability
