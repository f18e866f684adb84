// The options of `deskward start`, kept in one place: each is one field of
// StartCommandOptions and one entry in AddStartOptions, so a new way to meet
// the dialog or a new kind of report is added there and nowhere else.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

namespace host {

struct StartCommandOptions {
    std::string directory;
    std::optional<std::string> keys;      // --keys
    std::optional<std::string> keysFile;  // --keys-file ("-": standard input)
    bool json = false;                    // --json
    // How the dialog is shown when no keys are given (start_screen.h).
    bool window = false;                    // --window
    bool terminal = false;                  // --terminal
    std::optional<std::string> screenshot;  // --screenshot FILE.png
};

// Declares the options of the start command on `command`; the values land in
// `options` as they are parsed.
void AddStartOptions(CLI::App& command, StartCommandOptions& options);

}  // namespace host
