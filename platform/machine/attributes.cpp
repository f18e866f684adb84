// DOS attributes of the machine's entries: read and set through descriptors,
// and the rule for a file with more than one host name.
//
// A regular file that has another host name (a hard link, made from outside
// DOS, which has none) is never changed in place: its content, its size and
// its attributes (which the host keeps on the file, not on the name) would
// change under every name at once.  Before DOS changes it, this name gets a
// file of its own: a copy of the content (holes kept), mode, times and
// attributes, written under a temporary name no one can predict and renamed
// over the name.  The change then goes to the copy; the other names keep the
// file as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dos.h"
#include "platform/machine/host_calls.h"
#include "platform/machine/host_machine.h"
#include "platform/machine/sparse_copy.h"
#include "platform/machine/temporary_names.h"

namespace platform {

namespace {

constexpr unsigned kSettableBits = _A_RDONLY | _A_HIDDEN | _A_SYSTEM | _A_ARCH;

}  // namespace

int HostMachine::giveOwnFile(const Resolved& entry, const struct stat& st, unsigned attributes,
                             bool withContent, Fd& own) {
    const std::string temp = UnpredictableName(kReplaceTempPrefix, "-" + entry.name);
    CountHostCalls();
    Fd copy(::openat(entry.dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0600));
    if (!copy) return errno;
    int error = 0;
    if (withContent) {
        struct stat now {};
        Fd source(OpenRegularFile(entry.dir, entry.name.c_str(), O_RDONLY, now));
        if (!source) {
            error = errno;
        } else if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
            error = EBUSY;  // replaced from outside since it was looked at
        } else {
            ++counters().opens;
            error = CopyRange(source.get(), 0, now.st_size, copy.get(), 0, counters());
        }
    }
    if (error == 0 && (CountHostCalls(), ::fchmod(copy.get(), st.st_mode & 0777) != 0)) {
        error = errno;
    }
    if (error == 0 && !attributes_.usesFile()) {
        error = attributes_.set(copy.get(), false, entry.key, attributes);
    }
    if (error == 0 && withContent) {
        const timespec times[2] = {st.st_atim, st.st_mtim};
        CountHostCalls();
        if (::futimens(copy.get(), times) != 0) error = errno;
    }
    // On disk before it takes the name, as a replacement is.
    if (error == 0 && durability_.syncBeforeRename(entry.dir, st.st_dev, true)) {
        ++counters().syncs;
        CountHostCalls();
        if (::fdatasync(copy.get()) != 0) error = errno;
    }
    if (error == 0) {
        CountHostCalls();
        if (::renameat(entry.dir, temp.c_str(), entry.dir, entry.name.c_str()) != 0) error = errno;
    }
    if (error != 0) {
        CountHostCalls();
        ::unlinkat(entry.dir, temp.c_str(), 0);
        return error;
    }
    directories_.noteTouched(entry.dir, entry.dirKey, entry.name);
    own = std::move(copy);
    return 0;
}

unsigned HostMachine::attributesOf(const Resolved& entry) {
    if (entry.dos.isRoot()) return _A_SUBDIR;
    return attributesOf(entry.dir, entry.dirKey, entry.dos.components.back(), entry.name,
                        entry.isDirectory, entry.keeps ? &entry.kept : nullptr);
}

unsigned HostMachine::attributesOf(int dir, const std::string& dirKey, const std::string& dosName,
                                   const std::string& hostName, bool isDirectory,
                                   const DirectoryCache::Kept* kept) {
    unsigned bits = 0;
    if (kept != nullptr && kept->attributesKnown) {
        bits = kept->attributes;
    } else {
        ++counters().stats;
        bits = attributes_.get(dir, hostName,
                               attributes_.usesFile() ? dirKey + "/" + hostName : std::string()) &
               kSettableBits;
        // Kept with the entry's status: both are good until the watch
        // reports a change of the entry.
        if (kept != nullptr && !attributes_.usesFile()) {
            directories_.keepAttributes(dirKey, dosName, hostName, bits);
        }
    }
    return isDirectory ? (bits | _A_SUBDIR) : bits;
}

bool HostMachine::unchangedSinceKept(const Resolved& entry) {
    const DirectoryCache::Status& kept = entry.kept.status;
    // A directory has no other host name: the watch sees every change of it.
    if (S_ISDIR(kept.mode)) return true;
    // A file may have changed where no watch of the machine's sees it: the
    // file itself tells.
    struct stat st {};
    ++counters().stats;
    CountHostCalls();
    if (::fstatat(entry.dir, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return DirectoryCache::StillAsKept(kept, st);
}

DosStatus HostMachine::getAttributes(const std::string& dosPath, unsigned& attributes) {
    Call call(*this);
    Resolved entry;
    if (unsigned error = resolve(dosPath, false, true, entry, Status::KindOnly)) return {error};
    attributes = attributesOf(entry);
    return {};
}

DosStatus HostMachine::setAttributes(const std::string& dosPath, unsigned attributes) {
    Call call(*this);
    Resolved entry;
    if (unsigned error = resolve(dosPath, false, true, entry, Status::KindOnly)) return {error};
    if (entry.dos.isRoot()) return {DOSERR_ACCESS_DENIED};
    // The directory and volume bits are never changed by this service: they
    // are what the entry is, not a setting.
    const unsigned bits = attributes & kSettableBits;
    // Counted and gated like every change, but not recorded as a change of the
    // file's content: a cached parse of the file stays good (attributes of the
    // settings files change at every start, their text does not).
    return gate_.run(ChangeKind::Attribute, Space::NotNeeded, {}, [&]() -> DosStatus {
        // The entry has these attributes already, and nothing changed them
        // since they were read: there is nothing to write.
        if (entry.kept.attributesKnown && entry.kept.attributes == bits &&
            unchangedSinceKept(entry)) {
            return {};
        }
        EntryRef target;
        if (int error = OpenEntry(entry.dir, entry.name.c_str(), target)) {
            return {DosErrorFromErrno(error)};
        }
        // Made a link, FIFO or the like since it was looked up: not there to DOS.
        if (!IsDosVisible(target.st)) return {DOSERR_FILE_NOT_FOUND};
        if (S_ISREG(target.st.st_mode) && target.st.st_nlink > 1 && !attributes_.usesFile()) {
            Fd own;
            return {DosErrorFromErrno(giveOwnFile(entry, target.st, bits, true, own))};
        }
        int error = attributes_.set(target.fd.get(), target.pathOnly, entry.key, bits);
        if (error == 0 && entry.keeps) {
            // What was kept of it is no longer so; the attributes just
            // written are read again when next asked for.
            directories_.forgetEntry(entry.dirKey, entry.name);
        }
        // An attribute is part of a directory's host status; its listing stays good.
        if (error == 0 && S_ISDIR(target.st.st_mode)) {
            directories_.noteTouched(target.fd.get(), entry.key);
        }
        return {DosErrorFromErrno(error)};
    });
}

void HostMachine::markArchive(OpenHandle& open) {
    if (open.archiveSet) return;
    unsigned bits = attributes_.get(open.fd.get(), false, open.key);
    if ((bits & _A_ARCH) == 0) attributes_.set(open.fd.get(), false, open.key, bits | _A_ARCH);
    open.archiveSet = true;
}

}  // namespace platform
