// Whole starts with a fault planned on the machine, and the owner's start after it.
#include "tests/reliability/start_driver.h"

#include <cstdlib>
#include <set>

#include "platform/core/session.h"
#include "platform/frontends/frontend.h"
#include "platform/kernel/memory.h"
#include "tests/reliability/full_machine.h"
#include "tests/support/fixed_clock.h"

namespace reliability {

namespace {

// Lives in the session's module state, which is destroyed before the machine,
// so it can read the machine's counters when the start is over.
struct ChangeProbe {
    platform::Machine* machine = nullptr;
    std::uint64_t startedAt = 0;
    std::uint64_t* result = nullptr;
    // Both pointers are null until beforeLoad fills them, and until then nothing is written.
    // Subtracting leaves out changes counted before the start: a counter at 12 before and 40 at
    // the end gives 28.
    ~ChangeProbe() {
        if (machine != nullptr && result != nullptr)
            *result = machine->counters().changes - startedAt;
    }
};

}  // namespace

FaultedStart RunStartWith(const std::filesystem::path& machine, const std::string& keys,
                          const platform::FaultPlan& plan, host::Frontend frontend) {
    return RunStartWithKeys(machine, platform::ParseKeys(keys), plan, frontend);
}

FaultedStart RunStartWithKeys(const std::filesystem::path& machine,
                              std::vector<platform::KeyEvent> keys, const platform::FaultPlan& plan,
                              host::Frontend frontend,
                              const std::function<void()>& alsoBeforeLoad) {
    // Filled from three places: changes by the probe's destructor, the allocation figures by
    // afterStart, outcome by the return value. The probe and the lambdas refer to this object, so
    // it must outlive the session.
    FaultedStart start;
    std::size_t allocationsBefore = 0;
    host::StartOptions options;
    options.frontend = frontend;
    options.keys = std::move(keys);
    options.clock = testsupport::FixedClock();
    options.beforeLoad = [&](platform::Session& session) {
        ChangeProbe& probe = session.state<ChangeProbe>();
        probe.machine = &session.machine();
        probe.startedAt = session.machine().counters().changes;
        probe.result = &start.changes;
        session.machine().setFault(plan);
        // Taken after the probe and the fault are set up, so their allocations are left out, but
        // before alsoBeforeLoad, whose allocations are counted.
        allocationsBefore = platform::GlobalAllocations();
        if (alsoBeforeLoad) alsoBeforeLoad();
    };
    options.afterStart = [&](platform::Session&) {
        start.allocations = platform::GlobalAllocations() - allocationsBefore;
        start.freedNotWiped = platform::FreedBlocksNotWiped();
    };
    start.outcome = host::RunStart(machine.string(), options);
    return start;
}

host::StartOutcome OwnerStart(const std::filesystem::path& machine,
                              std::vector<std::string>& problems) {
    host::StartOutcome outcome;
    // Tries again only after a restart with no dialog result; any other end is judged at once. Two
    // restarts and then a login pass, while a third restart in a row leaves the loop with dialog
    // empty and is reported as a problem.
    for (int attempt = 0; attempt < 3; ++attempt) {
        outcome = RunStartWith(machine, std::string(kOwnerPassword) + "~").outcome;
        if (!(outcome.windows == host::WindowsState::Restart && !outcome.dialog)) break;
    }
    if (outcome.poweredOff) {
        problems.push_back("the owner could not log in (" + outcome.powerOffReason + ")");
    } else if (outcome.dialog != IDC_CONTINUE || outcome.currentUser != kOwnerSlot ||
               outcome.result != 1) {
        problems.push_back("the owner's start did not end with the owner logged in");
    }
    return outcome;
}

platform::FaultPlan PowerCutAt(std::uint64_t change) {
    return {platform::FaultPlan::Kind::PowerCut, change, 0};
}
platform::FaultPlan DiskFullFrom(std::uint64_t change) {
    return {platform::FaultPlan::Kind::DiskFull, change, 0x27};
}
platform::FaultPlan FailingDiskFrom(std::uint64_t change) {
    return {platform::FaultPlan::Kind::FailFromOn, change, 0x1F};
}
// Carries the same values as FailingDiskFrom; only the kind differs.
platform::FaultPlan GeneralFailureAt(std::uint64_t change) {
    return {platform::FaultPlan::Kind::FailOne, change, 0x1F};
}

// Unset, empty or starting with 0 means no, so 01 is a no as well; other text, even "no", means
// yes.
bool FullFaultRun() {
    const char* full = std::getenv("DESKWARD_FULL_FAULTS");
    return full != nullptr && *full != '\0' && *full != '0';
}

std::vector<std::uint64_t> ChangesToTry(std::uint64_t count) {
    std::set<std::uint64_t> points;
    if (FullFaultRun()) {
        for (std::uint64_t n = 1; n <= count; ++n) points.insert(n);
    } else {
        const std::uint64_t edge = 4, step = 7;
        // The test for the last four is a sum because count - edge would wrap round for counts
        // below 4. With 20 changes this picks 1 to 4, 7, 14 and 17 to 20; with 8 or fewer it picks
        // every one.
        for (std::uint64_t n = 1; n <= count; ++n) {
            if (n <= edge || n + edge > count || n % step == 0) points.insert(n);
        }
    }
    return {points.begin(), points.end()};
}

}  // namespace reliability
