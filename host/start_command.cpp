// deskward start: one start of Windows on a machine, driven by keys or by a
// person at the terminal, and the report of what it did.
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "host/command_error.h"
#include "host/commands.h"
#include "host/machine_access.h"
#include "host/report.h"
#include "host/start.h"
#include "host/start_options.h"
#include "host/start_screen.h"
#include "host/user_file.h"

namespace host {

namespace {

std::string ReadKeysFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError("cannot read the keys file '" + path + "'");
    std::ostringstream text;
    text << in.rdbuf();
    std::string keys = text.str();
    // The line end that an editor puts after the last line is not a key.
    while (!keys.empty() && (keys.back() == '\n' || keys.back() == '\r')) keys.pop_back();
    return keys;
}

std::vector<platform::KeyEvent> ParseKeyText(const std::string& text, const std::string& origin) {
    try {
        return platform::ParseKeys(text);
    } catch (const platform::KeyNotationError& e) {
        throw UsageError("bad key notation in " + origin + " at position " +
                         std::to_string(e.position) + ": " + e.what());
    }
}

}  // namespace

int StartCommand(const StartCommandOptions& options) {
    StartOptions start;
    if (options.keys) {
        start.frontend = Frontend::Keys;
        start.keys = ParseKeyText(*options.keys, "--keys");
    } else if (options.keysFile) {
        start.frontend = Frontend::Keys;
        start.keys = ParseKeyText(ReadKeysFile(*options.keysFile), "the keys file");
    } else if (ShowsWindow(options)) {
        start.frontend = Frontend::Window;
    } else if (isatty(STDIN_FILENO)) {
        // The dialog is drawn on standard output: drawn into a file or a pipe
        // it would be seen by nobody and spoil the report.
        if (!isatty(STDOUT_FILENO)) {
            throw UsageError("standard output is not a terminal, so the dialog cannot be shown; "
                             "give the keys with --keys or --keys-file");
        }
        start.frontend = Frontend::Terminal;
    } else {
        // No person and no keys: the prompt waits for keys that never come.
        start.frontend = Frontend::Keys;
    }

    start.screenshot = options.screenshot;

    // Open the machine once first, so that a machine that cannot be opened is
    // a clear usage error and never half a start.
    { auto probe = OpenMachine(options.directory); }

    // The name of who logged in is read from the user file as the start left
    // it, while the machine is still up.
    StartReport report;
    start.afterStart = [&report](platform::Session&) {
        report.currentUserName = AccountName(CurrentUser);
    };
    try {
        report.outcome = RunStart(options.directory, start);
    } catch (const std::runtime_error& e) {
        throw UsageError("cannot start the machine '" + options.directory + "': " + e.what());
    }
    report.exitCode = ExitCodeFor(report.outcome);

    if (options.json) {
        std::cout << ReportJson(report).dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                  << "\n";
    } else {
        std::cout << ReportText(report);
    }
    if (!report.outcome.screenshotProblem.empty()) {
        std::cerr << "deskward: " << report.outcome.screenshotProblem << "\n";
        return kExitUsage;
    }
    return report.exitCode;
}

}  // namespace host
