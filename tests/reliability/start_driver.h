// Runs whole starts for the reliability tests: one start with a fault planned
// on its machine, and the owner's start that must give everything back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/start.h"
#include "platform/machine/machine.h"

namespace reliability {

struct FaultedStart {
    host::StartOutcome outcome;
    std::uint64_t changes = 0;      // file-system changes the start made (or tried) until it ended
    std::size_t allocations = 0;    // global allocations the start asked for, failed ones included
    std::size_t freedNotWiped = 0;  // blocks freed with what was kept in them (should be none)
};

// One start with the keys (SendKeys notation) and the fault plan.
FaultedStart RunStartWith(const std::filesystem::path& machine, const std::string& keys,
                          const platform::FaultPlan& plan = {},
                          host::Frontend frontend = host::Frontend::Keys);
// The same with key presses given one by one (control characters among them).
// `alsoBeforeLoad` injects other faults (a dialog or an allocation that fails).
FaultedStart RunStartWithKeys(const std::filesystem::path& machine,
                              std::vector<platform::KeyEvent> keys,
                              const platform::FaultPlan& plan = {},
                              host::Frontend frontend = host::Frontend::Keys,
                              const std::function<void()>& alsoBeforeLoad = {});

// The owner's start after a fault: the owner types the password and presses
// Enter.  A start that Windows restarts before the dialog (WIN.INI found
// damaged and restored) is not one the owner logged into, so it is followed by
// another, up to three in all.  What went wrong is added to `problems`.
host::StartOutcome OwnerStart(const std::filesystem::path& machine,
                              std::vector<std::string>& problems);

// The fault plans the I/O-fault harness tries at a change.  A full disk
// refuses only what needs space from the change on; a failing disk refuses
// every change from then on, deletes and renames included.
platform::FaultPlan PowerCutAt(std::uint64_t change);
platform::FaultPlan DiskFullFrom(std::uint64_t change);
platform::FaultPlan FailingDiskFrom(std::uint64_t change);
platform::FaultPlan GeneralFailureAt(std::uint64_t change);

// The changes to try out of 1..count: all of them when DESKWARD_FULL_FAULTS is
// set, otherwise the first and last few and every k-th in between.
std::vector<std::uint64_t> ChangesToTry(std::uint64_t count);
bool FullFaultRun();

}  // namespace reliability
