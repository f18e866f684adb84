// The report of one start: what the host program prints after LibMain has
// returned, or after Windows ended or the machine was switched off.  It names
// the account that logged in by slot and name, never a password; it lists
// every program the start launched and those Program Manager is left to start;
// and for a restricted login it says which piece of the lock, if any, could
// not be applied.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/lock_state.h"
#include "host/start.h"

namespace host {

// A program of the StartUp group that Program Manager starts when it comes up.
struct ProgramManagerStart {
    std::string group;
    std::string item;
    std::string commandLine;
};

struct StartReport {
    StartOutcome outcome;
    std::optional<int> account;                  // the slot that logged in or chose Exit Windows
    std::optional<std::string> currentUserName;  // its name in the user file
    // The machine as the start left it: after a login, against the account
    // that logged in; otherwise against the last login before it.
    std::optional<LockAnalysis> lock;
    bool loggedIn = false;  // the dialog ended with Continue
    std::vector<ProgramManagerStart> leftToProgramManager;
    int exitCode = 0;
};

// Fills what the report reads from the machine as the start left it (needs
// the start's session, before Windows goes away).
void CollectAfterStart(StartReport& report);

// The report as a person reads it.
std::string ReportText(const StartReport& report);
// The report as JSON: result, dialog, dialogButton, currentUser,
// currentUserName, launched, leftToProgramManager, lock, windows, debugOutput,
// criticalErrorPrompts, shellStarted, poweredOff, powerOffReason, exitCode.
nlohmann::json ReportJson(const StartReport& report);

// "running", "exited" or "restart".
const char* WindowsStateName(WindowsState state);

}  // namespace host
