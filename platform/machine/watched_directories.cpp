// The watched side of the directory cache: directories kept open and
// watched, what the watch reports followed or forgotten at each DOS call, and
// what a watched directory keeps of its entries.
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/machine/directory_cache.h"
#include "platform/machine/dos_names.h"
#include "platform/machine/host_calls.h"
#include "platform/machine/no_follow.h"

namespace platform {

namespace {

bool Below(const std::string& key, const std::string& top) {
    return key.size() > top.size() && key[top.size()] == '/' &&
           key.compare(0, top.size(), top) == 0;
}

}  // namespace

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

}  // namespace platform
