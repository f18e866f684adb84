// Opening a machine and reading and rewriting its files through the platform.
#include "host/machine_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "deskward.h"
#include "dos.h"
#include "host/command_error.h"
#include "host/disk/disk_machine.h"
#include "host/machine_finder.h"
#include "platform/machine/machine.h"

namespace host {

namespace {

LockWait g_wait;
int g_diskPartition = 0;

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

// The session on a machine directory; errors name the machine as `quoted`.
std::unique_ptr<platform::Session> OpenSession(const std::string& machineDirectory,
                                               const std::string& quoted, Access access) {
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

// A disk: held first (the in-use refusal is the lock's), then its drive C
// brought into a working machine that the session opens on.
OpenedMachine OpenDisk(const std::string& disk, Access access) {
    const std::string quoted = "'" + disk + "'";
    const bool change = access == Access::Change;
    // Said before the lock opens it for writing and fails with less to say.
    // An image with no write permission at all is read-only for root too:
    // its owner made it so, and a rename would replace it all the same.
    struct stat st {};
    const bool noWriteBits = ::stat(disk.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                             (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (change && (noWriteBits ||
                   (::access(disk.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS)))) {
        const std::string why = noWriteBits ? "no write permission" : std::strerror(errno);
        throw UsageError(quoted + " is read-only (" + why +
                         "): nothing on it can change; status still shows its lock");
    }
    MachineLock lock = MachineLock::Hold(disk, access, g_wait);
    // The platform keeps attributes as the working machine was given them, in
    // user.DOSATTRIB, whatever a setting of the host would choose for
    // machine directories.
    ::unsetenv("DESKWARD_ATTRIBUTE_STORE");
    auto opened =
        std::make_unique<disk::DiskMachine>(disk, change, g_diskPartition, lock.diskDescriptor());
    try {
        auto session = OpenSession(opened->machineDirectory(), quoted, access);
        // The working machine fills up as the disk would: a change that the
        // FAT has no room for fails there, as on a full disk, and never only
        // at the write-back.
        if (change) session->machine().limitRoom(opened->freeBytes(), opened->clusterBytes());
        return OpenedMachine(std::move(lock), std::move(opened), std::move(session));
    } catch (const CommandError& e) {
        throw CommandError(e.exitCode, opened->named(e.what()));
    }
}

}  // namespace

void SetMachineWait(const LockWait& wait) { g_wait = wait; }
const LockWait& MachineWait() { return g_wait; }
void SetDiskPartition(int number) { g_diskPartition = number; }

OpenedMachine::OpenedMachine(MachineLock lock, std::unique_ptr<disk::DiskMachine> disk,
                             std::unique_ptr<platform::Session> session)
    : lock_(std::move(lock)), disk_(std::move(disk)), session_(std::move(session)) {}
OpenedMachine::OpenedMachine(OpenedMachine&&) noexcept = default;
OpenedMachine& OpenedMachine::operator=(OpenedMachine&&) noexcept = default;
OpenedMachine::~OpenedMachine() {
    session_.reset();
    disk_.reset();
}

void OpenedMachine::finish() {
    session_.reset();
    if (!disk_) return;
    try {
        disk_->commit([this](int fd) { lock_.HoldReplacement(fd); });
    } catch (const CommandError& e) {
        const std::string message = disk_->named(e.what());
        disk_.reset();
        throw CommandError(e.exitCode, message);
    }
    disk_.reset();
}

OpenedMachine OpenMachine(const std::string& machineDirectory, Access access) {
    if (disk::IsDisk(machineDirectory)) return OpenDisk(machineDirectory, access);
    CheckDirectory(machineDirectory);
    if (g_diskPartition != 0) {
        throw UsageError("--partition picks drive C of a disk; '" + machineDirectory +
                         "' is a machine directory");
    }
    MachineLock lock = MachineLock::Hold(machineDirectory, access, g_wait);
    std::unique_ptr<platform::Session> session = OpenHeldMachine(machineDirectory, access, lock);
    return OpenedMachine(std::move(lock), nullptr, std::move(session));
}

std::unique_ptr<platform::Session> OpenHeldMachine(const std::string& machineDirectory,
                                                   Access access, const MachineLock& held) {
    (void)held;  // asked for so that no session opens on a machine nobody holds
    CheckDirectory(machineDirectory);
    return OpenSession(machineDirectory, "'" + machineDirectory + "'", access);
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
    // JoinPath has to fit directory and name into PATH_SIZE; a path that does not fit is an error
    // and is never used cut short.
    if (!JoinPath(path, dir.c_str(), name.c_str())) {
        throw Failure("the path of " + name + " in " + dir + " is too long to use");
    }
    return path;
}

std::optional<unsigned> FileAttributes(const std::string& dosPath) {
    unsigned attributes = 0;
    // Any DOS error gives nothing here, whatever its cause.
    if (_dos_getfileattr(dosPath.c_str(), &attributes) != 0) return std::nullopt;
    return attributes;
}

std::optional<std::string> ReadFileBytes(const std::string& dosPath, std::uint64_t limit) {
    auto& machine = platform::Session::current().machine();
    std::string content;
    platform::DosStatus status = machine.readWholeFile(dosPath, content, limit);
    if (status) return content;
    // A missing file or directory is an ordinary answer; every other error throws, so that callers
    // do not take an unreadable file for an absent one.
    if (status.error == DOSERR_FILE_NOT_FOUND || status.error == DOSERR_PATH_NOT_FOUND) {
        return std::nullopt;
    }
    throw Failure("cannot read " + dosPath + " (DOS error " + std::to_string(status.error) + ")");
}

void ReplaceFileBytes(const std::string& dosPath, const std::string& content,
                      std::uint64_t keepTailFrom) {
    auto& machine = platform::Session::current().machine();
    // Read before anything changes: it decides whether read-only must be lifted, what is put back,
    // and whether the file counts as new.
    std::optional<unsigned> before = FileAttributes(dosPath);
    // The directory bit is DOS's own; only the changeable bits are put back.
    const unsigned changeable = _A_RDONLY | _A_HIDDEN | _A_SYSTEM | _A_ARCH;
    bool lifted = false;
    if (before && (*before & _A_RDONLY)) {
        // With read-only and archive set (0x21), the file gets 0x20 for the replacement and 0x21
        // again afterwards.
        platform::DosStatus lift =
            machine.setAttributes(dosPath, *before & changeable & ~_A_RDONLY);
        if (!lift) {
            throw Failure("cannot make " + dosPath + " writable (DOS error " +
                          std::to_string(lift.error) + ")");
        }
        lifted = true;
    }
    platform::DosStatus status = machine.replaceFile(dosPath, content, keepTailFrom);
    // Must come before the status test, since the throw there would otherwise leave a protected
    // file writable.
    if (lifted) machine.setAttributes(dosPath, *before & changeable);
    if (!status) {
        throw Failure("cannot write " + dosPath + " (DOS error " + std::to_string(status.error) +
                      "); it is unchanged");
    }
    // Reached only after a successful write, for a file that had no attributes to keep.
    if (!before) machine.setAttributes(dosPath, _A_ARCH);
}

}  // namespace host
