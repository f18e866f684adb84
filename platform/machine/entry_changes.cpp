// Changes to directory entries: delete, rename and make a directory.  A name
// that holds something DOS does not see (a link, FIFO, socket or device) is
// free to DOS: what DOS puts there takes its place, and it is never followed.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dos.h"
#include "platform/machine/host_machine.h"

namespace platform {

int HostMachine::clearInvisible(int dir, const std::string& name) {
    struct stat st {};
    CountHostCalls();
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (IsDosVisible(st)) return EEXIST;
    CountHostCalls();
    return ::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
}

DosStatus HostMachine::removeFile(const std::string& dosPath) {
    Call call(*this);
    Resolved entry;
    if (unsigned error = resolve(dosPath, false, true, entry, Status::KindOnly)) return {error};
    if (entry.isDirectory) return {DOSERR_ACCESS_DENIED};
    if (attributesOf(entry) & _A_RDONLY) return {DOSERR_ACCESS_DENIED};
    // On a disk of limited room the file's clusters come free.
    std::uint64_t size = 0;
    if (gate_.limitsRoom()) {
        struct stat st {};
        CountHostCalls();
        if (::fstatat(entry.dir, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            size = static_cast<std::uint64_t>(st.st_size);
        }
    }
    // Only this name goes: another host name of the same file keeps it.
    DosStatus status =
        gate_.run(ChangeKind::Delete, Space::NotNeeded, {&entry.key}, [&]() -> DosStatus {
            CountHostCalls();
            if (::unlinkat(entry.dir, entry.name.c_str(), 0) != 0) {
                return {DosErrorFromErrno(errno)};
            }
            gate_.takeRoom(-gate_.clustersOf(size));
            attributes_.removed(entry.key);
            return {};
        });
    if (status)
        directories_.noteRemoved(entry.dir, entry.dirKey, entry.name);
    else
        directories_.invalidate(entry.dirKey);
    return status;
}

DosStatus HostMachine::renameFile(const std::string& oldPath, const std::string& newPath) {
    Call call(*this);
    DosPath oldParsed, newParsed;
    if (unsigned error = ParseDosPath(oldPath, current_, false, oldParsed)) return {error};
    if (unsigned error = ParseDosPath(newPath, current_, false, newParsed)) return {error};
    if (oldParsed.drive != newParsed.drive) return {DOSERR_NOT_SAME_DEVICE};
    Resolved from, to;
    if (unsigned error = resolve(oldPath, false, true, from, Status::KindOnly)) return {error};
    if (from.dos.isRoot()) return {DOSERR_ACCESS_DENIED};
    if (unsigned error = resolve(newPath, false, false, to, Status::KindOnly)) return {error};
    if (to.dos.isRoot() || to.exists) return {DOSERR_ACCESS_DENIED};
    // A directory can be renamed where it stands but not moved elsewhere.
    if (from.isDirectory && from.dos.parent().components != to.dos.parent().components) {
        return {DOSERR_ACCESS_DENIED};
    }
    // Renamed where it stands, an entry keeps its slot in the directory;
    // moved to another directory it needs a new one there.
    const Space space = from.dirKey == to.dirKey ? Space::NotNeeded : Space::Needed;
    DosStatus status =
        gate_.run(ChangeKind::Rename, space, {&from.key, &to.key}, [&]() -> DosStatus {
            // The new name must be free: a file made there from outside since
            // it was looked up is not replaced.
            auto move = [&]() {
                CountHostCalls();
                int result = ::renameat2(from.dir, from.name.c_str(), to.dir, to.name.c_str(),
                                         RENAME_NOREPLACE);
                if (result != 0 && errno == EINVAL) {
                    // A file system that cannot promise it: as close as it gets.
                    struct stat st {};
                    CountHostCalls();
                    if (::fstatat(to.dir, to.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                        errno = EEXIST;
                        return -1;
                    }
                    CountHostCalls();
                    result = ::renameat(from.dir, from.name.c_str(), to.dir, to.name.c_str());
                }
                return result;
            };
            int result = move();
            if (result != 0 && errno == EEXIST && clearInvisible(to.dir, to.name) == 0) {
                result = move();
            }
            if (result != 0)
                return {errno == EEXIST ? DOSERR_ACCESS_DENIED : DosErrorFromErrno(errno)};
            attributes_.moved(from.key, to.key);
            return {};
        });
    if (status) {
        directories_.noteRemoved(from.dir, from.dirKey, from.name);
        directories_.noteAdded(to.dir, to.dirKey, to.name);
    } else {
        directories_.invalidate(from.dirKey);
        directories_.invalidate(to.dirKey);
    }
    if (from.isDirectory) {
        directories_.moved(from.key);
        walked_.clear();
    }
    return status;
}

DosStatus HostMachine::makeDirectory(const std::string& dosPath) {
    Call call(*this);
    Resolved entry;
    if (unsigned error = resolve(dosPath, false, false, entry, Status::KindOnly)) return {error};
    if (entry.exists) return {DOSERR_ACCESS_DENIED};
    // A directory takes a cluster of its own on a disk of limited room.
    if (!gate_.takeRoom(gate_.clustersOf(1))) return {DOSERR_DISK_FULL};
    DosStatus status =
        gate_.run(ChangeKind::MakeDirectory, Space::Needed, {&entry.key}, [&]() -> DosStatus {
            CountHostCalls();
            int result = ::mkdirat(entry.dir, entry.name.c_str(), 0755);
            if (result != 0 && errno == EEXIST && clearInvisible(entry.dir, entry.name) == 0) {
                CountHostCalls();
                result = ::mkdirat(entry.dir, entry.name.c_str(), 0755);
            }
            if (result != 0) return {DosErrorFromErrno(errno)};
            return {};
        });
    if (status) {
        directories_.noteAdded(entry.dir, entry.dirKey, entry.name);
    } else {
        directories_.invalidate(entry.dirKey);
        gate_.takeRoom(-gate_.clustersOf(1));
    }
    return status;
}

}  // namespace platform
