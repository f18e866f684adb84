// The help texts of the host program, laid out as command-line tools on
// Debian lay theirs out (and as help2man reads them): the description, the
// usage line with the command's whole path, the arguments and options with
// their value names, the subcommands, and the command's own notes, every line
// within 80 columns.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

namespace host {

// The formatter that every command of the program uses.
std::shared_ptr<CLI::FormatterBase> HelpFormatter();

// "deskward users DIR add NAME [OPTIONS]": the command's path with the
// arguments that come before each subcommand.
std::string UsageLine(const CLI::App& command);

// "deskward users add": the command's path alone.
std::string CommandPath(const CLI::App& command);

}  // namespace host
