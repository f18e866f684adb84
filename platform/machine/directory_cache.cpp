// Cached DOS listings of host directories, watched or checked by stamps.
#include "platform/machine/directory_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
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

bool Below(const std::string& key, const std::string& top) {
    return key.size() > top.size() && key[top.size()] == '/' &&
           key.compare(0, top.size(), top) == 0;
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

// ---- Watched directories.

void DirectoryCache::stopWatching() {
    // Everything watched is forgotten; from now on stamps tell.
    std::vector<std::string> keys;
    for (auto& [key, entry] : entries_) {
        if (!entry.watched) continue;
        keys.push_back(key);
        if (entry.owned) {
            retired_.push_back(std::move(entry.owned));
            --keptOpen_;
        }
    }
    for (const std::string& key : keys) dropEntry(key);
    watching_ = false;
}

void DirectoryCache::dropEntry(const std::string& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    const int watch = it->second.watch;
    if (it->second.owned) --keptOpen_;
    erase(it);  // closes the descriptor it owned
    if (watch < 0) return;
    auto keys = watchKeys_.find(watch);
    if (keys == watchKeys_.end()) return;
    auto& list = keys->second;
    list.erase(std::remove(list.begin(), list.end(), key), list.end());
    if (list.empty()) {
        watchKeys_.erase(keys);
        watch_.remove(watch);
    }
}

void DirectoryCache::dropTree(const std::string& key) {
    std::vector<std::string> keys;
    for (const auto& [k, entry] : entries_) {
        if (k == key || Below(k, key)) keys.push_back(k);
    }
    for (const std::string& k : keys) dropEntry(k);
}

DirectoryCache::Entry* DirectoryCache::watchedEntry(const std::string& key) {
    // The directory asked for last: a DOS call asks for the same one a few
    // times over.
    if (memo_ != nullptr && memoKey_ == key) return memo_;
    auto it = entries_.find(key);
    if (it == entries_.end() || !it->second.watched) return nullptr;
    memo_ = &it->second;
    memoKey_ = key;
    return memo_;
}

bool DirectoryCache::sameDirectory(int a, int b) {
    struct stat first {};
    struct stat second {};
    counters_.stats += 2;
    CountHostCalls(2);
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

int DirectoryCache::root(int folder, const std::string& key) {
    if (!watching_) return -1;
    if (Entry* entry = watchedEntry(key)) {
        if (entry->fd == folder || entry->checkedFolder == folder) return entry->fd;
        // The key is a folder of another drive as well.  Once the host user
        // moved this drive's folder and made another of its name, the two are
        // different directories under one key: stamps tell them apart.
        if (!sameDirectory(entry->fd, folder)) {
            stopWatching();
            return -1;
        }
        entry->checkedFolder = folder;
        return entry->fd;
    }
    dropEntry(key);  // a listing kept by stamps
    const int watch = watch_.add(folder);
    if (watch < 0) {
        stopWatching();
        return -1;
    }
    Entry& entry = entries_[key];
    entry.watched = true;
    entry.fd = folder;
    entry.watch = watch;
    watchKeys_[watch].push_back(key);
    return folder;
}

int DirectoryCache::subdirectory(int parent, const std::string& hostName, const std::string& key) {
    if (!watching_) {
        errno = ENOSYS;
        return -1;
    }
    Entry* found = watchedEntry(key);
    if (found != nullptr && (found->owned || found->checkedByName)) return found->fd;
    ++counters_.directoryOpens;
    Fd fd(OpenSubdirectory(parent, hostName.c_str()));
    if (!fd) return -1;
    if (found != nullptr) {
        // A drive's folder, kept under this key: the same directory as the
        // subdirectory of this name, or (see root) no longer.
        if (!sameDirectory(found->fd, fd.get())) {
            stopWatching();
            errno = ENOSYS;
            return -1;
        }
        found->checkedByName = true;
        return found->fd;
    }
    // Watched before its listing is read: whatever changes after the reading
    // is reported, and what changed before it is in the listing.
    const int watch = watch_.add(fd.get());
    if (watch < 0) {
        stopWatching();
        errno = ENOSYS;
        return -1;
    }
    dropEntry(key);
    Entry& entry = entries_[key];
    entry.watched = true;
    entry.fd = fd.get();
    entry.owned = std::move(fd);
    ++keptOpen_;
    entry.watch = watch;
    watchKeys_[watch].push_back(key);
    return entry.fd;
}

int DirectoryCache::opened(const std::string& key) {
    Entry* entry = watchedEntry(key);
    return entry == nullptr ? -1 : entry->fd;
}

bool DirectoryCache::refresh() {
    retired_.clear();
    if (!watching_) return false;
    bool pathsChanged = false;
    counters_.watchReads += watch_.read(reports_);
    for (const DirectoryWatch::Report& event : reports_) {
        if (event.mask & IN_Q_OVERFLOW) {
            // Reports were lost: nothing kept can be trusted.
            std::vector<std::string> all;
            for (const auto& [key, entry] : entries_) all.push_back(key);
            for (const std::string& key : all) dropEntry(key);
            pathsChanged = true;
            continue;
        }
        auto found = watchKeys_.find(event.watch);
        if (found == watchKeys_.end()) continue;
        const bool gone = (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT));
        const bool structural =
            (event.mask & (IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM)) != 0;
        // A change of the directory's own status or attributes is kept with
        // its entry in the directory above.
        if (!gone && event.name.empty()) continue;
        if (!gone && !structural) {
            // An entry written or given new attributes (the most common
            // report by far: every change the machine makes itself).
            for (const std::string& key : found->second) {
                if (Entry* entry = watchedEntry(key)) forget(*entry, event.name);
            }
            continue;
        }
        // The report of a rename the machine made itself (the first one onto
        // that name: a rename by anyone else comes after it, with a cookie of
        // its own, never folded into it) changes nothing.
        if ((event.mask & IN_MOVED_TO) && !(event.mask & IN_ISDIR) && !ownRenames_.empty()) {
            const auto& watched = found->second;
            auto own = std::find_if(ownRenames_.begin(), ownRenames_.end(), [&](const auto& r) {
                return r.second == event.name &&
                       std::find(watched.begin(), watched.end(), r.first) != watched.end();
            });
            if (own != ownRenames_.end()) {
                ownRenames_.erase(own);
                continue;
            }
        }
        const std::vector<std::string> keys = found->second;  // dropping entries changes the map
        for (const std::string& key : keys) {
            if (gone) {
                // The directory itself moved or went: it and everything below
                // it are walked to afresh.
                dropTree(key);
                pathsChanged = true;
                continue;
            }
            Entry* entry = watchedEntry(key);
            if (entry == nullptr) continue;
            const std::string& name = event.name;
            std::string dosName;
            const bool dosVisible = ToDosName(name, dosName);
            if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
                added(*entry, name);
            } else if (!removed(*entry, name)) {
                entry = nullptr;
            }
            // A directory that came or went takes the paths below it along; a
            // name DOS sees may now stand for another host entry.
            if (event.mask & IN_ISDIR) {
                dropTree(key + "/" + name);
                pathsChanged = true;
            }
            if (dosVisible) pathsChanged = true;
            if (entry != nullptr && (event.mask & (IN_ATTRIB | IN_MODIFY))) forget(*entry, name);
        }
    }
    // Every rename of the machine's own has been reported by now (the host
    // queues the report before the rename returns), or the queue overflowed.
    ownRenames_.clear();
    // Too many directories kept open: all are let go, and opened again as
    // they are used.
    if (keptOpen_ > keptLimit_) {
        std::vector<std::string> all;
        for (const auto& [key, entry] : entries_) {
            if (entry.watched) all.push_back(key);
        }
        for (const std::string& key : all) dropEntry(key);
        pathsChanged = true;
    }
    return pathsChanged;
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

// ---- What a watched directory keeps of its entries.

DirectoryCache::Name* DirectoryCache::keptName(const std::string& key, const std::string& dosName,
                                               const std::string& hostName) {
    Entry* entry = watchedEntry(key);
    if (entry == nullptr || !entry->listed) return nullptr;
    auto it = entry->listing.names.find(dosName);
    if (it == entry->listing.names.end() || it->second.host != hostName) return nullptr;
    return &it->second;
}

DirectoryCache::Kept DirectoryCache::kept(const std::string& key, const std::string& dosName,
                                          const std::string& hostName) {
    Kept copy;
    if (const Name* name = keptName(key, dosName, hostName)) {
        copy.statusKnown = name->statusKnown;
        copy.status = name->status;
        copy.attributesKnown = name->statusKnown && name->attributesKnown;
        copy.attributes = name->attributes;
    }
    return copy;
}

bool DirectoryCache::keepStatus(const std::string& key, const std::string& dosName,
                                const std::string& hostName, const struct stat& st) {
    if (!Keepable(st)) return false;
    Name* name = keptName(key, dosName, hostName);
    if (name == nullptr) return false;
    name->status = StatusOf(st);
    name->statusKnown = true;
    return true;
}

void DirectoryCache::keepAttributes(const std::string& key, const std::string& dosName,
                                    const std::string& hostName, unsigned attributes) {
    Name* name = keptName(key, dosName, hostName);
    if (name == nullptr || !name->statusKnown) return;
    name->attributes = attributes;
    name->attributesKnown = true;
}

bool DirectoryCache::StillAsKept(const Status& kept, const struct stat& now) {
    return S_ISREG(now.st_mode) && now.st_nlink == 1 && now.st_ino == kept.inode &&
           now.st_dev == kept.device && now.st_ctim.tv_sec == kept.changed.tv_sec &&
           now.st_ctim.tv_nsec == kept.changed.tv_nsec;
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
