// The pieces of `deskward status` that more than one view of a machine uses:
// the state of one machine in a word, its holder in words, its login times,
// and the whole state as JSON.  Each needs the machine's session.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "host/lock_state.h"
#include "host/login_log.h"

namespace host {

// "unlocked", "LOCKED" or "PARTLY LOCKED": the headline's word.
std::string StateHeadlineWord(LockState state);

// "\"Casual User\" (slot 1, fully restricted) since 12:28 02/01/27 (2
// January 2027)"; empty when no login is recorded.
std::string HolderText(const LockAnalysis& analysis);

// The log's own time, and the day in words beside it.
std::string WhenText(const LoginEntry& entry);

// Everything `status --json` says of the machine of the current session.
nlohmann::json MachineStatusJson(const LockAnalysis& analysis);

// 0 unlocked, 3 locked, 4 partly locked.
int StatusExitCode(LockState state);

}  // namespace host
