// The report of one start: what the host program prints after LibMain has
// returned, or after Windows ended or the machine was switched off.  It names
// the account that logged in by slot and name and never holds a password.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "host/start.h"

namespace host {

struct StartReport {
    StartOutcome outcome;
    std::optional<std::string> currentUserName;  // from the user file, when the slot holds an account
    int exitCode = 0;
};

// The report as a person reads it.
std::string ReportText(const StartReport& report);
// The report as JSON: result, dialog, currentUser, currentUserName, launched,
// windows, debugOutput, criticalErrorPrompts, shellStarted, poweredOff,
// powerOffReason, exitCode.
nlohmann::json ReportJson(const StartReport& report);

// "running", "exited" or "restart".
const char* WindowsStateName(WindowsState state);

}  // namespace host
