// One command at a time on a machine: the hold a command takes on a machine
// directory, a disk image or a block device for as long as it reads or
// changes it, so that no two commands interleave their reads and writes and
// a command that only looks never sees another half-way through.
//
// A machine directory is held by flock() on a descriptor of the directory
// itself: no file is written for it (looking changes nothing on the host) and
// the kernel drops it when the holder dies, so a lock is never stale.  A disk
// is held by an open-file-description lock on bytes 100-299 of a descriptor
// open on it: the bytes that QEMU locks on every image it opens, so an
// emulator started while a command holds the disk refuses it, and a disk an
// emulator (or any other program) has open is refused before it is held.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace host {

// How a command meets the machine: a command that only looks opens it so that
// nothing on the host can change (no leftover swept, no journal compacted,
// every change refused), and shares its hold with other looks; one that edits
// opens it as a start of Windows would, and holds it alone.
enum class Access { Look, Change };

// What a command does when another command holds the machine: wait for it up
// to the limit, or refuse at once.
struct LockWait {
    bool wait = true;
    std::chrono::seconds limit{30};
};

class MachineLock {
  public:
    // Holds a machine directory (flock) or a disk image or block device (OFD
    // lock), shared for a look and alone for a change.  While another command
    // holds it, waits as `wait` says, with one line on standard error naming
    // the holder; refuses after the limit (or at once) with a UsageError
    // (exit code 2) naming the holder.  A disk that another program has open,
    // or that an emulator locks, is refused at once, naming that program.
    static MachineLock Hold(const std::string& target, Access access, const LockWait& wait);

    MachineLock(MachineLock&& other) noexcept;
    MachineLock& operator=(MachineLock&& other) noexcept;
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;
    ~MachineLock();  // releases the hold

    // The descriptor the disk was checked and held through (read-only for a
    // look, read-write for a change): read and write the disk through it.
    // -1 for a machine directory.  It stays owned by the lock.
    int diskDescriptor() const;

    // Holds a disk's new image too, before it is renamed over the old one, so
    // that the name never points to an image nobody holds.  The lock keeps a
    // duplicate of `fd`; the caller keeps its own.  Failure is a CommandError.
    void HoldReplacement(int fd);

  private:
    MachineLock() = default;
    void release() noexcept;

    int fd_ = -1;
    bool disk_ = false;
    Access access_ = Access::Look;
    std::vector<int> replacements_;
};

}  // namespace host
