// The options of `deskward start`.
#include "host/start_options.h"

#include <strings.h>

#include <filesystem>

namespace host {

void AddStartOptions(CLI::App& command, StartCommandOptions& options) {
    command.add_option("DIR", options.directory, "The machine's directory")->required();
    auto* keys = command.add_option_function<std::string>(
        "--keys", [&options](const std::string& text) { options.keys = text; },
        "Drive the password dialog with these keys instead of the terminal. Every user of the host "
        "can read a command line in the process list: type a password with --keys-file instead");
    keys->type_name("KEYS");
    auto* keysFile = command.add_option_function<std::string>(
        "--keys-file", [&options](const std::string& path) { options.keysFile = path; },
        "Read the keys from a file (at most 64 KB); - reads them from standard input");
    keysFile->type_name("FILE");
    keys->excludes(keysFile);
    command.add_flag("--json", options.json, "Print the report as JSON");
    auto* window = command.add_flag(
        "--window", options.window,
        "Show the screen in a window on the X display (the default when DISPLAY is set and no keys "
        "are given)");
    auto* terminal = command.add_flag("--terminal", options.terminal,
                                      "Show the dialog in this terminal, even when DISPLAY is set");
    window->excludes(terminal);
    for (auto* screen : {window, terminal}) {
        screen->excludes(keys);
        screen->excludes(keysFile);
    }
    command
        .add_option_function<std::string>(
            "--screenshot",
            [&options](const std::string& path) {
                // The screen is written as a PNG and nothing else: a file
                // name that promises another format would hold what it does
                // not say.  A stream (a FIFO, a terminal, a descriptor such as
                // /dev/stdout) has no format in its name and takes the picture
                // as it is; what cannot take one is refused when it is opened.
                namespace fs = std::filesystem;
                std::error_code ec;
                const fs::file_type type = fs::status(path, ec).type();
                const bool descriptor =
                    path.rfind("/dev/", 0) == 0 || path.rfind("/proc/self/fd/", 0) == 0;
                const bool fileName = !descriptor && (type == fs::file_type::regular ||
                                                      type == fs::file_type::not_found);
                std::string extension = fs::path(path).extension().string();
                if (fileName && strcasecmp(extension.c_str(), ".png") != 0) {
                    throw CLI::ValidationError("--screenshot",
                                               "writes a PNG image: give a file name ending in "
                                               ".png, not '" +
                                                   path + "'");
                }
                options.screenshot = path;
            },
            "Write the screen to this PNG file as it stands when the keys have been typed, or when "
            "the start ends")
        ->type_name("FILE.png");
}

}  // namespace host
