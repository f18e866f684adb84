// A watch on the host directories that the machine is using (inotify).  The
// host reports every entry made, removed or renamed in a watched directory,
// every write to one of its files and every change of an entry's status or
// extended attributes, and every move or removal of the directory itself, and
// it queues each report as part of the very call that made the change.  So
// once the queue has been read, whatever it did not report is as the machine
// last saw it: reading it (one host call, which finds it empty almost always)
// is all it takes to trust a listing, an entry's status and attributes, or a
// directory kept open, at the start of each DOS call.
//
// What it cannot tell: a change that does not pass through a watched
// directory's entry.  A file with another host name can be changed through
// that name (the machine never keeps the status of such a file), and a file
// can be given another name elsewhere (the machine looks at the link count
// itself before it changes a file).  Writes through a shared memory mapping
// are not reported either.  It is only used on local file systems, where
// every change goes through this host's kernel.
//
// The machines of one process share one inotify instance, which the process
// keeps until it ends: the host lets the watches of an instance go only after
// a grace period that a closing instance waits for (some milliseconds, more
// when the host is busy), so a machine that closes only removes its watches.
// Each machine gets the reports of the directories it watches.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Lets machines opened from now on watch their directories where the host
// can (true, the default) or never (false: every machine goes by stamps), so
// that the two can be measured side by side in one process.
void UseDirectoryWatch(bool use);

class DirectoryWatch {
  public:
    // A watch of the machine's own; none where the host has none to give (no
    // inotify, or no /proc to name a directory by its descriptor), and then
    // every change must be looked for on the host.
    DirectoryWatch();
    ~DirectoryWatch();
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    bool active() const { return active_; }

    // Watches the directory of a descriptor.  Returns the watch's number, or
    // -1 (errno set) where it cannot be watched: a file system whose changes
    // may not all pass through this host's kernel (a network or user-space
    // file system), or the host's limit of watches reached.  One directory
    // watched twice gets the same number.
    int add(int directory);
    void remove(int watch);

    // A report of the host's: the watch of the directory, the IN_* bits and
    // the entry's name (empty for the directory itself).  A queue that
    // overflowed comes as one report with IN_Q_OVERFLOW and no watch.
    // Reports of names that cannot be DOS names (longer than 8.3) are left
    // out: no listing holds them and no path of DOS's leads through them.
    struct Report {
        int watch;
        std::uint32_t mask;
        std::string name;
    };
    // Reads every report queued for this machine's watches, oldest first,
    // into `reports` (emptied first); returns how many reads of the host it
    // took.
    unsigned read(std::vector<Report>& reports);

    // Holds a report for the next read: no more than the host would queue
    // (past that, they are lost as in a full queue).
    void deliver(Report report);

  private:
    bool active_ = false;
    std::set<int> watches_;  // the watches this machine holds
    std::vector<Report> pending_;
};

}  // namespace platform
