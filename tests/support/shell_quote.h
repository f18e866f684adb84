// A word for the shell: in single quotes, with each single quote in it
// written as '\''. The tests build shell lines for the real tools with it.
#pragma once

#include <string>

namespace testsupport {

inline std::string ShellQuote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace testsupport
