// Reaching host entries without ever following a link.  Every host call of
// the machine starts from a directory descriptor that was itself reached this
// way from a drive's folder: a path is never handed to the host whole, so a
// link, or anything swapped in between a check and its use, cannot lead out.
//
// Where the kernel offers it, openat2 walks a relative path beneath a
// directory in one call, refusing links and ".."; elsewhere the same is done
// step by step, openat with O_NOFOLLOW at each component.  An entry is opened
// with O_NOFOLLOW and O_NONBLOCK (a FIFO does not block) and checked with
// fstat before any use; one the host user may not read is opened with O_PATH,
// which the attribute calls reach through /proc/self/fd.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/machine/fd.h"

namespace platform {

// Makes the machine use the step-by-step walk, no /proc (and so no watch of
// its directories) and no attribute calls by name, even where the kernel has
// them (for tests of both ways); false goes back to what it has.
void UseStepwiseHostCalls(bool stepwise);

// Whether a descriptor can be named as a path (/proc/self/fd), which the
// attribute calls of an O_PATH descriptor and the directory watch need.
bool HostHasProcFd();

// DOS keeps no time of last access: every open below asks the host to keep
// none either (O_NOATIME), where the host allows it (on the host user's own
// files).

// Opens a directory below `root` by its host path relative to it
// ("WINDOWS/SYSTEM"; "" is root itself, opened anew), following no link in
// any component and never climbing above root.  Returns the descriptor, or -1
// with errno set.
int OpenDirectoryBeneath(int root, const std::string& relative);

// Opens a subdirectory of `dir` by its host name, not following a link.
int OpenSubdirectory(int dir, const char* name);

// Opens a host directory by its path (the machine directory, a drive's
// folder: places the host user named, which may be reached through links).
int OpenHostDirectory(const char* path);

// An entry of a directory, opened without following a link and without
// blocking, with its status (which the caller checks before any use).
struct EntryRef {
    Fd fd;
    struct stat st {};
    bool pathOnly = false;  // an O_PATH descriptor: attribute calls go through /proc
};
// Returns 0 or the errno of the failure (ENOENT for a link or a socket).
int OpenEntry(int dir, const char* name, EntryRef& out);

// What an entry is to DOS: only regular files and directories exist.
inline bool IsDosVisible(const struct stat& st) {
    return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

// Opens a regular file of `dir` for I/O (access: O_RDONLY, O_WRONLY or O_RDWR,
// plus extra flags), not following a link and never blocking: a link, FIFO,
// socket or device is refused with ENOENT (to DOS it is not there), and so is a
// name that does not exist.  `st` receives the file's status.
int OpenRegularFile(int dir, const char* name, int flags, struct stat& st);

// Extended attributes without following a link.  The "at" form names an entry
// of a directory (one call where the kernel has getxattrat, else the entry
// opened, read and closed); the others act on an entry or a file already
// open.  Each returns the value's length (get) or 0 (set), or -1 with errno set.
ssize_t GetAttributeAt(int dir, const char* name, const char* attribute, char* value,
                       std::size_t size);
ssize_t GetAttribute(int fd, bool pathOnly, const char* attribute, char* value, std::size_t size);
int SetAttribute(int fd, bool pathOnly, const char* attribute, const char* value, std::size_t size);

}  // namespace platform
