// deskward start: one start of Windows on a machine, driven by keys or by a
// person at the terminal, and the report of what it did.
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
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
#include "host/text_layout.h"
#include "host/user_file.h"
#include "platform/frontends/terminal_frontend.h"

namespace host {

namespace {

// Keys for a start are a few KB at most; a longer file (or a stream without
// end, such as /dev/zero) is refused before it fills the memory.
constexpr std::size_t kKeysFileLimit = 64 * 1024;

// Reads at most the limit and one byte more from the stream.
std::string ReadBounded(std::istream& in, const std::string& name) {
    std::string keys;
    char chunk[4096];
    while (keys.size() <= kKeysFileLimit && in.read(chunk, sizeof(chunk)).gcount() > 0) {
        keys.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    if (keys.size() > kKeysFileLimit) {
        throw UsageError(name + " holds more than 64 KB; the keys of a start are far fewer");
    }
    if (in.bad()) throw UsageError("cannot read " + name);
    return keys;
}

std::string ReadKeysFile(const std::string& path) {
    std::string keys;
    if (path == "-") {
        keys = ReadBounded(std::cin, "the keys on standard input");
    } else {
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            throw UsageError("the keys file '" + path + "' is a directory");
        }
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw UsageError("cannot read the keys file '" + path + "': " + std::strerror(errno));
        keys = ReadBounded(in, "the keys file '" + path + "'");
    }
    // The line end that an editor puts after the last line is not a key.
    while (!keys.empty() && (keys.back() == '\n' || keys.back() == '\r')) keys.pop_back();
    return keys;
}

const DIALOGTEMPLATE* PasswordDialogTemplate() {
    for (const RESOURCEENTRY* r = DeskwardResources; r->type != nullptr; ++r) {
        if (r->type == RT_DIALOG && strcasecmp(r->name, "PASSWORD") == 0) {
            return static_cast<const DIALOGTEMPLATE*>(r->data);
        }
    }
    return nullptr;
}

std::vector<platform::KeyEvent> ParseKeyText(const std::string& text, const std::string& origin) {
    try {
        return platform::ParseKeys(text);
    } catch (const platform::KeyNotationError& e) {
        // The notation's own message names the position.
        throw UsageError("bad key notation in " + origin + ": " + e.what());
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
        // A person at the terminal: the dialog is drawn there (on /dev/tty),
        // wherever the report goes.  A terminal that cannot draw it is refused
        // before the start, not half-way through it.
        if (const DIALOGTEMPLATE* dialog = PasswordDialogTemplate()) {
            std::string problem = platform::TerminalProblem(*dialog);
            if (!problem.empty()) {
                throw UsageError(problem + "; give the keys with --keys-file instead");
            }
        }
        start.frontend = Frontend::Terminal;
    } else {
        // No person and no keys: the machine is switched off at the prompt at
        // once (exit code 5).
        start.frontend = Frontend::Keys;
    }

    start.screenshot = options.screenshot;

    // The machine is opened once, to run Windows: one that cannot be opened
    // (or has no Windows directory) is a clear usage error and never half a
    // start.
    // It is held from here until the report is out, so no other command reads
    // or changes it half-way through the start.
    OpenedMachine machine = OpenMachine(options.directory, Access::Change);

    // Who logged in, what the lock made of the machine and what Program Manager
    // will start are read while the start's machine is still up.
    StartReport report;
    start.afterStart = [&report](platform::Session&) { CollectAfterStart(report); };
    try {
        report.outcome = RunStart(*machine, start);
    } catch (const std::runtime_error& e) {
        throw UsageError("cannot start the machine '" + options.directory + "': " + e.what());
    }
    // On a disk, what the start left goes onto it before anything is
    // reported: a start whose changes cannot be written is no start at all.
    machine.finish();
    report.exitCode = ExitCodeFor(report.outcome);
    // Program Manager starts the StartUp group only on a desktop that was
    // handed over: a login that went back to the owner's dialog, or a start
    // that ended there, leaves it nothing to start.
    if (report.outcome.result != 1) report.leftToProgramManager.clear();

    if (options.json) {
        std::cout << ReportJson(report).dump(2, ' ', false,
                                             nlohmann::json::error_handler_t::replace)
                  << "\n";
    } else {
        std::cout << FitColumns(ReportText(report));
    }
    if (!report.outcome.screenshotProblem.empty()) {
        std::cerr << "deskward: " << report.outcome.screenshotProblem << "\n";
        return kExitUsage;
    }
    return report.exitCode;
}

}  // namespace host
