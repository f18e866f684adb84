// Reading a password from a person: from the terminal without echo, or from
// standard input when the caller asked for that explicitly.  Never from the
// command line, where other users of the host could read it.
#pragma once

#include <string>

namespace host {

// Prompts on standard error and reads one line from the terminal on standard
// input with echo off; asks twice and refuses two different answers.  A
// CommandError (exit 2) when standard input is not a terminal.
std::string ReadPasswordFromTerminal(const std::string& prompt, const std::string& optionHint);

// Reads the first line of standard input (without its line end).
std::string ReadPasswordFromStdin();

}  // namespace host
