// Cached DOS listings of host directories, checked by stamps or followed
// through the watch (watched_directories.cpp), and the machine's own changes
// that they follow.
#include "platform/machine/directory_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#include "platform/machine/directory_walk.h"
#include "platform/machine/dos_names.h"
#include "platform/machine/host_calls.h"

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

// What the host's entries of a directory are, read from its descriptor.
// Links, FIFOs, sockets and devices do not exist to DOS and are left out.
bool ReadEntries(int directory, FsCounters& counters,
                 std::vector<std::pair<std::string, DirectoryCache::Kind>>& out) {
    using Kind = DirectoryCache::Kind;
    ++counters.directoryScans;
    return ForEachEntry(directory, [&](const char* name, unsigned char type) {
        if (type == DT_UNKNOWN) {
            // The file system does not say in the listing: asked of the
            // entry itself, without following it.
            struct stat entry {};
            ++counters.stats;
            CountHostCalls();
            if (::fstatat(directory, name, &entry, AT_SYMLINK_NOFOLLOW) != 0) return;
            type = S_ISREG(entry.st_mode) ? DT_REG : S_ISDIR(entry.st_mode) ? DT_DIR : DT_UNKNOWN;
        }
        if (type != DT_REG && type != DT_DIR) return;
        out.emplace_back(name, type == DT_REG ? Kind::File : Kind::Directory);
    });
}

}  // namespace

DirectoryCache::DirectoryCache(FsCounters& counters) : counters_(counters) {
    watching_ = watch_.active();
    // Each watched directory holds a descriptor: a share of what the host
    // allows, leaving the most to the files DOS opens.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        keptLimit_ = std::clamp<std::size_t>(limit.rlim_cur / 4, 16, 4096);
    }
}

DirectoryCache::~DirectoryCache() = default;

void DirectoryCache::erase(const std::string& key) {
    memo_ = nullptr;
    entries_.erase(key);
}

void DirectoryCache::erase(std::unordered_map<std::string, Entry>::iterator it) {
    memo_ = nullptr;
    entries_.erase(it);
}

DirectoryCache::Status DirectoryCache::StatusOf(const struct stat& st) {
    Status status;
    status.mode = st.st_mode;
    status.links = st.st_nlink;
    status.size = st.st_size;
    status.modified = st.st_mtim;
    status.changed = st.st_ctim;
    status.inode = st.st_ino;
    status.device = st.st_dev;
    return status;
}

void DirectoryCache::FillStat(const Status& status, struct stat& st) {
    st = {};
    st.st_mode = status.mode;
    st.st_nlink = status.links;
    st.st_size = status.size;
    st.st_mtim = status.modified;
    st.st_ctim = status.changed;
    st.st_ino = status.inode;
    st.st_dev = status.device;
}

bool DirectoryCache::Keepable(const struct stat& st) {
    return S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink == 1);
}

// ---- Listings.

bool DirectoryCache::readListing(Entry& entry, int directory) {
    std::vector<std::pair<std::string, Kind>> hostNames;
    if (!ReadEntries(directory, counters_, hostNames)) return false;
    // Two host names that DOS would see as one (win.ini and WIN.INI): the first
    // in byte order is the one DOS sees, whatever order the host lists them in.
    std::sort(hostNames.begin(), hostNames.end());
    entry.listing.names.clear();
    entry.duplicates = false;
    for (auto& [hostName, kind] : hostNames) {
        std::string dosName;
        if (!ToDosName(hostName, dosName)) continue;
        Name name;
        name.host = std::move(hostName);
        name.kind = kind;
        if (!entry.listing.names.emplace(std::move(dosName), std::move(name)).second) {
            entry.duplicates = true;
        }
    }
    entry.listed = true;
    return true;
}

const DirectoryCache::Listing* DirectoryCache::list(int directory, const std::string& key) {
    Entry* entry = read(directory, key, false);
    return entry == nullptr ? nullptr : &entry->listing;
}

DirectoryCache::Entry* DirectoryCache::read(int directory, const std::string& key, bool trustRacy) {
    if (Entry* watched = watchedEntry(key)) {
        // Whatever changed since it was read, the watch has said.
        if (watched->listed) return watched;
        return readListing(*watched, watched->fd) ? watched : nullptr;
    }
    struct stat st {};
    ++counters_.stats;
    CountHostCalls();
    if (::fstat(directory, &st) != 0 || !S_ISDIR(st.st_mode)) {
        erase(key);
        return nullptr;
    }
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        Entry& e = it->second;
        if ((trustRacy || !e.racy) && e.device == st.st_dev && e.inode == st.st_ino &&
            e.modifiedNs == Ns(st.st_mtim) && e.changedNs == Ns(st.st_ctim)) {
            return &e;
        }
    }
    Entry fresh;
    if (!readListing(fresh, directory)) {
        erase(key);
        return nullptr;
    }
    fresh.device = st.st_dev;
    fresh.inode = st.st_ino;
    fresh.modifiedNs = Ns(st.st_mtim);
    fresh.changedNs = Ns(st.st_ctim);
    // Only the modification time says when entries came or went.  (Taken
    // after the stat: a change in between is seen as a changed stamp.)
    fresh.racy = IsRacy(fresh.modifiedNs);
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
        const bool trusted = entry->watched || !entry->racy;
        auto it = entry->listing.names.find(dosName);
        if (it != entry->listing.names.end()) {
            hostName = it->second.host;
            if (trusted) vouched = it->second.kind;
            return true;
        }
        if (trusted) return false;
    }
    return false;
}

bool DirectoryCache::restamp(Entry& entry, int directory) {
    if (entry.watched) return true;  // the watch tells, no stamp is needed
    struct stat st {};
    ++counters_.stats;
    CountHostCalls();
    if (::fstat(directory, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    entry.device = st.st_dev;
    entry.inode = st.st_ino;
    entry.modifiedNs = Ns(st.st_mtim);
    entry.changedNs = Ns(st.st_ctim);
    entry.racy = IsRacy(entry.modifiedNs);
    return true;
}

void DirectoryCache::added(Entry& entry, const std::string& hostName) {
    if (!entry.listed) return;
    std::string dosName;
    if (!ToDosName(hostName, dosName)) return;
    // Of two host names for one DOS name, the first in byte order stays.
    auto& names = entry.listing.names;
    auto found = names.find(dosName);
    Name fresh;
    fresh.host = hostName;  // its kind unknown: made anew, what it was is no guide
    if (found == names.end()) {
        names.emplace(dosName, std::move(fresh));
    } else if (found->second.host != hostName) {
        entry.duplicates = true;
        if (hostName < found->second.host) found->second = std::move(fresh);
    } else {
        found->second = std::move(fresh);
    }
}

bool DirectoryCache::removed(Entry& entry, const std::string& hostName) {
    if (!entry.listed) return true;
    std::string dosName;
    if (!ToDosName(hostName, dosName)) return true;
    auto& names = entry.listing.names;
    auto found = names.find(dosName);
    if (found == names.end() || found->second.host != hostName) return true;
    if (entry.duplicates) {
        // Another host name of the same DOS name may now be the one DOS sees:
        // the listing is read again.
        entry.listing.names.clear();
        entry.listed = false;
        if (!entry.watched) return false;
        return true;
    }
    names.erase(found);
    return true;
}

void DirectoryCache::forget(Entry& entry, std::string_view hostName) {
    if (!entry.listed) return;
    std::string dosName;
    if (!ToDosName(hostName, dosName)) return;
    auto found = entry.listing.names.find(dosName);
    if (found == entry.listing.names.end() || found->second.host != hostName) return;
    found->second.statusKnown = false;
    found->second.attributesKnown = false;
}

void DirectoryCache::noteAdded(int directory, const std::string& key, const std::string& hostName) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    added(it->second, hostName);
    if (!restamp(it->second, directory)) erase(it);
}

void DirectoryCache::noteRemoved(int directory, const std::string& key,
                                 const std::string& hostName) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    if (!removed(it->second, hostName)) {
        erase(it);
        return;
    }
    if (!restamp(it->second, directory)) erase(it);
}

void DirectoryCache::noteTouched(int directory, const std::string& key,
                                 const std::string& hostName) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    if (!hostName.empty()) forget(it->second, hostName);
    if (!restamp(it->second, directory)) erase(it);
}

void DirectoryCache::forgetEntry(const std::string& key, const std::string& hostName) {
    if (Entry* entry = watchedEntry(key)) forget(*entry, hostName);
}

void DirectoryCache::noteReplaced(const std::string& key, const std::string& dosName,
                                  const std::string& hostName, const struct stat& st,
                                  int attributes) {
    Entry* entry = watchedEntry(key);
    if (entry == nullptr || !entry->listed) return;
    auto found = entry->listing.names.find(dosName);
    if (found == entry->listing.names.end() || found->second.host != hostName) return;
    ownRenames_.emplace_back(key, hostName);
    Name& name = found->second;
    name.kind = Kind::File;
    if (!Keepable(st)) return;
    name.status = StatusOf(st);
    name.statusKnown = true;
    name.attributesKnown = attributes >= 0;
    name.attributes = attributes >= 0 ? static_cast<unsigned>(attributes) : 0;
}

void DirectoryCache::moved(const std::string& key) {
    if (watchedEntry(key) != nullptr) {
        dropTree(key);
    } else {
        erase(key);
    }
}

void DirectoryCache::invalidate(const std::string& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    if (it->second.watched) {
        // Kept open and watched; only its listing is read again.
        it->second.listing.names.clear();
        it->second.listed = false;
        return;
    }
    erase(it);
}

}  // namespace platform
