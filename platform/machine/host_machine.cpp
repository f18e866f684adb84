// The machine coming up on its directory: the drive folders opened once, the
// settings that name DOS paths put in their full form, leftovers swept; the
// start of each DOS call of its session; and the DOS error of a host error.
#include "platform/machine/host_machine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "dos.h"
#include "platform/machine/drive_folder.h"

namespace platform {

namespace {

int OpenMachineDirectory(const std::filesystem::path& directory) {
    int fd = OpenHostDirectory(directory.c_str());
    if (fd < 0) {
        throw std::runtime_error("machine directory " + directory.string() +
                                 " cannot be opened: " + std::strerror(errno));
    }
    return fd;
}

// A drive folder as a key: relative to the machine directory, '/' between
// components, "." and ".." folded ("./disks/./c/" -> "disks/c").
// The file-mode mask of this process, from /proc (reading it with umask()
// would change it for a moment); kUnknown where /proc does not tell.
mode_t CurrentUmask(mode_t unknown) {
    Fd fd(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    if (!fd) return unknown;
    char text[4096];
    CountHostCalls(2);
    const ssize_t n = ::read(fd.get(), text, sizeof(text) - 1);
    if (n <= 0) return unknown;
    text[n] = '\0';
    const char* line = std::strstr(text, "\nUmask:");
    if (line == nullptr) return unknown;
    return static_cast<mode_t>(std::strtoul(line + 8, nullptr, 8) & 0777);
}

std::string FolderKey(const std::string& folder) {
    std::string key = std::filesystem::path(folder).lexically_normal().generic_string();
    while (!key.empty() && key.back() == '/') key.pop_back();
    return key;
}

}  // namespace

unsigned DosErrorFromErrno(int error) {
    switch (error) {
        case 0:
            return 0;
        case ENOENT:
        case ELOOP:  // a link, which DOS does not see
            return DOSERR_FILE_NOT_FOUND;
        case ENOTDIR:
            return DOSERR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ENOTEMPTY:
            return DOSERR_ACCESS_DENIED;
        case EMFILE:
        case ENFILE:
            return DOSERR_TOO_MANY_OPEN_FILES;
        case EBADF:
            return DOSERR_INVALID_HANDLE;
        case ENOMEM:
            return DOSERR_INSUFFICIENT_MEMORY;
        case EXDEV:
            return DOSERR_NOT_SAME_DEVICE;
        case EROFS:
            return DOSERR_WRITE_PROTECT;
        case ENOSPC:
        case EDQUOT:
            return DOSERR_DISK_FULL;
        case EEXIST:
            return DOSERR_FILE_EXISTS;
        default:
            return DOSERR_GENERAL_FAILURE;
    }
}

HostMachine::HostMachine(const std::filesystem::path& directory, const MachineConfig& config,
                         OpenMode mode)
    : directory_(directory),
      config_(config),
      machineDir_(OpenMachineDirectory(directory)),
      attributes_(machineDir_.get(), directory, config.attributeStore, gate_.counters(),
                  mode == OpenMode::LookOnly, durability_),
      directories_(gate_.counters()) {
    HostCallScope counting(counters().hostCalls);
    if (mode == OpenMode::LookOnly) gate_.refuseChanges();
    umask_ = CurrentUmask(kUnknownUmask);
    for (const auto& [letter, folder] : config_.drives) {
        Drive drive;
        if (folder.empty()) {
            drive.noDisk = true;
        } else {
            drive.folder = directory_ / folder;
            drive.key = FolderKey(folder);
            drive.root.reset(OpenDriveFolder(directory_, letter, folder));
        }
        drives_[letter] = std::move(drive);
    }
    // The settings that name DOS paths are kept in their full DOS form.
    DosPath root;
    auto normalise = [&](std::string& value, const char* key) {
        DosPath parsed;
        if (ParseDosPath(value, root, false, parsed) != 0) {
            throw std::runtime_error("machine.ini: [Windows] " + std::string(key) + "=" + value +
                                     " is not a valid DOS path");
        }
        if (drives_.count(parsed.drive) == 0) {
            throw std::runtime_error("machine.ini: [Windows] " + std::string(key) + "=" + value +
                                     " names a drive the machine does not have");
        }
        value = parsed.full();
        return parsed;
    };
    current_ = normalise(config_.settings.currentDirectory, "CurrentDirectory");
    normalise(config_.settings.windowsDirectory, "Directory");
    normalise(config_.settings.systemDirectory, "SystemDirectory");
    if (mode == OpenMode::Run) removeLeftoverTemporaries();
}

HostMachine::~HostMachine() = default;

// The start of every DOS call of the session: what the host user changed
// since the last call is taken in first.
HostMachine::Call::Call(HostMachine& machine) : scope_(machine.counters().hostCalls) {
    if (machine.directories_.refresh()) machine.walked_.clear();
}

void HostMachine::setDriveNotReady(char drive, bool notReady) {
    if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
    auto it = drives_.find(drive);
    if (it != drives_.end()) it->second.notReady = notReady;
}

}  // namespace platform
