// Cached DOS listings of host directories.
#include "platform/machine/directory_cache.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "platform/machine/dos_names.h"

namespace platform {

namespace {

std::int64_t Ns(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// How close to the directory's last change a listing may be taken and still be
// trusted.  Host timestamps advance in kernel ticks (a few milliseconds); a
// file system that keeps whole seconds only gets a wider margin.
std::int64_t RacyMarginNs(std::int64_t modifiedNs) {
    return (modifiedNs % 1000000000) != 0 ? 50'000'000 : 2'000'000'000;
}

}  // namespace

const DirectoryCache::Listing* DirectoryCache::list(const std::filesystem::path& directory) {
    struct stat st {};
    ++counters_.stats;
    if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        entries_.erase(directory.native());
        return nullptr;
    }
    auto it = entries_.find(directory.native());
    if (it != entries_.end()) {
        const Entry& e = it->second;
        if (!e.racy && e.device == st.st_dev && e.inode == st.st_ino &&
            e.modifiedNs == Ns(st.st_mtim) && e.changedNs == Ns(st.st_ctim)) {
            return &e.listing;
        }
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) {
        entries_.erase(directory.native());
        return nullptr;
    }
    ++counters_.directoryScans;
    std::vector<std::string> hostNames;
    while (dirent* d = ::readdir(dir)) {
        std::string name = d->d_name;
        if (name != "." && name != "..") hostNames.push_back(std::move(name));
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
    // Only the modification time says when entries came or went.
    fresh.racy = Ns(now) - fresh.modifiedNs < RacyMarginNs(fresh.modifiedNs);
    for (auto& hostName : hostNames) {
        std::string dosName;
        if (ToDosName(hostName, dosName)) fresh.listing.names.emplace(dosName, hostName);
    }
    Entry& stored = entries_[directory.native()] = std::move(fresh);
    return &stored.listing;
}

bool DirectoryCache::lookup(const std::filesystem::path& directory, const std::string& dosName,
                            std::string& hostName, bool& dirOk) {
    const Listing* listing = list(directory);
    dirOk = listing != nullptr;
    if (listing == nullptr) return false;
    auto it = listing->names.find(dosName);
    if (it == listing->names.end()) return false;
    hostName = it->second;
    return true;
}

void DirectoryCache::invalidate(const std::filesystem::path& directory) {
    entries_.erase(directory.native());
}

}  // namespace platform
