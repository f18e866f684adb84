// Opening a disk as a working machine, and putting its changes back.
#include "host/disk/disk_machine.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "host/command_error.h"
#include "host/disk/device_journal.h"
#include "host/disk/extent_copy.h"
#include "host/disk/image_commit.h"
#include "host/disk/tool_run.h"
#include "host/disk/work_folder.h"
#include "host/disk/write_back.h"

namespace host::disk {

namespace fs = std::filesystem;

namespace {

// What to add to a failure in the work folder when the file system it is on
// has (next to) no room left: the failure is then the temporary folder's,
// whatever the tool said.
std::string RoomHint(const std::string& folder) {
    struct statvfs room {};
    if (::statvfs(folder.c_str(), &room) != 0) return "";
    const std::uint64_t left = std::uint64_t(room.f_bavail) * room.f_frsize;
    if (left >= 1024 * 1024) return "";
    const std::string base = std::filesystem::path(folder).parent_path().string();
    return "; the work folder's file system is full (" + std::to_string(left / 1024) +
           " KB left in " + base + "): set TMPDIR to a folder with room for the disk's files";
}

// Runs `work`; a failure of it while the work folder's file system is full
// says so.
template <typename Work>
void SayingWhenFull(const std::string& folder, Work work) {
    try {
        work();
    } catch (const CommandError& e) {
        const std::string hint = RoomHint(folder);
        if (hint.empty()) throw;
        throw CommandError(e.exitCode, e.what() + hint);
    }
}

}  // namespace

bool IsDisk(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
}

DiskMachine::DiskMachine(const std::string& disk, bool change, int partition, int fd)
    : name_(disk), fd_(fd), change_(change) {
    const std::string quoted = "'" + disk + "'";
    struct stat st {};
    ::fstat(fd_, &st);
    std::uint64_t size = std::uint64_t(st.st_size);
    blockDevice_ = S_ISBLK(st.st_mode);
    if (blockDevice_ && ::ioctl(fd_, BLKGETSIZE64, &size) != 0) {
        throw UsageError("cannot tell the size of " + quoted + ": " + std::strerror(errno));
    }
    // A write-protected device opens for writing all the same, for root at
    // least, and refuses only the writes: asked before anything is written,
    // the journal included.
    int readOnly = 0;
    if (change && blockDevice_ && ::ioctl(fd_, BLKROGET, &readOnly) == 0 && readOnly != 0) {
        throw UsageError(quoted +
                         " is read-only (the device is write-protected): nothing on it can "
                         "change; status still shows its lock");
    }
    if (change && !blockDevice_) {
        // The new image takes the place of the file the name leads to; a file
        // of several names would keep the old image under the others.
        const std::string file = ImageFile(disk);
        if (file.empty()) throw UsageError("cannot find the file of " + quoted);
        if (st.st_nlink > 1) {
            throw UsageError(quoted + " has " + std::to_string(st.st_nlink) +
                             " names (hard links): a new image could take the place of one "
                             "of them only; keep one and make the others symbolic links to "
                             "it (status still shows its lock)");
        }
        if (::access(fs::path(file).parent_path().c_str(), W_OK) != 0) {
            throw UsageError("the folder of " + quoted +
                             (file != fs::absolute(disk).lexically_normal().string()
                                  ? " (" + file + ")"
                                  : std::string()) +
                             " is read-only: its new image could not be put in its place; "
                             "status still shows its lock");
        }
    }
    const DiskLayout layout = ReadDiskLayout(fd_, size, disk);
    partition_ = DriveC(layout, partition, disk);

    // What an earlier command left in a device's journal is settled before
    // anything of the device is read.
    if (blockDevice_ && change) SettleJournal(fd_, disk, true, partition_.offset, "");
    work_ = std::make_unique<WorkFolder>(quoted);
    volume_ = work_->path() + "/volume.fat";
    machine_ = work_->path() + "/machine";
    drive_ = machine_ + "/C";
    SayingWhenFull(work_->path(), [&] { bringIn(change); });
}

void DiskMachine::bringIn(bool change) {
    const std::string quoted = "'" + name_ + "'";
    const std::string& disk = name_;
    {
        const int v = ::open(volume_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (v < 0) throw Failure("cannot copy the FAT of " + quoted + ": " + std::strerror(errno));
        const int error = CopyExtents(fd_, off_t(partition_.offset),
                                      off_t(partition_.offset + partition_.length), v, 0);
        ::close(v);
        if (error != 0) {
            throw Failure("cannot copy the FAT of " + quoted +
                          " into the work folder: " + std::strerror(error));
        }
    }
    if (blockDevice_ && !change) SettleJournal(fd_, disk, false, partition_.offset, volume_);
    checkVolume("before");
    if (change) {
        const std::uint64_t free = FreeBytes(volume_, work_->path(), disk);
        if (free == 0) {
            throw UsageError("the FAT of " + quoted +
                             " is full: no command could write on it; free some room on it first");
        }
        unsigned char boot[32] = {};
        if (::pread(fd_, boot, sizeof boot, off_t(partition_.offset)) == off_t(sizeof boot)) {
            clusterBytes_ = std::uint32_t(boot[11] | (boot[12] << 8)) * boot[13];
        }
        constexpr std::uint64_t kEntryClusters = 4;
        const std::uint64_t margin = kEntryClusters * clusterBytes_;
        freeBytes_ = free > margin ? free - margin : 0;
    }
    fs::create_directory(machine_);
    fs::create_directory(drive_);
    const AttributeMap imported = ImportVolume(volume_, drive_, work_->path(), disk);
    before_ = TakeSnapshot(drive_, &imported);
}

DiskMachine::~DiskMachine() { work_.reset(); }

std::string DiskMachine::named(std::string message) const {
    const std::string work = work_ ? work_->path() : std::string();
    for (const std::string* folder : {&drive_, &machine_, &volume_, &work}) {
        if (folder->empty()) continue;
        for (std::size_t at; (at = message.find(*folder)) != std::string::npos;) {
            message.replace(at, folder->size(), name_);
        }
    }
    return message;
}

void DiskMachine::checkVolume(const std::string& when) const {
    ToolResult check = RunTool({"fsck.fat", "-n", volume_}, work_->path());
    if (check.exitCode == 0) return;
    // The first line that is not fsck's own banner says what is wrong.
    std::istringstream lines(check.out + check.err);
    std::string line;
    std::string problem = check.firstProblem();
    while (std::getline(lines, line)) {
        if (line.rfind("fsck.fat ", 0) == 0 || line.find_first_not_of(' ') == std::string::npos) {
            continue;
        }
        problem = line;
        break;
    }
    problem = named(problem);
    if (when == "before") {
        throw UsageError("the FAT of '" + name_ + "' is not clean (fsck.fat -n: " + problem +
                         "); repair it with fsck.fat before using it here");
    }
    throw Failure("the changes would leave the FAT of '" + name_ +
                  "' unclean (fsck.fat -n: " + problem + "); '" + name_ + "' is unchanged");
}

void DiskMachine::commit(const std::function<void(int)>& hold) {
    if (!change_) return;
    const Snapshot after = TakeSnapshot(drive_, nullptr, &before_);
    const Difference difference = Compare(before_, after);
    if (difference.empty()) return;
    SayingWhenFull(work_->path(), [&] {
        WriteBack(difference, after, drive_, volume_, work_->path(), name_);
        checkVolume("after");
    });
    if (blockDevice_) {
        const auto ranges = ChangedRanges(fd_, partition_.offset, volume_, name_);
        if (!ranges.empty()) WriteThroughJournal(fd_, name_, partition_.offset, volume_, ranges);
    } else {
        ReplaceImage(fd_, name_, partition_.offset, partition_.length, volume_, *work_, hold);
    }
    before_ = after;
}

}  // namespace host::disk
