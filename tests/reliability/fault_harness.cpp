// The fault harness: every change of a start in turn, a fault there, the
// owner's start, the checks; and the rules for the losses the design makes.
#include "tests/reliability/fault_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "deskward.h"
#include "host/lock_state.h"
#include "host/machine_access.h"
#include "tests/reliability/full_machine.h"
#include "tests/reliability/start_driver.h"

namespace reliability {

namespace {

// The search resumes one character after each match, so overlapping matches would count too. The
// words looked for here are fixed and not empty.
int Count(const std::string& text, const std::string& word) {
    int n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

// Where in the start-up sequence the start stopped, from the library's traces.
std::string PhaseOf(const host::StartOutcome& outcome) {
    // The traces pile up as the start goes on, so the stages are tested from the latest to the
    // earliest. A start in its lock pass may show unlock traces as well, and testing those first
    // would report too early a stage. The traces are there because MakeKindMachines sets Debug=1.
    int unlocks = Count(outcome.debugOutput, "Unlocking....");
    int locks = Count(outcome.debugOutput, ": Locking");
    if (locks > 0) return "lock pass";
    if (unlocks >= 2) return "full unlock pass";
    // Fewer than two unlock traces but a dialog: the start got past the first unlock pass and
    // stopped before the full one.
    if (outcome.dialog) return "after the dialog";
    if (unlocks == 1) return "first unlock pass / file protection / bubble help";
    return "user file";
}

std::string EndOf(const host::StartOutcome& outcome) {
    // A lock that could not be made whole shows the owner's dialog, where
    // the restricted user's keys run out.
    if (outcome.poweredOff && outcome.debugOutput.find("Lock not whole") != std::string::npos)
        return kRefusedToOwnerOnly;
    if (outcome.poweredOff) return "off in " + PhaseOf(outcome);
    if (outcome.windows == host::WindowsState::Restart) return "restart";
    if (outcome.windows == host::WindowsState::Exited) return "exited";
    return "result " + (outcome.result ? std::to_string(*outcome.result) : std::string("none")) +
           " (" + PhaseOf(outcome) + ")";
}

}  // namespace

std::string LockNotWhole(const std::filesystem::path& machine, int slot) {
    auto session = host::OpenMachine(machine.string(), host::Access::Look);
    host::LockAnalysis lock = host::AnalyseLock(slot);
    std::string missing;
    for (const host::LockPiece* piece : host::MissingPieces(lock)) {
        missing += piece->what + " (" + piece->detail + "); ";
    }
    return missing;
}

bool LocksAtTheStart(StartKind kind) {
    return kind == StartKind::Lock || kind == StartKind::Relock || kind == StartKind::FirstStart ||
           kind == StartKind::LockWithoutSafeguard || kind == StartKind::LockWithAttributeStore;
}

bool HandedOverNotWhole(const host::StartOutcome& outcome) {
    return outcome.result == 1 && outcome.debugOutput.find("Not applied: ") != std::string::npos;
}

const char* KindName(StartKind kind) {
    switch (kind) {
        case StartKind::Lock:
            return "lock start";
        case StartKind::AfterLock:
            return "start after a lock";
        case StartKind::Relock:
            return "relock start";
        case StartKind::FirstStart:
            return "first start";
        case StartKind::LockWithoutSafeguard:
            return "lock start, safeguard off";
        case StartKind::AfterLockWithoutSafeguard:
            return "start after a lock, safeguard off";
        case StartKind::LockWithAttributeStore:
            return "lock start, attribute store";
        case StartKind::AfterLockWithAttributeStore:
            return "start after a lock, attribute store";
    }
    // The switch has no default, so a compiler can warn about a kind left out. This line serves a
    // value outside the enumeration.
    return "?";
}

// These names have no spaces or commas, unlike those of KindName, because googletest accepts only
// letters, digits and underscores in the name of a parameterised test.
const char* KindTestName(StartKind kind) {
    switch (kind) {
        case StartKind::Lock:
            return "LockStart";
        case StartKind::AfterLock:
            return "StartAfterLock";
        case StartKind::Relock:
            return "RelockStart";
        case StartKind::FirstStart:
            return "FirstStart";
        case StartKind::LockWithoutSafeguard:
            return "LockStartNoSafeguard";
        case StartKind::AfterLockWithoutSafeguard:
            return "StartAfterLockNoSafeguard";
        case StartKind::LockWithAttributeStore:
            return "LockStartAttributeStore";
        case StartKind::AfterLockWithAttributeStore:
            return "StartAfterLockAttributeStore";
    }
    return "Unknown";
}

// Googletest finds this overload through the namespace of StartKind and uses it to show the
// parameter in its messages.
void PrintTo(StartKind kind, std::ostream* out) { *out << KindTestName(kind); }

// Gives two machines and the keys for the start under test. The original is never started and
// serves as the reference for later comparisons; the start machine is where each trial begins,
// already locked for the kinds that need it.
KindMachines MakeKindMachines(StartKind kind) {
    KindMachines m;
    m.original = std::make_unique<testsupport::MachineDir>();
    bool safeguard =
        kind != StartKind::LockWithoutSafeguard && kind != StartKind::AfterLockWithoutSafeguard;
    LayFullMachine(*m.original,
                   kind == StartKind::FirstStart ? UserFileKind::FirstStart : UserFileKind::Written,
                   safeguard);
    // The debugging version of Windows, so the library's traces show how far a start got.
    bool store =
        kind == StartKind::LockWithAttributeStore || kind == StartKind::AfterLockWithAttributeStore;
    // Written before the copy, so the start machine and every copy made from it later carry the
    // same settings. Without Debug=1 the stage could not be told from the traces.
    m.original->writeMachineIni(std::string("[Windows]\r\nDebug=1\r\n") +
                                (store ? "[Platform]\r\nAttributeStore=file\r\n" : ""));
    m.start = std::make_unique<testsupport::MachineDir>();
    // The copy is made before any lock is run, which keeps the original unlocked.
    CopyMachine(m.original->root(), m.start->root());
    // The keys choose who logs on in the start under test, not in the preparing one: the pupil for
    // a lock, the owner for an unlock, the guest for a second lock on a machine already locked.
    switch (kind) {
        case StartKind::Lock:
        case StartKind::LockWithAttributeStore:
        case StartKind::LockWithoutSafeguard:
            m.keys = std::string(kPupilPassword) + "~";
            break;
        case StartKind::AfterLock:
        case StartKind::AfterLockWithAttributeStore:
        case StartKind::AfterLockWithoutSafeguard:
            m.keys = std::string(kOwnerPassword) + "~";
            break;
        case StartKind::Relock:
            m.keys = std::string(kGuestPassword) + "~";
            break;
        case StartKind::FirstStart:
            m.keys = "~";
            break;  // the casual user's empty password
    }
    // These four kinds begin on a locked machine, so a complete, undisturbed pupil start is run
    // first. For the others the start machine stays equal to the original.
    if (kind == StartKind::AfterLock || kind == StartKind::Relock ||
        kind == StartKind::AfterLockWithoutSafeguard ||
        kind == StartKind::AfterLockWithAttributeStore) {
        RunStartWith(m.start->root(), std::string(kPupilPassword) + "~");
    }
    return m;
}

HarnessReport RunHarness(StartKind kind, const PlanAt& planAt, bool faultEndsStart) {
    HarnessReport report;
    KindMachines m = MakeKindMachines(kind);
    {
        testsupport::MachineDir probe;
        CopyMachine(m.start->root(), probe.root());
        report.changes = RunStartWith(probe.root(), m.keys).changes;
        report.stateBefore = DescribeLockState(m.original->root(), m.start->root());
        report.stateAfter = DescribeLockState(m.original->root(), probe.root());
        report.listedAttributesAfter = DosAttributesOf(probe.root(), "C:\\DATA\\LETTER.DOC");
    }
    for (std::uint64_t n : ChangesToTry(report.changes)) {
        PointResult point;
        point.change = n;
        testsupport::MachineDir work;
        CopyMachine(m.start->root(), work.root());
        FaultedStart faulted = RunStartWith(work.root(), m.keys, planAt(n));
        point.faultMet = faultEndsStart ? faulted.outcome.poweredOff : faulted.changes >= n;
        point.faultedEnd = EndOf(faulted.outcome);
        point.handedOverNotWhole = HandedOverNotWhole(faulted.outcome);
        if (LocksAtTheStart(kind) && faulted.outcome.result == 1) {
            point.notWhole = LockNotWhole(work.root(), faulted.outcome.currentUser);
            if (!point.notWhole.empty()) point.handedOverNotWhole = true;
        }
        point.lockState = DescribeLockState(m.original->root(), work.root());
        point.damage = DamageAfterFault(m.original->root(), work.root());
        OwnerStart(work.root(), point.problems);
        auto problems = RecoveryProblems(m.original->root(), work.root());
        point.problems.insert(point.problems.end(), problems.begin(), problems.end());
        report.points.push_back(std::move(point));
    }
    return report;
}

// Cuts a lock start, then cuts the owner's start that follows, then lets the owner start once more
// undisturbed. Both stride and bands must be at least 1. The bands divide the first cuts between
// separate runs: the runs for 0 to bands - 1 together try each of them once.
DoubleCutReport RunDoubleCuts(std::uint64_t stride, unsigned band, unsigned bands) {
    DoubleCutReport report;
    KindMachines m = MakeKindMachines(StartKind::Lock);
    {
        testsupport::MachineDir probe;
        CopyMachine(m.start->root(), probe.root());
        report.firstChanges = RunStartWith(probe.root(), m.keys).changes;
    }
    const std::string owner = std::string(kOwnerPassword) + "~";
    std::uint64_t index = 0;
    // Begins in the middle of the first stride: a stride of 10 gives 6, 16, 26 and so on. The
    // index advances for skipped cuts too, so with 4 bands, band 1 takes indexes 1, 5 and 9, which
    // are the cuts 16, 56 and 96.
    for (std::uint64_t first = stride / 2 + 1; first <= report.firstChanges;
         first += stride, ++index) {
        if (index % bands != band) continue;
        // How many changes the owner's start makes on what this cut leaves.
        testsupport::MachineDir cut;
        CopyMachine(m.start->root(), cut.root());
        RunStartWith(cut.root(), m.keys, PowerCutAt(first));
        std::string afterFirst = DescribeLockState(m.original->root(), cut.root());
        std::uint64_t secondChanges;
        {
            // The number of changes in the owner's start depends on what the first cut left, so it
            // is counted anew for each one. The count runs on a copy because the cut machine is
            // the starting point of every second cut.
            testsupport::MachineDir probe;
            CopyMachine(cut.root(), probe.root());
            secondChanges = RunStartWith(probe.root(), owner).changes;
        }
        for (std::uint64_t second = 1; second <= secondChanges; second += stride) {
            PointResult point;
            // Both cuts in one number: first 6 and second 21 give 6021. It reads back without
            // doubt while the second stays below 1000.
            point.change = first * 1000 + second;
            testsupport::MachineDir work;
            CopyMachine(cut.root(), work.root());
            FaultedStart faulted = RunStartWith(work.root(), owner, PowerCutAt(second));
            point.faultMet = faulted.outcome.poweredOff;
            point.faultedEnd = EndOf(faulted.outcome);
            // A loss may go back to either cut: both states are kept for the rules.
            point.lockState =
                afterFirst + "|| " + DescribeLockState(m.original->root(), work.root());
            OwnerStart(work.root(), point.problems);
            auto problems = RecoveryProblems(m.original->root(), work.root());
            point.problems.insert(point.problems.end(), problems.begin(), problems.end());
            report.points.push_back(std::move(point));
        }
    }
    return report;
}

// Checks the undisturbed start only, so that a harness whose starts did not lock or unlock as
// intended cannot pass unnoticed. The faulted points play no part here.
void ExpectLockedWhereTheKindSays(StartKind kind, const HarnessReport& report) {
    // Both marks are required, the blocker in place of the module and the restrictions, so a
    // half-made lock does not count as locked.
    auto locked = [](const std::string& state) {
        return state.find("winoldap.mod=blocker") != std::string::npos &&
               state.find("restrictions=") != std::string::npos;
    };
    bool startsLocked = kind == StartKind::AfterLock || kind == StartKind::Relock ||
                        kind == StartKind::AfterLockWithoutSafeguard ||
                        kind == StartKind::AfterLockWithAttributeStore;
    // Not the opposite of startsLocked: a relock is locked before and after, and a first start
    // ends locked although it began unlocked. Only the owner's starts end unlocked.
    bool endsLocked = kind != StartKind::AfterLock &&
                      kind != StartKind::AfterLockWithoutSafeguard &&
                      kind != StartKind::AfterLockWithAttributeStore;
    EXPECT_EQ(locked(report.stateBefore), startsLocked) << report.stateBefore;
    EXPECT_EQ(locked(report.stateAfter), endsLocked) << report.stateAfter;
    // READONLY,HIDE on the list: 3 while locked, lifted to 0 by the unlock.
    EXPECT_EQ(report.listedAttributesAfter & 3, endsLocked ? 3 : 0);
}

// The summary counts every point, while the list below shows only those with problems or damage.
void PrintReport(const std::string& title, const HarnessReport& report) {
    std::size_t whole = 0;
    // The conditional covers the whole test before the addition, so a point adds 1 only when both
    // lists are empty.
    for (const auto& p : report.points) whole += p.problems.empty() && p.damage.empty() ? 1 : 0;
    std::cout << "[" << title << "] " << report.changes << " changes, " << report.points.size()
              << " points tried, " << whole << " came back whole\n";
    for (const auto& p : report.points) {
        if (p.problems.empty() && p.damage.empty()) continue;
        std::cout << "  N=" << p.change << " " << p.faultedEnd << " | " << p.lockState << "|";
        for (const auto& d : p.damage) std::cout << " damage: " << d << ";";
        for (const auto& q : p.problems) std::cout << " " << q << ";";
        std::cout << "\n";
    }
}

}  // namespace reliability
