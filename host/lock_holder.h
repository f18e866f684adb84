// Who holds or has open a file on this host, read from /proc: the locks on
// it (/proc/locks, and each descriptor's own locks in /proc/PID/fdinfo), the
// processes with a descriptor on it (/proc/PID/fd), and how to name a process
// in one line (its command line, with password values masked).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
};

// A lock on a file as the kernel lists it.
struct FileLockEntry {
    std::string kind;    // FLOCK, POSIX, OFDLCK, ...
    bool write = false;  // WRITE, not READ
    long pid = -1;       // -1 (or 0) when the kernel names no process (OFD locks)
    std::uint64_t first = 0;
    std::optional<std::uint64_t> last;  // empty: to the end of the file
};

// Parses one lock line of /proc/locks or of a "lock:" line of fdinfo (without
// its "lock:" word).  Empty for a line that is no held lock (a waiter's "->").
std::optional<std::pair<FileLockEntry, FileId>> ParseLockLine(const std::string& line);

// The locks held on the file, from /proc/locks.
std::vector<FileLockEntry> LocksOn(const FileId& file);

// Processes other than this one with a descriptor open on the file; with
// `lockedOnly`, only those whose descriptor holds a lock on it.
std::vector<pid_t> ProcessesWithOpen(const FileId& file, bool lockedOnly);

// Whether the process runs this very program (it holds a disk only through
// MachineLock, so its descriptor on a disk is no emulator's).
bool RunsThisProgram(pid_t pid);

// "`deskward start m --keys ***` (process 12)", or "process 12" when its
// command line cannot be read.  Values of options that name a password or a
// secret, and the keys of --keys (what a start types as its password), are
// shown as "***".
std::string ProcessText(pid_t pid);

// The processes named in one phrase: "`a` (process 1)", "`a` (process 1) and
// 2 more", or `nobody` when the list is empty.
std::string ProcessesText(const std::vector<pid_t>& pids, const std::string& nobody);

}  // namespace host
