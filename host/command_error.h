// How a command of the host program fails: a one-line message for standard
// error and the exit code that goes with it.
#pragma once

#include <stdexcept>
#include <string>

namespace host {

// Exit codes shared by every command (start has more, see start.h).
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the command was right but its work failed
constexpr int kExitUsage = 2;   // bad usage, refused input, or a machine that cannot be opened

// `status --check`: the state by exit code (0 is unlocked).
constexpr int kExitStatusLocked = 3;
constexpr int kExitStatusPartlyLocked = 4;

struct CommandError : std::runtime_error {
    CommandError(int exitCode, const std::string& message)
        : std::runtime_error(message), exitCode(exitCode) {}
    int exitCode;
};

inline CommandError UsageError(const std::string& message) {
    return CommandError(kExitUsage, message);
}
inline CommandError Failure(const std::string& message) {
    return CommandError(kExitFailed, message);
}

// A machine that another command holds (exit code 2): told apart by its type,
// so that a listing never takes some other refusal for a busy machine.
struct MachineBusy : CommandError {
    explicit MachineBusy(const std::string& message) : CommandError(kExitUsage, message) {}
};

}  // namespace host
