// The login log ORVWARD.LOG as the host program reads it: the last entries,
// each an account's name, the time and the date, with the time also in ISO
// 8601 for scripts.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

struct LoginEntry {
    std::string name;                // as the log holds it, without the padding
    std::string when;                // the log's own text: "HH:MM DD/MM/YY" (and a stamp, if any)
    std::optional<std::string> iso;  // "YYYY-MM-DDTHH:MM" (local time), when `when` reads as one
};

// Only the end of a log is read: it only grows, and its last entries are the
// ones that tell who logged in last.
constexpr long kLogTailBytes = 64 * 1024;

// The entries of the machine's login log that lie in its last kLogTailBytes,
// oldest first (needs a session; empty when there is no log).
std::vector<LoginEntry> ReadLoginLog();

// "14:03 24/12/23" -> "2023-12-24T14:03"; two-digit years from 80 on are
// 19xx (DOS dates begin in 1980), the others 20xx.
std::optional<std::string> LogTimeToIso(const std::string& when);

}  // namespace host
