// Whole-file helpers for the profile functions: a file's stamp, a bounded
// read from its start, and an atomic replacement of its content.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dos.h"
#include "platform/machine/host_machine.h"
#include "platform/machine/sparse_copy.h"

namespace platform {

namespace {

constexpr unsigned kSettableBits = _A_RDONLY | _A_HIDDEN | _A_SYSTEM | _A_ARCH;

std::int64_t Ns(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

FileStamp HostMachine::stamp(const std::string& dosPath) {
    Call call(*this);
    FileStamp result;
    Resolved entry;
    if (resolve(dosPath, false, true, entry) != 0 || entry.isDirectory) return result;
    result.exists = true;
    result.size = static_cast<std::uint64_t>(entry.st.st_size);
    result.modifiedNs = Ns(entry.st.st_mtim);
    result.inode = entry.st.st_ino;
    result.lastChange = gate_.lastChange(entry.key);
    return result;
}

DosStatus HostMachine::readWholeFile(const std::string& dosPath, std::string& content,
                                     std::uint64_t limit) {
    Call call(*this);
    content.clear();
    Resolved entry;
    if (unsigned error = resolve(dosPath, false, true, entry, Status::KindOnly)) return {error};
    if (entry.isDirectory) return {DOSERR_ACCESS_DENIED};
    if (unsigned error = gate_.startRead()) return {error};
    ++counters().opens;
    struct stat st {};
    Fd fd(OpenRegularFile(entry.dir, entry.name.c_str(), O_RDONLY, st));
    if (!fd) return {DosErrorFromErrno(errno)};
    // However much the file claims to hold, no more than the limit is read.
    char buffer[65536];
    while (content.size() < limit) {
        const std::uint64_t room = limit - content.size();
        CountHostCalls();
        ssize_t n = ::read(fd.get(), buffer, room < sizeof(buffer) ? room : sizeof(buffer));
        ++counters().reads;
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            content.clear();
            return {DosErrorFromErrno(error)};
        }
        if (n == 0) break;
        counters().bytesRead += static_cast<std::uint64_t>(n);
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return {};
}

DosStatus HostMachine::replaceFile(const std::string& dosPath, const std::string& content,
                                   std::uint64_t keepTailFrom, FileStamp* written) {
    Call call(*this);
    Resolved entry;
    if (unsigned error = resolve(dosPath, false, false, entry)) return {error};
    if (entry.dos.isRoot() || entry.isDirectory) return {DOSERR_ACCESS_DENIED};
    unsigned attrs = 0;
    if (entry.exists) {
        attrs = attributesOf(entry);
        if (attrs & _A_RDONLY) return {DOSERR_ACCESS_DENIED};
    }
    // Written through DOS, the file gets its archive bit like any other write.
    attrs = (attrs & kSettableBits) | _A_ARCH;
    // On a disk of limited room the new content needs its clusters while the
    // old content still holds its own; the old ones come free at the rename.
    const std::uint64_t oldSize = entry.exists ? static_cast<std::uint64_t>(entry.st.st_size) : 0;
    const std::uint64_t tail = entry.exists && keepTailFrom < oldSize ? oldSize - keepTailFrom : 0;
    const std::int64_t room = gate_.clustersOf(content.size() + tail);
    if (!gate_.takeRoom(room)) return {DOSERR_DISK_FULL};
    // The new content goes to a new file: whatever other host name the old
    // one has keeps the old content, and whatever holds the name without
    // being there to DOS (a link, a FIFO) is replaced, never followed.
    const std::string temp = UnpredictableName(kReplaceTempPrefix, "-" + entry.name);
    // Step one: the whole new content in a file DOS cannot see.
    // The old file's permissions, never its set-id bits; made with them at
    // once where the host's file-mode mask leaves them whole.
    const mode_t mode = entry.exists ? (entry.st.st_mode & 0777) : 0644;
    const bool chmodAfter = entry.exists && (umask_ == kUnknownUmask || (mode & umask_) != 0);
    struct stat writtenStatus {};
    bool known = false;
    DosStatus madeTemp =
        // (The temporary's name is no file's name to DOS: no stamp of it is
        // ever asked for, so none is kept.)
        gate_.run(ChangeKind::Create, Space::Needed, {}, [&]() -> DosStatus {
            CountHostCalls();
            Fd fd(::openat(entry.dir, temp.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           chmodAfter ? 0600 : mode));
            if (!fd) return {DosErrorFromErrno(errno)};
            auto fail = [&](unsigned error) -> DosStatus {
                fd.reset();
                CountHostCalls();
                ::unlinkat(entry.dir, temp.c_str(), 0);
                return {error};
            };
            std::size_t done = 0;
            int error = WriteAll(fd.get(), content.data(), content.size(), done);
            ++counters().writes;
            counters().bytesWritten += done;
            if (error == 0 && entry.exists && keepTailFrom != kNoTail) {
                if (unsigned readError = gate_.startRead()) return fail(readError);
                struct stat old {};
                Fd from(OpenRegularFile(entry.dir, entry.name.c_str(), O_RDONLY, old));
                ++counters().opens;
                // The tail as it is on disk, its holes kept: a file that
                // claims gigabytes costs only what it holds.
                if (!from) {
                    error = errno;
                } else if (keepTailFrom < static_cast<std::uint64_t>(old.st_size)) {
                    error = CopyRange(from.get(), static_cast<off_t>(keepTailFrom), old.st_size,
                                      fd.get(), static_cast<off_t>(content.size()), counters());
                }
            }
            if (error == 0 && chmodAfter) {
                CountHostCalls();
                if (::fchmod(fd.get(), mode) != 0) error = errno;
            }
            // On disk before it replaces the old content, so that a crash of the
            // host leaves the old file or the new one, never a torn one (where
            // the file system does not see to that itself: durability.h).
            if (error == 0 && durability_.syncBeforeRename(
                                  entry.dir, entry.exists ? entry.st.st_dev : 0, entry.exists)) {
                ++counters().syncs;
                CountHostCalls();
                if (::fdatasync(fd.get()) != 0) error = errno;
            }
            if (error == 0 && !attributes_.usesFile()) {
                error = attributes_.set(fd.get(), false, entry.key, attrs);
            }
            // The new file as it will stand under the name, for a watched
            // directory to keep and for the caller's stamp.
            if (error == 0 && (directories_.watching() || written != nullptr)) {
                CountHostCalls();
                known = ::fstat(fd.get(), &writtenStatus) == 0;
            }
            CountHostCalls();
            if (::close(fd.release()) != 0 && error == 0) error = errno;
            return error != 0 ? fail(DosErrorFromErrno(error)) : DosStatus{};
        });
    if (!madeTemp) {
        CountHostCalls();
        ::unlinkat(entry.dir, temp.c_str(), 0);
        directories_.invalidate(entry.dirKey);
        gate_.takeRoom(-room);
        return madeTemp;
    }
    // Step two: the new file takes the old one's place in one rename.
    // A power cut here leaves the temporary behind, as a real one would; the
    // next open of the machine removes it.
    DosStatus renamed =
        gate_.run(ChangeKind::Rename, Space::NotNeeded, {&entry.key}, [&]() -> DosStatus {
            CountHostCalls();
            if (::renameat(entry.dir, temp.c_str(), entry.dir, entry.name.c_str()) != 0) {
                return {DosErrorFromErrno(errno)};
            }
            if (attributes_.usesFile()) attributes_.set(-1, false, entry.key, attrs);
            return {};
        });
    gate_.takeRoom(-(renamed ? gate_.clustersOf(oldSize) : room));
    if (!renamed) {
        CountHostCalls();
        ::unlinkat(entry.dir, temp.c_str(), 0);
        directories_.invalidate(entry.dirKey);
    } else if (entry.exists) {
        directories_.noteTouched(entry.dir, entry.dirKey, entry.name);
    } else {
        directories_.noteAdded(entry.dir, entry.dirKey, entry.name);
    }
    // The file the rename put there is known: its status, and the attributes
    // just written.
    if (renamed && known) {
        directories_.noteReplaced(entry.dirKey, entry.dos.components.back(), entry.name,
                                  writtenStatus, attributes_.usesFile() ? -1 : int(attrs));
        if (written != nullptr) {
            *written = FileStamp{};
            written->exists = true;
            written->size = static_cast<std::uint64_t>(writtenStatus.st_size);
            written->modifiedNs = Ns(writtenStatus.st_mtim);
            written->inode = writtenStatus.st_ino;
            written->lastChange = gate_.lastChange(entry.key);
        }
    }
    return renamed;
}

}  // namespace platform
