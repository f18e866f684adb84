// Cached DOS listings of host directories.
#include "platform/machine/directory_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#include "platform/machine/dos_names.h"
#include "platform/machine/no_follow.h"

namespace platform {

namespace {

std::int64_t Ns(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// How close to the directory's last change a listing may be taken and still be
// trusted.  Host timestamps advance in kernel ticks (a few milliseconds); a
// file system that keeps whole seconds only gets a wider margin.
std::int64_t RacyMarginNs(std::int64_t modifiedNs) {
    return (modifiedNs % 1000000000) != 0 ? 20'000'000 : 2'000'000'000;
}

bool IsRacy(std::int64_t modifiedNs) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return Ns(now) - modifiedNs < RacyMarginNs(modifiedNs);
}

}  // namespace

const DirectoryCache::Listing* DirectoryCache::list(int directory, const std::string& key) {
    const Entry* entry = read(directory, key, false);
    return entry == nullptr ? nullptr : &entry->listing;
}

const DirectoryCache::Entry* DirectoryCache::read(int directory, const std::string& key,
                                                  bool trustRacy) {
    struct stat st {};
    ++counters_.stats;
    if (::fstat(directory, &st) != 0 || !S_ISDIR(st.st_mode)) {
        entries_.erase(key);
        return nullptr;
    }
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        const Entry& e = it->second;
        if ((trustRacy || !e.racy) && e.device == st.st_dev && e.inode == st.st_ino &&
            e.modifiedNs == Ns(st.st_mtim) && e.changedNs == Ns(st.st_ctim)) {
            return &e;
        }
    }
    // A descriptor of its own for the reading, so the caller's keeps its place.
    int readFd = OpenDirectoryBeneath(directory, "");
    DIR* dir = readFd < 0 ? nullptr : ::fdopendir(readFd);
    if (dir == nullptr) {
        if (readFd >= 0) ::close(readFd);
        entries_.erase(key);
        return nullptr;
    }
    ++counters_.directoryScans;
    std::vector<std::pair<std::string, Kind>> hostNames;
    while (dirent* d = ::readdir(dir)) {
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        unsigned char type = d->d_type;
        if (type == DT_UNKNOWN) {
            // The file system does not say in the listing: asked of the entry
            // itself, without following it.
            struct stat entry {};
            ++counters_.stats;
            if (::fstatat(::dirfd(dir), name, &entry, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISREG(entry.st_mode) ? DT_REG : S_ISDIR(entry.st_mode) ? DT_DIR : DT_UNKNOWN;
        }
        // Links, FIFOs, sockets and devices do not exist to DOS.
        if (type != DT_REG && type != DT_DIR) continue;
        hostNames.emplace_back(name, type == DT_REG ? Kind::File : Kind::Directory);
    }
    ::closedir(dir);
    // Two host names that DOS would see as one (win.ini and WIN.INI): the first
    // in byte order is the one DOS sees, whatever order the host lists them in.
    std::sort(hostNames.begin(), hostNames.end());
    Entry fresh;
    fresh.device = st.st_dev;
    fresh.inode = st.st_ino;
    fresh.modifiedNs = Ns(st.st_mtim);
    fresh.changedNs = Ns(st.st_ctim);
    // Only the modification time says when entries came or went.  (Taken
    // after the stat: a change in between is seen as a changed stamp.)
    fresh.racy = IsRacy(fresh.modifiedNs);
    for (auto& [hostName, kind] : hostNames) {
        std::string dosName;
        if (ToDosName(hostName, dosName) &&
            !fresh.listing.names.emplace(dosName, Name{std::move(hostName), kind}).second) {
            fresh.duplicates = true;
        }
    }
    Entry& stored = entries_[key] = std::move(fresh);
    return &stored;
}

bool DirectoryCache::lookup(int directory, const std::string& key, const std::string& dosName,
                            std::string& hostName, bool& dirOk, Kind& vouched) {
    // A name found in a racy listing is checked by the caller's stat of it; a
    // name missing from one may have come in the same tick, so then the host
    // is asked.
    vouched = Kind::Unknown;
    for (bool trustRacy : {true, false}) {
        const Entry* entry = read(directory, key, trustRacy);
        dirOk = entry != nullptr;
        if (entry == nullptr) return false;
        auto it = entry->listing.names.find(dosName);
        if (it != entry->listing.names.end()) {
            hostName = it->second.host;
            if (!entry->racy) vouched = it->second.kind;
            return true;
        }
        if (!entry->racy) return false;
    }
    return false;
}

bool DirectoryCache::restamp(Entry& entry, int directory) {
    struct stat st {};
    ++counters_.stats;
    if (::fstat(directory, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    entry.device = st.st_dev;
    entry.inode = st.st_ino;
    entry.modifiedNs = Ns(st.st_mtim);
    entry.changedNs = Ns(st.st_ctim);
    entry.racy = IsRacy(entry.modifiedNs);
    return true;
}

void DirectoryCache::noteAdded(int directory, const std::string& key, const std::string& hostName) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    std::string dosName;
    if (ToDosName(hostName, dosName)) {
        // Of two host names for one DOS name, the first in byte order stays.
        auto& names = it->second.listing.names;
        auto found = names.find(dosName);
        if (found == names.end()) {
            names[dosName] = Name{hostName, Kind::Unknown};
        } else if (found->second.host != hostName) {
            it->second.duplicates = true;
            if (hostName < found->second.host) found->second = Name{hostName, Kind::Unknown};
        } else {
            found->second.kind = Kind::Unknown;  // made anew: what it was is no guide
        }
    }
    if (!restamp(it->second, directory)) entries_.erase(it);
}

void DirectoryCache::noteRemoved(int directory, const std::string& key,
                                 const std::string& hostName) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    std::string dosName;
    if (ToDosName(hostName, dosName)) {
        auto& names = it->second.listing.names;
        auto found = names.find(dosName);
        if (found != names.end() && found->second.host == hostName) {
            if (it->second.duplicates) {
                // Another host name of the same DOS name may now be the one DOS sees.
                entries_.erase(it);
                return;
            }
            names.erase(found);
        }
    }
    if (!restamp(it->second, directory)) entries_.erase(it);
}

void DirectoryCache::noteTouched(int directory, const std::string& key) {
    auto it = entries_.find(key);
    if (it != entries_.end() && !restamp(it->second, directory)) entries_.erase(it);
}

void DirectoryCache::invalidate(const std::string& key) { entries_.erase(key); }

}  // namespace platform
