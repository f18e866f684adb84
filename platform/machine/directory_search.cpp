// DOS directory search (find first / find next): the entries of a directory
// that match a pattern and whose hidden, system and directory bits the mask
// lets through, each with the size, date and attributes the host has now.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "dos.h"
#include "platform/machine/dos_names.h"
#include "platform/machine/host_calls.h"
#include "platform/machine/host_machine.h"

namespace platform {

namespace {

void DosDateTime(const struct stat& st, std::uint16_t& date, std::uint16_t& time) {
    std::time_t t = st.st_mtim.tv_sec;
    // The files of a directory mostly share their last second of change: the
    // last one turned into a DOS date is turned again at no cost.  (The time
    // zone is the one localtime_r read at its first call, as it keeps it.)
    static thread_local std::time_t lastTime = -1;
    static thread_local std::uint16_t lastDate = 0, lastClock = 0;
    if (t == lastTime) {
        date = lastDate;
        time = lastClock;
        return;
    }
    std::tm local{};
    localtime_r(&t, &local);
    int year = local.tm_year + 1900;
    if (year < 1980) {
        date = (1 << 5) | 1;  // DOS dates begin on 1 January 1980
        time = 0;
    } else {
        if (year > 2107) year = 2107;
        date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) |
                                          local.tm_mday);
        time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                          (local.tm_sec / 2));
    }
    lastTime = t;
    lastDate = date;
    lastClock = time;
}

}  // namespace

DosStatus HostMachine::find(const std::string& dosPattern, unsigned mask,
                            std::vector<DosEntry>& entries) {
    Call call(*this);
    entries.clear();
    Resolved target;
    if (unsigned error = resolve(dosPattern, true, false, target)) return {error};
    if (target.dos.isRoot()) return {DOSERR_PATH_NOT_FOUND};
    char fields[11];
    if (!ExpandPattern(target.dos.components.back(), fields)) return {DOSERR_PATH_NOT_FOUND};
    // Volume labels: this machine's drives have none.
    if ((mask & 0xFF) == _A_VOLID) return {};
    const unsigned visible = mask & (_A_HIDDEN | _A_SYSTEM | _A_SUBDIR);
    auto add = [&](const std::string& name, const struct stat& st, unsigned attrs) {
        if ((attrs & (_A_HIDDEN | _A_SYSTEM | _A_SUBDIR) & ~visible) != 0) return;
        DosEntry found;
        found.name = name;
        found.attributes = attrs;
        found.size = S_ISDIR(st.st_mode)         ? 0
                     : st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu
                                                 : static_cast<std::uint32_t>(st.st_size);
        DosDateTime(st, found.dosDate, found.dosTime);
        entries.push_back(std::move(found));
    };
    // An entry of the directory, its status asked for here (without following
    // it) unless the caller has just had it or the watched directory keeps it.
    const bool keeps = target.keeps;
    auto admit = [&](const std::string& dosName, const std::string& hostName,
                     const struct stat* known = nullptr) {
        DirectoryCache::Kept kept;
        if (known != nullptr) {
            kept = target.kept;
        } else if (keeps) {
            kept = directories_.kept(target.dirKey, dosName, hostName);
        }
        struct stat st {};
        if (known != nullptr) {
            st = *known;
        } else if (kept.statusKnown) {
            DirectoryCache::FillStat(kept.status, st);
        } else {
            ++counters().stats;
            CountHostCalls();
            if (::fstatat(target.dir, hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
            if (!IsDosVisible(st)) return;  // made a link or the like since it was listed
            if (keeps) directories_.keepStatus(target.dirKey, dosName, hostName, st);
        }
        add(dosName, st,
            attributesOf(target.dir, target.dirKey, dosName, hostName, S_ISDIR(st.st_mode),
                         keeps ? &kept : nullptr));
    };
    // "." is the directory itself; ".." the one above it, the drive's root
    // when the directory is at the top.
    auto admitDirectory = [&](const char* dosName, int fd, const std::string& key, bool isRoot) {
        struct stat st {};
        ++counters().stats;
        CountHostCalls();
        if (::fstat(fd, &st) != 0) return;
        unsigned attrs = _A_SUBDIR;
        if (!isRoot) {
            ++counters().stats;
            attrs |=
                attributes_.get(fd, false, key) & (_A_RDONLY | _A_HIDDEN | _A_SYSTEM | _A_ARCH);
        }
        add(dosName, st, attrs);
    };
    const DosPath dirPath = target.dos.parent();
    if (!dirPath.isRoot() && (visible & _A_SUBDIR) != 0) {
        if (MatchesPattern(".", fields)) admitDirectory(".", target.dir, target.dirKey, false);
        if (MatchesPattern("..", fields)) {
            const std::size_t slash = target.relative.rfind('/');
            const std::string above =
                slash == std::string::npos ? std::string() : target.relative.substr(0, slash);
            const std::string aboveKey =
                above.empty() ? target.drive->key : target.drive->key + "/" + above;
            Fd up;
            int upFd = directories_.opened(aboveKey);
            if (upFd < 0) {
                ++counters().directoryOpens;
                up.reset(OpenDirectoryBeneath(target.drive->root.get(), above));
                upFd = up.get();
            }
            if (upFd >= 0) admitDirectory("..", upFd, aboveKey, above.empty());
        }
    }
    const std::string& last = target.dos.components.back();
    if (!HasWildcards(last)) {
        // A pattern without wild cards names one entry at most: it is looked
        // up, so a search for one file costs the same in a large directory.
        // Found by the resolution, it comes with the status just asked for.
        if (target.exists && MatchesPattern(last, fields)) {
            admit(last, target.name, &target.st);
            return {};
        }
        if (target.unlisted) return {};
    }
    // A wild-card pattern's listing was checked by the resolution just now.
    const DirectoryCache::Listing* listing =
        target.listing != nullptr ? target.listing : directories_.list(target.dir, target.dirKey);
    if (listing == nullptr) return {DOSERR_PATH_NOT_FOUND};
    if (!HasWildcards(last)) {
        std::string name(fields, 8);
        name.erase(name.find_last_not_of(' ') + 1);
        std::string ext(fields + 8, 3);
        ext.erase(ext.find_last_not_of(' ') + 1);
        if (!ext.empty()) name.append(".").append(ext);
        auto it = listing->names.find(name);
        if (it != listing->names.end() && MatchesPattern(it->first, fields)) {
            const std::string dosName = it->first, hostName = it->second.host;
            admit(dosName, hostName);
        }
        return {};
    }
    // Admitting an entry asks the host about it, never changes the listing.
    for (const auto& [dosName, name] : listing->names) {
        if (MatchesPattern(dosName, fields)) admit(dosName, name.host);
    }
    return {};
}

}  // namespace platform
