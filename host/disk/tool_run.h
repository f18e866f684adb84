// Running the DOS disk tools (mtools, fsck.fat, mkfs.fat, sfdisk) on the
// command's private files: each with its arguments as they are (no shell),
// its output caught in the work folder, and a settled environment: mtools
// reads no configuration of the user's, makes no long names, and converts DOS
// times with the zone of this process, the same way in and out.
#pragma once

#include <string>
#include <vector>

namespace host::disk {

struct ToolResult {
    int exitCode = -1;  // -1: it could not be run or was killed
    std::string out;
    std::string err;
    // The first line that says what went wrong, for a one-line error.
    std::string firstProblem() const;
};

// Runs `argv` (argv[0] looked up on PATH) with its output kept in files of
// `scratch`, and its standard input from `input`.
ToolResult RunTool(const std::vector<std::string>& argv, const std::string& scratch,
                   const std::string& input = "/dev/null");

// The same, and a CommandError (exit 1) that starts with `failing` and ends
// with the tool's first problem when it does not exit with 0.
ToolResult RunToolOrFail(const std::vector<std::string>& argv, const std::string& scratch,
                         const std::string& failing, const std::string& input = "/dev/null");

// Runs one mtools command whose file arguments are many: `fixed` first, then
// as many of `items` as fit a call, then `tail`, in as few calls as the
// system's limit on arguments allows.  Returns what the calls wrote, in order.
std::string RunBatched(const std::vector<std::string>& fixed, const std::vector<std::string>& items,
                       const std::vector<std::string>& tail, const std::string& scratch,
                       const std::string& failing);

}  // namespace host::disk
