// The machine's watch on its directories, through inotify.
#include "platform/machine/directory_watch.h"

#include <linux/magic.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/machine/host_calls.h"
#include "platform/machine/no_follow.h"

namespace platform {

namespace {

constexpr std::uint32_t kMask = IN_ATTRIB | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                IN_EXCL_UNLINK;

// File systems whose every change passes through this host's kernel, and so
// through inotify.  (Not so: NFS, SMB, FUSE and the like, where another host
// or a server process may change files unseen; overlay file systems, whose
// layers can be changed underneath.)
bool WatchableFileSystem(int directory) {
    struct statfs fs {};
    CountHostCalls();
    if (::fstatfs(directory, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 alike
        case TMPFS_MAGIC:
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case F2FS_SUPER_MAGIC:
            return true;
        default:
            return false;
    }
}

// Set in a child of fork: the instance it inherited is its parent's, whose
// reports it must neither read nor change, so a machine of the child stops
// watching (and trusts nothing it kept).
std::atomic<bool> g_forked{false};

std::atomic<bool> g_useWatch{true};

// The process's one inotify instance and who listens to which watch.  Never
// closed: the host lets it go when the process ends.
struct Hub {
    Fd fd;
    std::mutex mutex;
    std::unordered_map<int, std::vector<DirectoryWatch*>> listeners;  // watch -> machines
    std::vector<DirectoryWatch*> all;

    static Hub& get() {
        static Hub* hub = [] {
            auto* made = new Hub;
            CountHostCalls();
            made->fd.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
            ::pthread_atfork(nullptr, nullptr, [] { g_forked = true; });
            return made;
        }();
        return *hub;
    }

    // Reads what is queued and hands each report to the machines that watch
    // its directory.  Returns the reads made.
    unsigned read() {
        alignas(inotify_event) char buffer[16384];
        unsigned reads = 0;
        for (;;) {
            CountHostCalls();
            ++reads;
            const ssize_t n = ::read(fd.get(), buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return reads;  // EAGAIN: nothing more queued
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                const std::size_t length = event->len > 0 ? std::strlen(event->name) : 0;
                // 8 characters, a dot and 3 more at most: anything longer
                // (the machine's own temporary files among them) is no name
                // of DOS's.
                if (length > 12) continue;
                const std::string name(event->name, length);
                if (event->mask & IN_Q_OVERFLOW) {
                    for (DirectoryWatch* watch : all) watch->deliver({-1, event->mask, name});
                    continue;
                }
                auto found = listeners.find(event->wd);
                if (found == listeners.end()) continue;  // a watch let go since
                for (DirectoryWatch* watch : found->second) {
                    watch->deliver({event->wd, event->mask, name});
                }
                // The host let the watch go (its directory was removed).
                if (event->mask & IN_IGNORED) listeners.erase(found);
            }
            if (static_cast<std::size_t>(n) < sizeof(buffer) / 2) return reads;  // emptied
        }
    }
};

}  // namespace

void UseDirectoryWatch(bool use) { g_useWatch = use; }

DirectoryWatch::DirectoryWatch() {
    if (!g_useWatch || !HostHasProcFd()) return;
    Hub& hub = Hub::get();
    std::lock_guard<std::mutex> lock(hub.mutex);
    if (!hub.fd) return;
    active_ = true;
    hub.all.push_back(this);
}

DirectoryWatch::~DirectoryWatch() {
    if (!active_ || g_forked) return;
    while (!watches_.empty()) remove(*watches_.begin());
    Hub& hub = Hub::get();
    std::lock_guard<std::mutex> lock(hub.mutex);
    hub.all.erase(std::remove(hub.all.begin(), hub.all.end(), this), hub.all.end());
}

int DirectoryWatch::add(int directory) {
    if (!active_ || g_forked || !HostHasProcFd()) {
        errno = ENOSYS;
        return -1;
    }
    if (!WatchableFileSystem(directory)) {
        errno = EXDEV;
        return -1;
    }
    // The magic link of the descriptor leads to exactly the directory it holds.
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/self/fd/%d", directory);
    Hub& hub = Hub::get();
    std::lock_guard<std::mutex> lock(hub.mutex);
    CountHostCalls();
    const int watch = ::inotify_add_watch(hub.fd.get(), path, kMask);
    if (watch < 0) return -1;
    if (watches_.insert(watch).second) hub.listeners[watch].push_back(this);
    return watch;
}

void DirectoryWatch::remove(int watch) {
    if (!active_ || watches_.erase(watch) == 0 || g_forked) return;
    Hub& hub = Hub::get();
    std::lock_guard<std::mutex> lock(hub.mutex);
    auto found = hub.listeners.find(watch);
    if (found == hub.listeners.end()) return;
    auto& list = found->second;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (!list.empty()) return;  // another machine of this process watches it too
    hub.listeners.erase(found);
    CountHostCalls();
    ::inotify_rm_watch(hub.fd.get(), watch);
}

void DirectoryWatch::deliver(Report report) {
    // The host's own limit of queued reports (its default).
    constexpr std::size_t kHeldAtMost = 16384;
    if (!pending_.empty() && (pending_.back().mask & IN_Q_OVERFLOW)) return;
    if (pending_.size() + 1 >= kHeldAtMost) report = {-1, IN_Q_OVERFLOW, std::string()};
    pending_.push_back(std::move(report));
}

unsigned DirectoryWatch::read(std::vector<Report>& reports) {
    reports.clear();
    if (!active_) return 0;
    if (g_forked) {
        // As if reports were lost: nothing kept is trusted, and no watch
        // can be had from here on.
        active_ = false;
        watches_.clear();
        pending_.clear();
        reports.push_back({-1, IN_Q_OVERFLOW, std::string()});
        return 0;
    }
    unsigned reads = 0;
    {
        Hub& hub = Hub::get();
        std::lock_guard<std::mutex> lock(hub.mutex);
        reads = hub.read();
    }
    reports.swap(pending_);
    for (const Report& report : reports) {
        // A watch that the host let go (its directory removed) is no longer held.
        if (report.mask & IN_IGNORED) watches_.erase(report.watch);
    }
    return reads;
}

}  // namespace platform
