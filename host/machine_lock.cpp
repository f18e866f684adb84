// Holding a machine directory or a disk for one command, waiting for the
// command that holds it, and refusing a disk that another program uses.
#include "host/machine_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include "host/command_error.h"
#include "host/kernel_use.h"
#include "host/lock_holder.h"

namespace host {

namespace {

// The bytes of a disk the hold covers: those QEMU locks (100 on, for what it
// does with the image, and 200 on, for what it does not share).
constexpr off_t kDiskLockStart = 100;
constexpr off_t kDiskLockLength = 200;

using Clock = std::chrono::steady_clock;

enum class Attempt { Held, Busy, InUse };

struct Opened {
    int fd = -1;
    bool disk = false;
    FileId id;
};

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string Errno() { return std::strerror(errno); }

// A directory is opened to be locked only; a disk read-only for a look and
// read-write for a change, so that its descriptor serves the command.
Opened OpenTarget(const std::string& target, Access access) {
    // O_NONBLOCK: opening a FIFO in the machine's place must not hang.
    int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) throw UsageError("cannot open " + Quoted(target) + ": " + Errno());
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        std::string why = Errno();
        close(fd);
        throw UsageError("cannot look at " + Quoted(target) + ": " + why);
    }
    Opened opened{fd, !S_ISDIR(st.st_mode), FileId{st.st_dev, st.st_ino}};
    if (!opened.disk) return opened;
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
        close(fd);
        throw UsageError(Quoted(target) +
                         " is neither a machine directory nor a disk image or block device");
    }
    // The same file again, without O_NONBLOCK, and for writing when changed.
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    int again =
        open(self.c_str(), (access == Access::Change ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY);
    std::string why = Errno();
    close(fd);
    if (again < 0) {
        throw UsageError("cannot open the disk " + Quoted(target) +
                         (access == Access::Change ? " for writing: " : ": ") + why);
    }
    opened.fd = again;
    return opened;
}

struct flock DiskRange(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = kDiskLockStart;
    range.l_len = kDiskLockLength;
    return range;
}

Attempt TryDirectory(const Opened& opened, Access access, const std::string& what) {
    int operation = (access == Access::Change ? LOCK_EX : LOCK_SH) | LOCK_NB;
    while (flock(opened.fd, operation) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return Attempt::Busy;
        throw Failure("cannot lock " + what + ": " + Errno());
    }
    return Attempt::Held;
}

Attempt TryDisk(const Opened& opened, Access access, const std::string& what) {
    short type = access == Access::Change ? F_WRLCK : F_RDLCK;
    struct flock range = DiskRange(type);
    if (fcntl(opened.fd, F_OFD_SETLK, &range) == 0) return Attempt::Held;
    if (errno != EAGAIN && errno != EACCES) throw Failure("cannot lock " + what + ": " + Errno());
    // Another command holds exactly these bytes; anything else is a program
    // that uses the disk in its own way (QEMU locks single bytes of them).
    struct flock probe = DiskRange(type);
    if (fcntl(opened.fd, F_OFD_GETLK, &probe) != 0) {
        throw Failure("cannot lock " + what + ": " + Errno());
    }
    if (probe.l_type == F_UNLCK) return Attempt::Busy;  // let go meanwhile: try again
    bool ours = probe.l_start == kDiskLockStart && probe.l_len == kDiskLockLength;
    return ours ? Attempt::Busy : Attempt::InUse;
}

// Whether the name still leads to the file that was locked: a machine removed
// or a disk replaced while this command waited is opened anew.
bool StillThere(const std::string& target, const Opened& opened) {
    struct stat st {};
    return stat(target.c_str(), &st) == 0 && st.st_dev == opened.id.device &&
           st.st_ino == opened.id.inode;
}

// Processes that have the disk open, other than commands of this program.
std::vector<pid_t> DiskUsers(const FileId& id) {
    std::vector<pid_t> users;
    for (pid_t pid : ProcessesWithOpen(id, false)) {
        if (!RunsThisProgram(pid)) users.push_back(pid);
    }
    return users;
}

bool ForeignLocks(const FileId& id) {
    for (const FileLockEntry& lock : LocksOn(id)) {
        bool ours = lock.first == static_cast<std::uint64_t>(kDiskLockStart) && lock.last &&
                    *lock.last == static_cast<std::uint64_t>(kDiskLockStart + kDiskLockLength - 1);
        if (!ours) return true;
    }
    return false;
}

// Whether the programs that have the disk open without a lock let go of it
// within a moment. Some open a disk only to look at it: udev probes a block
// device after every change, losetup opens each device it tries; an emulator
// keeps its disk open while it runs.
bool LetGoWithinAMoment(const FileId& id) {
    const Clock::time_point until = Clock::now() + std::chrono::seconds(1);
    while (!DiskUsers(id).empty()) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string InUseText(const std::string& what, const FileId& id) {
    return what + " is in use by " +
           ProcessesText(DiskUsers(id), "a program this host does not name") +
           "; it is neither read nor changed while another program uses it";
}

// The commands that hold the machine now.
std::vector<pid_t> Holders(const Opened& opened) {
    if (opened.disk) return ProcessesWithOpen(opened.id, true);
    std::vector<pid_t> pids;
    for (const FileLockEntry& lock : LocksOn(opened.id)) {
        if (lock.pid > 0 && lock.pid != getpid()) pids.push_back(static_cast<pid_t>(lock.pid));
    }
    return pids;
}

std::string HolderText(const Opened& opened) {
    return ProcessesText(Holders(opened), "another command");
}

// A record of each hold for the tests that check that no two commands ever
// ran beside each other: the process, the access, and the monotonic clock,
// which all processes of the host share.
void RecordHold(const char* event, Access access) {
    const char* path = std::getenv("DESKWARD_TEST_HOLD_LOG");
    if (path == nullptr || *path == '\0') return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::string line = std::to_string(getpid()) + " " +
                       (access == Access::Change ? "change " : "look ") + event + " " +
                       std::to_string(now.tv_sec * 1000000000LL + now.tv_nsec) + "\n";
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ssize_t written = write(fd, line.data(), line.size());
    (void)written;
    close(fd);
}

}  // namespace

MachineLock MachineLock::Hold(const std::string& target, Access access, const LockWait& wait) {
    const Clock::time_point deadline = Clock::now() + wait.limit;
    bool announced = false;
    auto step = std::chrono::milliseconds(10);
    for (;;) {
        Opened opened = OpenTarget(target, access);
        const std::string what = (opened.disk ? "the disk " : "the machine ") + Quoted(target);
        Attempt attempt = Attempt::InUse;
        try {
            attempt =
                opened.disk ? TryDisk(opened, access, what) : TryDirectory(opened, access, what);
        } catch (...) {
            close(opened.fd);
            throw;
        }
        if (attempt == Attempt::Held) {
            if (!StillThere(target, opened)) {
                close(opened.fd);
                continue;
            }
            if (opened.disk && (ForeignLocks(opened.id) || !LetGoWithinAMoment(opened.id))) {
                std::string text = InUseText(what, opened.id);
                close(opened.fd);
                throw UsageError(text);
            }
            if (const std::string use = opened.disk ? KernelUse(opened.fd) : ""; !use.empty()) {
                close(opened.fd);
                throw UsageError(what + " " + use +
                                 ": unmount or detach it first; it is neither "
                                 "read nor changed while the kernel uses it");
            }
            MachineLock lock;
            lock.fd_ = opened.fd;
            lock.disk_ = opened.disk;
            lock.access_ = access;
            RecordHold("held", access);
            return lock;
        }
        if (attempt == Attempt::InUse) {
            std::string text = InUseText(what, opened.id);
            close(opened.fd);
            throw UsageError(text);
        }
        const Clock::time_point now = Clock::now();
        if (!wait.wait || wait.limit.count() <= 0 || now >= deadline) {
            std::string holder = HolderText(opened);
            close(opened.fd);
            if (!wait.wait || wait.limit.count() <= 0) {
                throw MachineBusy(what + " is busy: held by " + holder +
                                  "; --wait SECONDS waits for it");
            }
            throw MachineBusy(what + " is still busy after " + std::to_string(wait.limit.count()) +
                              " s: held by " + holder + "; --wait SECONDS waits longer");
        }
        if (!announced) {
            std::cerr << "deskward: waiting for " << what << ": held by " << HolderText(opened)
                      << "; up to " << wait.limit.count() << " s (--no-wait refuses at once)"
                      << std::endl;
            announced = true;
        }
        close(opened.fd);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        std::this_thread::sleep_for(std::min(step, left));
        step = std::min(step * 2, std::chrono::milliseconds(100));
    }
}

MachineLock::MachineLock(MachineLock&& other) noexcept
    : fd_(other.fd_),
      disk_(other.disk_),
      access_(other.access_),
      replacements_(std::move(other.replacements_)) {
    other.fd_ = -1;
    other.replacements_.clear();
}

MachineLock& MachineLock::operator=(MachineLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        disk_ = other.disk_;
        access_ = other.access_;
        replacements_ = std::move(other.replacements_);
        other.fd_ = -1;
        other.replacements_.clear();
    }
    return *this;
}

MachineLock::~MachineLock() { release(); }

void MachineLock::release() noexcept {
    if (fd_ < 0) return;
    // Recorded before the hold ends, so that the next holder's record is later.
    RecordHold("released", access_);
    for (int fd : replacements_) close(fd);
    replacements_.clear();
    if (disk_) {
        struct flock range = DiskRange(F_UNLCK);
        fcntl(fd_, F_OFD_SETLK, &range);
    } else {
        flock(fd_, LOCK_UN);
    }
    close(fd_);
    fd_ = -1;
}

int MachineLock::diskDescriptor() const { return disk_ ? fd_ : -1; }

void MachineLock::HoldReplacement(int fd) {
    if (!disk_ || fd_ < 0) throw Failure("only a held disk has a new image to hold");
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) throw Failure("cannot hold the new image of the disk: " + Errno());
    struct flock range = DiskRange(F_WRLCK);
    if (fcntl(copy, F_OFD_SETLK, &range) != 0) {
        std::string why = Errno();
        close(copy);
        throw Failure("cannot hold the new image of the disk: " + why);
    }
    replacements_.push_back(copy);
}

}  // namespace host
