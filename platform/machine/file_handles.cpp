// Files opened by handle, as the C runtime and _lopen use them: open, read,
// write, seek, close and a change of size.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "crt.h"
#include "dos.h"
#include "platform/machine/host_machine.h"

namespace platform {

namespace {

// Other bits in a caller's createAttributes are masked off with this before they are stored, so a
// directory bit never reaches a new file.
constexpr unsigned kSettableBits = _A_RDONLY | _A_HIDDEN | _A_SYSTEM | _A_ARCH;
constexpr int kFirstHandle = 5;  // 0 to 4 are DOS's standard handles
// Exclusive bound: openFile gives out 5 to 254, so at most 250 files are open at once.
constexpr int kHandleLimit = 255;

}  // namespace

// The pointer leads into handles_ itself, so it must not be used after closeFile has erased that
// handle. Null means the number is not open.
HostMachine::OpenHandle* HostMachine::findHandle(int handle) {
    auto it = handles_.find(handle);
    return it == handles_.end() ? nullptr : &it->second;
}

DosStatus HostMachine::openFile(const std::string& dosPath, int flags, unsigned createAttributes,
                                int& handle) {
    Call call(*this);
    handle = -1;
    const int access = flags & 3;
    const bool wantRead = access == crt::_O_RDONLY || access == crt::_O_RDWR;
    const bool wantWrite = access == crt::_O_WRONLY || access == crt::_O_RDWR;
    const bool create = (flags & crt::_O_CREAT) != 0;
    const bool truncate = (flags & crt::_O_TRUNC) != 0;
    if (access == 3) return {DOSERR_INVALID_FUNCTION};
    Resolved entry;
    if (unsigned error = resolve(dosPath, false, false, entry, Status::KindOnly)) return {error};
    if (entry.dos.isRoot() || entry.isDirectory) return {DOSERR_ACCESS_DENIED};
    int number = kFirstHandle;
    while (handles_.count(number) != 0) ++number;
    if (number >= kHandleLimit) return {DOSERR_TOO_MANY_OPEN_FILES};

    OpenHandle open;
    open.key = entry.key;
    open.dosPath = entry.dos.full();
    open.canRead = wantRead;
    open.canWrite = wantWrite;
    open.append = (flags & crt::_O_APPEND) != 0;
    const int hostAccess = wantRead && wantWrite ? O_RDWR : wantWrite ? O_WRONLY : O_RDONLY;

    if (entry.exists) {
        if (create && (flags & crt::_O_EXCL)) return {DOSERR_FILE_EXISTS};
        const unsigned attrs = attributesOf(entry);
        if ((wantWrite || truncate) && (attrs & _A_RDONLY)) return {DOSERR_ACCESS_DENIED};
        open.archiveSet = (attrs & _A_ARCH) != 0;
        struct stat st {};
        if (truncate) {
            // Truncating frees space: a full disk allows it.  A file with
            // another host name is not cut: this name gets an empty one.
            DosStatus status =
                gate_.run(ChangeKind::Create, Space::NotNeeded, {&entry.key}, [&]() -> DosStatus {
                    const int cutAccess = hostAccess == O_RDONLY ? O_RDWR : hostAccess;
                    open.fd.reset(OpenRegularFile(entry.dir, entry.name.c_str(), cutAccess, st));
                    if (!open.fd) return {DosErrorFromErrno(errno)};
                    if (st.st_nlink > 1) {
                        if (int error = giveOwnFile(entry, st, attrs | _A_ARCH, false, open.fd)) {
                            open.fd.reset();
                            return {DosErrorFromErrno(error)};
                        }
                    } else if (CountHostCalls(), ::ftruncate(open.fd.get(), 0) != 0) {
                        int error = errno;
                        open.fd.reset();
                        return {DosErrorFromErrno(error)};
                    } else {
                        gate_.takeRoom(-gate_.clustersOf(static_cast<std::uint64_t>(st.st_size)));
                    }
                    markArchive(open);
                    return {};
                });
            if (!status) return status;
        } else {
            open.fd.reset(OpenRegularFile(entry.dir, entry.name.c_str(), hostAccess, st));
            if (!open.fd) return {DosErrorFromErrno(errno)};
            if (wantWrite && st.st_nlink > 1) {
                // Before any write can reach the other host name, this name
                // gets a file of its own: a change, made at the open.
                DosStatus status =
                    gate_.run(ChangeKind::Create, Space::Needed, {&entry.key}, [&]() -> DosStatus {
                        return {DosErrorFromErrno(giveOwnFile(entry, st, attrs, true, open.fd))};
                    });
                if (!status) return status;
            }
        }
    } else {
        if (!create) return {DOSERR_FILE_NOT_FOUND};
        DosStatus status =
            gate_.run(ChangeKind::Create, Space::Needed, {&entry.key}, [&]() -> DosStatus {
                const int newFlags = hostAccess | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
                CountHostCalls();
                open.fd.reset(::openat(entry.dir, entry.name.c_str(), newFlags, 0644));
                // A link or FIFO by that name is not there to DOS: it makes way.
                if (!open.fd && errno == EEXIST && clearInvisible(entry.dir, entry.name) == 0) {
                    CountHostCalls();
                    open.fd.reset(::openat(entry.dir, entry.name.c_str(), newFlags, 0644));
                }
                if (!open.fd) return {DosErrorFromErrno(errno)};
                // A new file gets the attributes asked for, and the archive bit
                // that DOS gives every file it writes.
                int error = attributes_.set(open.fd.get(), false, entry.key,
                                            (createAttributes & kSettableBits) | _A_ARCH);
                if (error != 0) {
                    open.fd.reset();
                    CountHostCalls();
                    ::unlinkat(entry.dir, entry.name.c_str(), 0);
                    return {DosErrorFromErrno(error)};
                }
                open.archiveSet = true;
                return {};
            });
        if (!status) {
            directories_.invalidate(entry.dirKey);
            return status;
        }
        directories_.noteAdded(entry.dir, entry.dirKey, entry.name);
    }
    ++counters().opens;
    handle = number;
    handles_[number] = std::move(open);
    return {};
}

// Reads until `count` bytes have arrived or the file ends, as one host read may return fewer. With
// 60 bytes left and a count of 100, the first read gives 60, the next gives 0, and the call
// succeeds with done = 60. After an error `done` still holds the bytes already read.
DosStatus HostMachine::readFile(int handle, void* buffer, std::uint32_t count,
                                std::uint32_t& done) {
    HostCallScope counting(counters().hostCalls);
    done = 0;
    OpenHandle* open = findHandle(handle);
    if (open == nullptr) return {DOSERR_INVALID_HANDLE};
    if (!open->canRead) return {DOSERR_ACCESS_DENIED};
    if (unsigned error = gate_.startRead()) return {error};
    char* out = static_cast<char*>(buffer);
    while (done < count) {
        CountHostCalls();
        ssize_t n = ::read(open->fd.get(), out + done, count - done);
        ++counters().reads;
        if (n < 0) {
            // A signal interrupted the read before any data came, so it is simply tried again.
            if (errno == EINTR) continue;
            return {DosErrorFromErrno(errno)};
        }
        if (n == 0) break;
        done += static_cast<std::uint32_t>(n);
        counters().bytesRead += static_cast<std::uint64_t>(n);
    }
    return {};
}

DosStatus HostMachine::writeFile(int handle, const void* buffer, std::uint32_t count,
                                 std::uint32_t& done) {
    HostCallScope counting(counters().hostCalls);
    done = 0;
    OpenHandle* open = findHandle(handle);
    if (open == nullptr) return {DOSERR_INVALID_HANDLE};
    if (!open->canWrite) return {DOSERR_ACCESS_DENIED};
    if (count == 0) return {};
    const int fd = open->fd.get();
    // A write refused for a full disk writes nothing: the DOS error says so
    // and the file stays as it was.  Only a write that makes the file longer
    // needs space; one inside the file's length goes through on a full disk.
    Space space = Space::Needed;
    std::int64_t room = 0;  // the clusters the write adds on a disk of limited room
    if (gate_.watchesSpace()) {
        struct stat st {};
        CountHostCalls(open->append ? 1 : 2);
        off_t at = open->append ? 0 : ::lseek(fd, 0, SEEK_CUR);
        if (::fstat(fd, &st) == 0 && at >= 0) {
            if (open->append) at = st.st_size;
            const std::uint64_t end = static_cast<std::uint64_t>(at) + count;
            const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
            if (end <= size) space = Space::NotNeeded;
            room = gate_.clustersOf(std::max(end, size)) - gate_.clustersOf(size);
        }
    }
    if (!gate_.takeRoom(room)) return {DOSERR_DISK_FULL};
    DosStatus status = gate_.run(ChangeKind::Write, space, {&open->key}, [&]() -> DosStatus {
        if (open->append && (CountHostCalls(), ::lseek(fd, 0, SEEK_END) < 0)) {
            return {DosErrorFromErrno(errno)};
        }
        std::size_t written = 0;
        int error = WriteAll(fd, static_cast<const char*>(buffer), count, written);
        done = static_cast<std::uint32_t>(written);
        counters().bytesWritten += written;
        if (written > 0) markArchive(*open);
        return {DosErrorFromErrno(error)};
    });
    if (!status) gate_.takeRoom(-room);
    return status;
}

// The target is worked out as an absolute position and checked before the final seek. With origin
// 2, a file of 1000 bytes and offset -10, the base is 1000 and the target 990. A target past the
// end is allowed, and the file grows only when something is written there. `position` is set only
// on success.
DosStatus HostMachine::seekFile(int handle, std::int64_t offset, int origin,
                                std::int64_t& position) {
    HostCallScope counting(counters().hostCalls);
    OpenHandle* open = findHandle(handle);
    if (open == nullptr) return {DOSERR_INVALID_HANDLE};
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) return {DOSERR_INVALID_FUNCTION};
    const int fd = open->fd.get();
    if (whence != SEEK_SET) CountHostCalls();
    off_t base = whence == SEEK_SET ? 0 : ::lseek(fd, 0, whence);
    if (base < 0) return {DosErrorFromErrno(errno)};
    std::int64_t target = static_cast<std::int64_t>(base) + offset;
    // DOS positions are 32-bit; a position before the start is refused.
    if (target < 0 || target > 0xFFFFFFFFLL) return {DOSERR_INVALID_FUNCTION};
    CountHostCalls();
    off_t result = ::lseek(fd, static_cast<off_t>(target), SEEK_SET);
    if (result < 0) return {DosErrorFromErrno(errno)};
    position = result;
    return {};
}

DosStatus HostMachine::closeFile(int handle) {
    HostCallScope counting(counters().hostCalls);
    auto it = handles_.find(handle);
    if (it == handles_.end()) return {DOSERR_INVALID_HANDLE};
    CountHostCalls();
    // release() takes the descriptor out of its owner, so erasing the entry does not close it a
    // second time. The handle is gone even when close reports an error, because Linux has freed
    // the descriptor by then.
    int error = ::close(it->second.fd.release()) != 0 ? errno : 0;
    handles_.erase(it);
    return {DosErrorFromErrno(error)};
}

DosStatus HostMachine::setFileSize(int handle, std::uint32_t size) {
    HostCallScope counting(counters().hostCalls);
    OpenHandle* open = findHandle(handle);
    if (open == nullptr) return {DOSERR_INVALID_HANDLE};
    if (!open->canWrite) return {DOSERR_ACCESS_DENIED};
    // Cutting a file frees space; extending it needs some.
    Space space = Space::Needed;
    std::int64_t room = 0;  // clusters taken (or, below 0, given back)
    if (gate_.watchesSpace()) {
        struct stat st {};
        CountHostCalls();
        if (::fstat(open->fd.get(), &st) == 0) {
            if (static_cast<off_t>(size) <= st.st_size) space = Space::NotNeeded;
            room =
                gate_.clustersOf(size) - gate_.clustersOf(static_cast<std::uint64_t>(st.st_size));
        }
    }
    if (room > 0 && !gate_.takeRoom(room)) return {DOSERR_DISK_FULL};
    DosStatus status = gate_.run(ChangeKind::Write, space, {&open->key}, [&]() -> DosStatus {
        CountHostCalls();
        if (::ftruncate(open->fd.get(), static_cast<off_t>(size)) != 0) {
            return {DosErrorFromErrno(errno)};
        }
        markArchive(*open);
        return {};
    });
    if (status && room < 0) gate_.takeRoom(room);
    if (!status && room > 0) gate_.takeRoom(-room);
    return status;
}

// Gives the full DOS path recorded by openFile, or an empty string for a number that is not open.
std::string HostMachine::handlePath(int handle) const {
    auto it = handles_.find(handle);
    return it == handles_.end() ? std::string() : it->second.dosPath;
}

}  // namespace platform
