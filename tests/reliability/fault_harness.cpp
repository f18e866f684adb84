// The fault harness: every change of a start in turn, a fault there, the
// owner's start, the checks; and the rules for the losses the design makes.
#include "tests/reliability/fault_harness.h"

#include <algorithm>
#include <iostream>

#include "tests/reliability/full_machine.h"
#include "tests/reliability/start_driver.h"

namespace reliability {

namespace {

int Count(const std::string& text, const std::string& word) {
    int n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// Where in the start-up sequence the start stopped, from the library's traces.
std::string PhaseOf(const host::StartOutcome& outcome) {
    int unlocks = Count(outcome.debugOutput, "Unlocking....");
    int locks = Count(outcome.debugOutput, ": Locking");
    if (locks > 0) return "lock pass";
    if (unlocks >= 2) return "full unlock pass";
    if (outcome.dialog) return "after the dialog";
    if (unlocks == 1) return "first unlock pass / file protection / bubble help";
    return "user file";
}

std::string EndOf(const host::StartOutcome& outcome) {
    if (outcome.poweredOff) return "off in " + PhaseOf(outcome);
    if (outcome.windows == host::WindowsState::Restart) return "restart";
    if (outcome.windows == host::WindowsState::Exited) return "exited";
    return "result " + (outcome.result ? std::to_string(*outcome.result) : std::string("none")) +
           " (" + PhaseOf(outcome) + ")";
}

bool Mentions(const std::vector<std::string>& lines, const std::string& word) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(word) != std::string::npos; });
}

bool OnlyAbout(const std::vector<std::string>& lines, const std::vector<std::string>& words) {
    return std::all_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return std::any_of(words.begin(), words.end(),
                           [&](const std::string& w) { return line.find(w) != std::string::npos; });
    });
}

}  // namespace

const char* KindName(StartKind kind) {
    switch (kind) {
        case StartKind::Lock: return "lock start";
        case StartKind::AfterLock: return "start after a lock";
        case StartKind::Relock: return "relock start";
        case StartKind::FirstStart: return "first start";
    }
    return "?";
}

KindMachines MakeKindMachines(StartKind kind) {
    KindMachines m;
    m.original = std::make_unique<testsupport::MachineDir>();
    LayFullMachine(*m.original,
                   kind == StartKind::FirstStart ? UserFileKind::FirstStart : UserFileKind::Written);
    // The debugging version of Windows, so the library's traces show how far a start got.
    m.original->writeMachineIni("[Windows]\r\nDebug=1\r\n");
    m.start = std::make_unique<testsupport::MachineDir>();
    CopyMachine(m.original->root(), m.start->root());
    switch (kind) {
        case StartKind::Lock: m.keys = std::string(kPupilPassword) + "~"; break;
        case StartKind::AfterLock: m.keys = std::string(kOwnerPassword) + "~"; break;
        case StartKind::Relock: m.keys = std::string(kGuestPassword) + "~"; break;
        case StartKind::FirstStart: m.keys = "~"; break;  // the casual user's empty password
    }
    if (kind == StartKind::AfterLock || kind == StartKind::Relock) {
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
    }
    for (std::uint64_t n : ChangesToTry(report.changes)) {
        PointResult point;
        point.change = n;
        testsupport::MachineDir work;
        CopyMachine(m.start->root(), work.root());
        FaultedStart faulted = RunStartWith(work.root(), m.keys, planAt(n));
        point.faultMet = faultEndsStart ? faulted.outcome.poweredOff : faulted.changes >= n;
        point.faultedEnd = EndOf(faulted.outcome);
        point.lockState = DescribeLockState(m.original->root(), work.root());
        point.damage = DamageAfterFault(m.original->root(), work.root());
        OwnerStart(work.root(), point.problems);
        auto problems = RecoveryProblems(m.original->root(), work.root());
        point.problems.insert(point.problems.end(), problems.begin(), problems.end());
        if (!point.problems.empty() || !point.damage.empty()) point.knownLoss = ClassifyLoss(point);
        report.points.push_back(std::move(point));
    }
    return report;
}

std::string ClassifyLoss(const PointResult& /*point*/) {
    (void)Mentions;
    (void)OnlyAbout;
    return "";
}

void PrintReport(const std::string& title, const HarnessReport& report) {
    std::size_t whole = 0;
    for (const auto& p : report.points) whole += p.problems.empty() && p.damage.empty() ? 1 : 0;
    std::cout << "[" << title << "] " << report.changes << " changes, " << report.points.size()
              << " points tried, " << whole << " came back whole\n";
    for (const auto& p : report.points) {
        if (p.problems.empty() && p.damage.empty()) continue;
        std::cout << "  N=" << p.change << " " << p.faultedEnd << " | " << p.lockState << "|";
        for (const auto& d : p.damage) std::cout << " damage: " << d << ";";
        for (const auto& q : p.problems) std::cout << " " << q << ";";
        if (!p.knownLoss.empty()) std::cout << " [known: " << p.knownLoss << "]";
        std::cout << "\n";
    }
}

}  // namespace reliability
