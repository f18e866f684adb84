// Running the disk tools and deskward in one pinned environment.
#include "tests/disk/disk_tools.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/shell_quote.h"

namespace disktest {

namespace {

// Every mtools call reads and writes DOS times in the zone of TZ: one zone for
// all of them, or a file copied in and read back moves by the zone's offset.
const char* kToolEnvironment = "export TZ=UTC MTOOLS_SKIP_CHECK=1 LC_ALL=C; ";

// The minute every deskward run of these tests starts in.
const char* kFixedClock = "@2026-12-24 05:18:00";

std::filesystem::path FakeTimeLibrary() {
    for (const char* dir :
         {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"}) {
        std::filesystem::path candidate = std::filesystem::path(dir) / "faketime/libfaketime.so.1";
        if (std::filesystem::exists(candidate)) return candidate;
    }
    return {};
}

// Where deskward keeps the journals of block devices in these tests: a folder
// of this test program's own (removed when it ends), never the state folder of
// the user who runs the tests.
const std::filesystem::path& StateFolder() {
    static const TempDir state;
    return state.path();
}

}  // namespace

const std::filesystem::path& DeskwardTemporaryFolder() {
    static const TempDir temporary;
    return temporary.path();
}

bool WorkFoldersGone(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::error_code ec;
        if (std::filesystem::is_empty(DeskwardTemporaryFolder(), ec)) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string Quote(const std::string& word) { return testsupport::ShellQuote(word); }

std::string Quote(const std::filesystem::path& path) { return Quote(path.string()); }

ToolResult Shell(const std::string& commandLine, const std::string& input) {
    TempDir streams;
    WriteBytes(streams / "in", input);
    // The shell's own standard error takes only its "Killed" line for a command
    // that a test kills on purpose; everything the command says goes to its files.
    std::string command = kToolEnvironment + std::string("exec 2>/dev/null; ( ") + commandLine +
                          " ) < " + Quote(streams / "in") + " > " + Quote(streams / "out") +
                          " 2> " + Quote(streams / "err");
    int status = std::system(command.c_str());
    ToolResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadBytes(streams / "out");
    result.err = ReadBytes(streams / "err");
    return result;
}

std::string MustShell(const std::string& commandLine) {
    ToolResult r = Shell(commandLine);
    if (r.exitCode != 0) {
        ADD_FAILURE() << "failed (" << r.exitCode << "): " << commandLine << "\n" << r.err;
        throw std::runtime_error("a disk tool failed: " + commandLine);
    }
    return r.out;
}

std::vector<std::string> PinnedEnvironment() {
    std::vector<std::string> env = {"TZ=UTC", "MTOOLS_SKIP_CHECK=1", "LC_ALL=C",
                                    "XDG_STATE_HOME=" + StateFolder().string(),
                                    "TMPDIR=" + DeskwardTemporaryFolder().string()};
    std::filesystem::path faketime = FakeTimeLibrary();
    if (faketime.empty()) {
        ADD_FAILURE() << "libfaketime is missing: install faketime (scripts/setup.sh)";
        return env;
    }
    env.push_back("LD_PRELOAD=" + faketime.string());
    env.push_back(std::string("FAKETIME=") + kFixedClock);
    // Only the clock is set: the times of files (stat) stay the file system's own.
    env.push_back("NO_FAKE_STAT=1");
    // A sanitized build wants its runtime first; the preloaded clock comes first.
    std::string asan = "verify_asan_link_order=0";
    if (const char* old = std::getenv("ASAN_OPTIONS")) asan = std::string(old) + ":" + asan;
    env.push_back("ASAN_OPTIONS=" + asan);
    return env;
}

std::vector<std::string> DeskwardArgv(const std::vector<std::string>& args) {
    // With no DISPLAY a start never opens a window when the tests run on a desktop.
    std::vector<std::string> argv = {"env", "-u", "DISPLAY"};
    for (const std::string& e : PinnedEnvironment()) argv.push_back(e);
    argv.push_back(DESKWARD_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

std::vector<std::string> DeskwardArgvUnderTrace(const std::vector<std::string>& args) {
    std::vector<std::string> argv = DeskwardArgv(args);
    for (std::string& word : argv)
        if (word.rfind("ASAN_OPTIONS=", 0) == 0) word += ":detect_leaks=0";
    return argv;
}

ToolResult Deskward(const std::vector<std::string>& args, const std::string& input) {
    std::string command;
    for (const std::string& word : DeskwardArgv(args)) command += Quote(word) + " ";
    return Shell(command, input);
}

int DeskwardKilledAfter(const std::vector<std::string>& args, const std::string& input,
                        long delayMicroseconds) {
    TempDir scratch;
    WriteBytes(scratch / "in", input);
    std::vector<std::string> argv = DeskwardArgv(args);
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::string in = (scratch / "in").string();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        setpgid(0, 0);
        int fd = open(in.c_str(), O_RDONLY);
        int null = open("/dev/null", O_WRONLY);
        if (fd < 0 || null < 0) _exit(127);
        dup2(fd, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp(cargv[0], cargv.data());
        _exit(127);
    }
    setpgid(pid, pid);  // both sides set it, so the kill below cannot miss the group
    int status = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::microseconds(delayMicroseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool DeskwardInitMakesImages() {
    static const bool makes = [] {
        ToolResult help = Shell(Quote(std::string(DESKWARD_BINARY)) + " init --help");
        return help.out.find("--image") != std::string::npos;
    }();
    return makes;
}

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "deskward-disk-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace disktest
