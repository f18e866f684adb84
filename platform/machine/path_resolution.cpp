// DOS paths resolved onto the host: from the drive's folder down, one
// directory descriptor at a time, each component matched in its directory's
// DOS listing and opened without following a link.
//
// Where the directories are watched (directory_cache.h), each directory on
// the way is opened once, from the one above it, and kept open: a path is then
// resolved in memory, and the watch, read at the start of the DOS call, says
// whether any directory on it moved.  Elsewhere a directory walked to once is
// opened again from the drive's folder in one call that follows no link
// (no_follow.h), so only the listing of the last directory is checked.  The
// two ways to the directory are directoryWatched and directoryByStamps; the
// last component is looked up in it the same way for both (lastComponent).
#include <fcntl.h>
#include <sys/stat.h>

#include "dos.h"
#include "platform/machine/dos_names.h"
#include "platform/machine/host_calls.h"
#include "platform/machine/host_machine.h"

namespace platform {

namespace {

// "C:\A\B" for the directory of the last component of C:\A\B\NAME.
std::string DirectoryText(const DosPath& path) {
    std::string text;
    text.push_back(path.drive);
    text.push_back(':');
    const auto& parts = path.components;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) text.append("\\").append(parts[i]);
    return text;
}

}  // namespace

unsigned HostMachine::resolve(const std::string& text, bool allowWildcards, bool mustExist,
                              Resolved& out, Status status) {
    // Twice at most: a directory opened again where it was walked to before
    // that can no longer be listed is walked to afresh, once.
    for (;;) {
        out = Resolved{};
        if (unsigned error = ParseDosPath(text, current_, allowWildcards, out.dos)) return error;
        auto found = drives_.find(out.dos.drive);
        if (found == drives_.end()) return DOSERR_INVALID_DRIVE;
        const Drive& drive = found->second;
        if (drive.noDisk || drive.notReady) {
            criticalError();
            return DOSERR_NOT_READY;
        }
        out.drive = &drive;
        // The directory of the last component: watched where the host
        // watches (and goes on watching all the way down), else by stamps.
        unsigned error = 0;
        bool fromMemo = false;
        if (!directories_.watching() || !directoryWatched(drive, out, error)) {
            error = directoryByStamps(drive, out, fromMemo);
        }
        if (error != 0) return error;
        error = lastComponent(out, mustExist, status);
        if (error != kDirectoryGone) return error;
        if (!fromMemo) return DOSERR_PATH_NOT_FOUND;
        walked_.erase(DirectoryText(out.dos));
    }
}

unsigned HostMachine::walk(const Drive& drive, const std::vector<std::string>& parts, Resolved& out,
                           std::string& relative) {
    out.heldDir.reset();
    out.dir = drive.root.get();
    relative.clear();
    std::string key = drive.key;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string hostName;
        bool dirOk = false;
        DirectoryCache::Kind vouched = DirectoryCache::Kind::Unknown;
        if (!directories_.lookup(out.dir, key, parts[i], hostName, dirOk, vouched)) {
            return DOSERR_PATH_NOT_FOUND;
        }
        // A file in the middle of a path, or an entry that has become a link
        // since the listing was read: no directory of DOS's.
        ++counters().directoryOpens;
        int next = OpenSubdirectory(out.dir, hostName.c_str());
        if (next < 0) return DOSERR_PATH_NOT_FOUND;
        out.heldDir.reset(next);
        out.dir = next;
        if (!relative.empty()) relative += '/';
        relative += hostName;
        key.append("/").append(hostName);
    }
    return 0;
}

unsigned HostMachine::directoryByStamps(const Drive& drive, Resolved& out, bool& fromMemo) {
    const auto& parts = out.dos.components;
    fromMemo = false;
    std::string relative;
    std::string walkedKey;
    if (parts.size() >= 2) {
        walkedKey = DirectoryText(out.dos);
        auto walked = walked_.find(walkedKey);
        if (walked != walked_.end()) {
            ++counters().directoryOpens;
            int fd = OpenDirectoryBeneath(drive.root.get(), walked->second);
            if (fd >= 0) {
                out.heldDir.reset(fd);
                out.dir = fd;
                relative = walked->second;
                fromMemo = true;
            } else {
                walked_.erase(walked);  // gone, or a link by now: walked to afresh
            }
        }
    }
    if (!fromMemo) {
        if (unsigned error = walk(drive, parts, out, relative)) return error;
        if (parts.size() >= 2) walked_[walkedKey] = relative;
    }
    out.dirKey = drive.key;
    if (!relative.empty()) out.dirKey.append("/").append(relative);
    out.relative = std::move(relative);
    return 0;
}

bool HostMachine::directoryWatched(const Drive& drive, Resolved& out, unsigned& error) {
    const auto& parts = out.dos.components;
    error = 0;
    std::string walkedKey;
    if (parts.size() >= 2) {
        walkedKey = DirectoryText(out.dos);
        auto walked = walked_.find(walkedKey);
        if (walked != walked_.end()) {
            std::string key = drive.key + "/" + walked->second;
            const int fd = directories_.opened(key);
            if (fd >= 0) {
                out.dir = fd;
                out.dirKey = std::move(key);
                out.relative = walked->second;
                out.keeps = true;
                return true;
            }
            walked_.erase(walked);
        }
    }
    int dir = directories_.root(drive.root.get(), drive.key);
    if (dir < 0) return false;
    std::string key = drive.key;
    std::string relative;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string hostName;
        bool dirOk = false;
        DirectoryCache::Kind vouched = DirectoryCache::Kind::Unknown;
        if (!directories_.lookup(dir, key, parts[i], hostName, dirOk, vouched) ||
            vouched == DirectoryCache::Kind::File) {
            error = DOSERR_PATH_NOT_FOUND;
            return true;
        }
        std::string childKey = key + "/" + hostName;
        const int child = directories_.subdirectory(dir, hostName, childKey);
        if (child < 0) {
            if (!directories_.watching()) return false;
            // Not a directory (any more), or a link: no directory of DOS's.
            error = DOSERR_PATH_NOT_FOUND;
            return true;
        }
        dir = child;
        key = std::move(childKey);
        if (!relative.empty()) relative += '/';
        relative += hostName;
    }
    if (parts.size() >= 2) walked_[walkedKey] = relative;
    out.dir = dir;
    out.dirKey = std::move(key);
    out.relative = std::move(relative);
    out.keeps = true;
    return true;
}

unsigned HostMachine::lastComponent(Resolved& out, bool mustExist, Status status) {
    const auto& parts = out.dos.components;
    if (parts.empty()) {
        out.key = out.dirKey;
        out.exists = true;
        out.isDirectory = true;
        if (!out.keeps || status == Status::Full) {
            ++counters().stats;
            CountHostCalls();
            ::fstat(out.dir, &out.st);
        }
        return 0;
    }
    const std::string& last = parts.back();
    const bool wild = HasWildcards(last);
    std::string hostName;
    bool dirOk = false;
    DirectoryCache::Kind vouched = DirectoryCache::Kind::Unknown;
    const bool listed =
        !wild && directories_.lookup(out.dir, out.dirKey, last, hostName, dirOk, vouched);
    auto missing = [&]() {
        out.name = last;
        out.key = out.dirKey + "/" + last;
        return mustExist ? DOSERR_FILE_NOT_FOUND : 0u;
    };
    if (!listed) {
        if (!wild && !dirOk) return kDirectoryGone;
        if (wild) {
            out.listing = directories_.list(out.dir, out.dirKey);
            if (out.listing == nullptr) return kDirectoryGone;
        }
        out.unlisted = !wild;
        return missing();
    }
    out.name = hostName;
    out.key = out.dirKey + "/" + hostName;
    if (out.keeps) out.kept = directories_.kept(out.dirKey, last, hostName);
    if (status == Status::KindOnly && vouched != DirectoryCache::Kind::Unknown) {
        out.exists = true;
        out.isDirectory = vouched == DirectoryCache::Kind::Directory;
        return 0;
    }
    if (out.kept.statusKnown) {
        DirectoryCache::FillStat(out.kept.status, out.st);
        out.exists = true;
        out.isDirectory = S_ISDIR(out.st.st_mode);
        return 0;
    }
    ++counters().stats;
    CountHostCalls();
    if (::fstatat(out.dir, hostName.c_str(), &out.st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !IsDosVisible(out.st)) {
        // Gone since the listing was read, or no longer a file or directory:
        // seen as missing.
        directories_.invalidate(out.dirKey);
        out.kept = {};
        out.st = {};
        return missing();
    }
    if (out.keeps && directories_.keepStatus(out.dirKey, last, hostName, out.st)) {
        out.kept.statusKnown = true;
        out.kept.status = DirectoryCache::StatusOf(out.st);
    }
    out.exists = true;
    out.isDirectory = S_ISDIR(out.st.st_mode);
    return 0;
}

DosStatus HostMachine::fullPath(const std::string& dosPath, std::string& full) const {
    DosPath parsed;
    if (unsigned error = ParseDosPath(dosPath, current_, true, parsed)) return {error};
    full = parsed.full();
    return {};
}

DosStatus HostMachine::hostPath(const std::string& dosPath, std::filesystem::path& host,
                                bool mustExist) {
    Call call(*this);
    Resolved entry;
    if (unsigned error = resolve(dosPath, false, mustExist, entry)) return {error};
    host = directory_ / entry.key;
    return {};
}

}  // namespace platform
