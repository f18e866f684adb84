// Spawning the disk tools and catching what they say.
#include "host/disk/tool_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/command_error.h"

extern char** environ;

namespace host::disk {

namespace {

std::string ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The environment the tools run in: ours, with mtools' own settings fixed.
std::vector<std::string> ToolEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("MTOOLS", 0) == 0 || entry.rfind("LC_", 0) == 0 ||
            entry.rfind("LANG=", 0) == 0) {
            continue;
        }
        env.push_back(entry);
    }
    env.push_back("MTOOLSRC=/dev/null");  // no drive letters or quirks of the user's
    env.push_back("MTOOLS_NO_VFAT=1");
    env.push_back("MTOOLS_SKIP_CHECK=0");
    env.push_back("LC_ALL=C");
    return env;
}

// What one call may carry of arguments: well below the kernel's limit, which
// also counts the environment.
constexpr std::size_t kArgumentBytes = 96 * 1024;

}  // namespace

std::string ToolResult::firstProblem() const {
    for (const std::string* text : {&err, &out}) {
        std::istringstream lines(*text);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.find_first_not_of(" \t\r") != std::string::npos) return line;
        }
    }
    return exitCode < 0 ? "it could not be run" : "exit code " + std::to_string(exitCode);
}

ToolResult RunTool(const std::vector<std::string>& argv, const std::string& scratch,
                   const std::string& input) {
    ToolResult result;
    const std::string outFile = scratch + "/tool.out";
    const std::string errFile = scratch + "/tool.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env = ToolEnvironment();
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        result.err = argv[0] + ": " + std::strerror(spawned) +
                     " (scripts/setup.sh installs mtools, dosfstools and fdisk)";
        return result;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadAll(outFile);
    result.err = ReadAll(errFile);
    ::unlink(outFile.c_str());
    ::unlink(errFile.c_str());
    return result;
}

ToolResult RunToolOrFail(const std::vector<std::string>& argv, const std::string& scratch,
                         const std::string& failing, const std::string& input) {
    ToolResult result = RunTool(argv, scratch, input);
    if (result.exitCode != 0) throw Failure(failing + ": " + result.firstProblem());
    return result;
}

std::string RunBatched(const std::vector<std::string>& fixed, const std::vector<std::string>& items,
                       const std::vector<std::string>& tail, const std::string& scratch,
                       const std::string& failing) {
    std::string out;
    std::size_t next = 0;
    while (next < items.size()) {
        std::vector<std::string> argv = fixed;
        std::size_t bytes = 0;
        while (next < items.size() && (bytes == 0 || bytes + items[next].size() < kArgumentBytes)) {
            bytes += items[next].size() + 1;
            argv.push_back(items[next++]);
        }
        argv.insert(argv.end(), tail.begin(), tail.end());
        out += RunToolOrFail(argv, scratch, failing).out;
    }
    return out;
}

}  // namespace host::disk
