// Password input: termios with echo off, or the first line of standard input.
#include "host/password_input.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "host/command_error.h"
#include "host/password_rules.h"

namespace host {

namespace {

// Turns echo off on standard input for its lifetime.
class EchoOff {
  public:
    EchoOff() {
        if (tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios quiet = saved_;
            // ECHONL keeps the line feed of the Enter key visible, so the next prompt starts on
            // its own line although nothing typed is shown.
            quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
            quiet.c_lflag |= ECHONL;
            // TCSAFLUSH discards what was typed before echo went off. If either call fails,
            // active_ stays false and the destructor leaves the terminal alone.
            active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
    }
    // Runs also when ReadLine throws at end of input, so the terminal does not stay silent.
    ~EchoOff() {
        if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    termios saved_{};
    bool active_ = false;
};

std::string ReadLine() {
    std::string line;
    if (!std::getline(std::cin, line)) {
        // An empty line is returned as an empty password; only the end of input is an error.
        if (line.empty()) throw UsageError("no password was given (end of input)");
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

std::string ReadPasswordFromTerminal(const std::string& prompt, const std::string& optionHint) {
    if (!isatty(STDIN_FILENO)) {
        throw UsageError("standard input is not a terminal; give the password with " + optionHint);
    }
    std::string first;
    std::string second;
    {
        // The block ends before the comparison, so echo is back on when an error is reported.
        EchoOff quiet;
        std::cerr << prompt << std::flush;
        first = ReadLine();
        std::cerr << "Type it again: " << std::flush;
        second = ReadLine();
    }
    bool same = first == second;
    Wipe(second);
    if (!same) {
        // Both copies are wiped before the throw; on success the caller holds the remaining one.
        Wipe(first);
        throw UsageError("the two passwords differ; nothing was changed");
    }
    return first;
}

std::string ReadPasswordFromStdin() { return ReadLine(); }

}  // namespace host
