// Opening a machine and reading and rewriting its files through the platform.
#include "host/machine_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "deskward.h"
#include "dos.h"
#include "host/command_error.h"
#include "host/machine_finder.h"
#include "platform/machine/machine.h"

namespace host {

namespace {

LockWait g_wait;

// A path that is no directory is refused before anything is held.  One that
// this user may not reach or read is no missing machine nor a folder without
// one: the command cannot do its work there, and says why.
void CheckDirectory(const std::string& machineDirectory) {
    std::error_code ec;
    const std::string quoted = "'" + machineDirectory + "'";
    bool there = std::filesystem::exists(machineDirectory, ec);
    if (ec) throw Failure("cannot reach the machine " + quoted + ": " + ec.message());
    if (!there) throw UsageError("no machine at " + quoted + ": no such directory");
    if (!std::filesystem::is_directory(machineDirectory, ec)) {
        throw UsageError("no machine at " + quoted + ": not a directory");
    }
    if (faccessat(AT_FDCWD, machineDirectory.c_str(), R_OK | X_OK, AT_EACCESS) != 0) {
        throw Failure("cannot read the machine " + quoted + ": " + std::strerror(errno));
    }
    std::string why = WhyNoMachine(machineDirectory);
    if (!why.empty()) throw UsageError(quoted + " is not a machine: " + why);
}

}  // namespace

void SetMachineWait(const LockWait& wait) { g_wait = wait; }
const LockWait& MachineWait() { return g_wait; }

OpenedMachine OpenMachine(const std::string& machineDirectory, Access access) {
    CheckDirectory(machineDirectory);
    MachineLock lock = MachineLock::Hold(machineDirectory, access, g_wait);
    std::unique_ptr<platform::Session> session = OpenHeldMachine(machineDirectory, access, lock);
    return OpenedMachine{std::move(lock), std::move(session)};
}

std::unique_ptr<platform::Session> OpenHeldMachine(const std::string& machineDirectory,
                                                   Access access, const MachineLock& held) {
    (void)held;  // asked for so that no session opens on a machine nobody holds
    CheckDirectory(machineDirectory);
    const std::string quoted = "'" + machineDirectory + "'";
    std::unique_ptr<platform::Session> session;
    try {
        session = std::make_unique<platform::Session>(
            machineDirectory,
            access == Access::Look ? platform::OpenMode::LookOnly : platform::OpenMode::Run);
    } catch (const std::exception& e) {
        throw UsageError("cannot open the machine " + quoted + ": " + e.what());
    }
    // A folder without its Windows directory is no machine at all: looking at it
    // would report an unlocked Windows that is not there, and a start would log
    // somebody in to nothing.
    const std::string windows = session->machine().settings().windowsDirectory;
    unsigned attributes = 0;
    if (!session->machine().getAttributes(windows, attributes) || !(attributes & _A_SUBDIR)) {
        session.reset();
        throw UsageError(quoted + " is not a machine: it has no Windows directory " + windows);
    }
    return session;
}

std::string ProgramDirectory() {
    char dir[PATH_SIZE];
    if (!GetProgramDir(dir)) {
        throw Failure("the program directory of this machine is too long to use");
    }
    return dir;
}

std::string ProgramFile(const std::string& name) {
    char path[PATH_SIZE];
    std::string dir = ProgramDirectory();
    if (!JoinPath(path, dir.c_str(), name.c_str())) {
        throw Failure("the path of " + name + " in " + dir + " is too long to use");
    }
    return path;
}

std::optional<unsigned> FileAttributes(const std::string& dosPath) {
    unsigned attributes = 0;
    if (_dos_getfileattr(dosPath.c_str(), &attributes) != 0) return std::nullopt;
    return attributes;
}

std::optional<std::string> ReadFileBytes(const std::string& dosPath, std::uint64_t limit) {
    auto& machine = platform::Session::current().machine();
    std::string content;
    platform::DosStatus status = machine.readWholeFile(dosPath, content, limit);
    if (status) return content;
    if (status.error == DOSERR_FILE_NOT_FOUND || status.error == DOSERR_PATH_NOT_FOUND) {
        return std::nullopt;
    }
    throw Failure("cannot read " + dosPath + " (DOS error " + std::to_string(status.error) + ")");
}

void ReplaceFileBytes(const std::string& dosPath, const std::string& content,
                      std::uint64_t keepTailFrom) {
    auto& machine = platform::Session::current().machine();
    std::optional<unsigned> before = FileAttributes(dosPath);
    // The directory bit is DOS's own; only the changeable bits are put back.
    const unsigned changeable = _A_RDONLY | _A_HIDDEN | _A_SYSTEM | _A_ARCH;
    bool lifted = false;
    if (before && (*before & _A_RDONLY)) {
        platform::DosStatus lift =
            machine.setAttributes(dosPath, *before & changeable & ~_A_RDONLY);
        if (!lift) {
            throw Failure("cannot make " + dosPath + " writable (DOS error " +
                          std::to_string(lift.error) + ")");
        }
        lifted = true;
    }
    platform::DosStatus status = machine.replaceFile(dosPath, content, keepTailFrom);
    if (lifted) machine.setAttributes(dosPath, *before & changeable);
    if (!status) {
        throw Failure("cannot write " + dosPath + " (DOS error " + std::to_string(status.error) +
                      "); it is unchanged");
    }
    if (!before) machine.setAttributes(dosPath, _A_ARCH);
}

}  // namespace host
