// The DOS view of host directories, cached: for each host directory the map
// from upper-case 8.3 names to the host names that DOS sees, so that a path is
// resolved without reading its directories again and again.
//
// Two ways of knowing that what is kept is still so:
//
// - Watched (directory_watch.h), where the host can watch the directories: a
//   directory in use is opened once (from a watched directory above it, down
//   from the drive's folder) and kept open and watched, and its listing, and
//   the status and DOS attributes of its entries as they were last asked for,
//   are trusted until the watch reports a change of them.  The watch is read
//   at the start of each DOS call (refresh), so a change the host user made
//   before the call is always seen; what the watch reports is followed (an
//   entry made or removed) or forgotten (an entry written or given new
//   attributes, a directory moved, and everything below it).  The status of a
//   regular file with more than one host name is never kept: it can change
//   through the other name, which no watch of the machine's sees.
//
// - By stamps, everywhere else: a listing is revalidated by the directory's
//   stamp (one stat) at each use.  Because host timestamps move in clock
//   ticks, a listing taken within a tick or so of the directory's last change
//   ("racy") could miss an entry made in that same tick: a name it does not
//   hold is then looked for again on the host.  The machine's own changes
//   update the listing in place and take the new stamp, so they cost no new
//   reading of the directory.  Nothing else is kept.
//
// Only regular files and directories are listed: a link, FIFO, socket or
// device does not exist to DOS, whatever its name.
//
// A listing also keeps what kind of entry each name was when it was read (from
// the directory entry itself).  A trusted listing (watched, or its stamp
// checked and not racy) vouches for that: no entry can have come, gone or
// been replaced by one of another kind without the host saying so.  So a
// caller that needs only to know that an entry is there and whether it is a
// directory can do without a stat of it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/machine/directory_watch.h"
#include "platform/machine/fd.h"
#include "platform/machine/machine.h"

namespace platform {

class DirectoryCache {
  public:
    // What a host entry is, as its directory entry says; Unknown for entries
    // the machine added itself or heard of from the watch (never guessed).
    enum class Kind : unsigned char { Unknown, File, Directory };
    // What a watched directory keeps of an entry's host status once asked:
    // the parts DOS shows or the machine checks.
    struct Status {
        mode_t mode = 0;
        nlink_t links = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};  // the host's change time: any change of the file moves it
        ino_t inode = 0;
        dev_t device = 0;
    };
    struct Name {
        std::string host;
        Kind kind = Kind::Unknown;
        bool statusKnown = false;
        bool attributesKnown = false;  // only while the status is known too
        unsigned attributes = 0;
        Status status;
    };
    struct Listing {
        std::map<std::string, Name> names;  // DOS name -> host entry, in DOS-name order
    };

    // Directories are named by their key (the host path relative to the
    // machine directory, "C/WINDOWS") and read through a descriptor of theirs.
    explicit DirectoryCache(FsCounters& counters);
    ~DirectoryCache();

    // ---- Watched directories.
    // Whether directories are watched; false from the start where the host
    // cannot watch them, and from the first directory it refuses to watch.
    bool watching() const { return watching_; }
    // Reads the watch and follows or forgets what it reports.  Returns true
    // when a directory came, went or was renamed (or a name that DOS sees
    // came or went), so that a path walked before may lead elsewhere now.
    bool refresh();
    // The descriptor of a drive's folder as a watched directory (the
    // descriptor stays the caller's); -1 when it cannot be watched, and then
    // nothing is watched any more.
    int root(int folder, const std::string& key);
    // A subdirectory of a watched directory, by its host name, opened without
    // following a link and kept open and watched; -1 with errno when it cannot
    // be opened (ENOTDIR or ELOOP: not a directory of DOS's) or watched
    // (then nothing is watched any more: see watching()).
    int subdirectory(int parent, const std::string& hostName, const std::string& key);
    // The kept descriptor of a watched directory, or -1.
    int opened(const std::string& key);

    // ---- Listings.
    // The listing of a directory; nullptr when it cannot be read.  Good until
    // the machine's next change or refresh.
    const Listing* list(int directory, const std::string& key);
    // The host name of a DOS name in a directory.  Returns false when the
    // directory cannot be read (dirOk false) or holds no such name.  vouched
    // is the entry's kind when the listing is trusted (see above), else Unknown.
    bool lookup(int directory, const std::string& key, const std::string& dosName,
                std::string& hostName, bool& dirOk, Kind& vouched);

    // ---- What a watched directory keeps of its entries.  An entry is named
    // by its directory's key, its DOS name and the host name that DOS sees
    // under it; nothing is kept of a name the listing does not hold so.
    struct Kept {
        bool statusKnown = false;
        Status status;
        bool attributesKnown = false;  // only while the status is known too
        unsigned attributes = 0;
    };
    // A copy of what is kept of an entry (nothing where the directory is not
    // watched and listed).
    Kept kept(const std::string& key, const std::string& dosName, const std::string& hostName);
    // Keeps an entry's host status, where it may be kept (Keepable); returns
    // whether it was.
    bool keepStatus(const std::string& key, const std::string& dosName, const std::string& hostName,
                    const struct stat& st);
    // Keeps an entry's DOS attributes beside its status (not where no status
    // is kept: both are forgotten together).
    void keepAttributes(const std::string& key, const std::string& dosName,
                        const std::string& hostName, unsigned attributes);
    // Whether a host status may be kept: a directory, or a regular file with
    // no other host name.
    static bool Keepable(const struct stat& st);
    static Status StatusOf(const struct stat& st);
    static void FillStat(const Status& status, struct stat& st);
    // Whether a file is still as its kept status says, where the watch alone
    // cannot tell, from its status now: the same file, with no other host
    // name, and nothing changed in it since (its change time).  A file may
    // have been given another host name since it was kept, changed through
    // it, and that name taken away again: no watch of the machine's sees it.
    static bool StillAsKept(const Status& kept, const struct stat& now);

    void invalidate(const std::string& key);
    // A directory that the machine itself moved: it and what is below it
    // are walked to afresh.
    void moved(const std::string& key);
    // The machine itself added, removed or touched an entry of a directory:
    // the listing follows (and, by stamps, takes the directory's new stamp),
    // and what was kept of the entry is forgotten.
    void noteAdded(int directory, const std::string& key, const std::string& hostName);
    void noteRemoved(int directory, const std::string& key, const std::string& hostName);
    void noteTouched(int directory, const std::string& key, const std::string& hostName = {});
    // What a watched directory keeps of one entry's status and attributes is
    // no longer so (the machine changed the entry); its listing stays good.
    void forgetEntry(const std::string& key, const std::string& hostName);
    // The machine itself renamed a file it made over an entry of a watched
    // directory (or to a new name): what the file is and the attributes it
    // was given (-1: none kept) are kept.  The watch's report of that rename
    // is the machine's own and changes nothing; a later report of the entry,
    // another rename onto it included, is seen as any other.
    void noteReplaced(const std::string& key, const std::string& dosName,
                      const std::string& hostName, const struct stat& st, int attributes);

  private:
    struct Entry {
        // By stamps.
        dev_t device = 0;
        ino_t inode = 0;
        std::int64_t modifiedNs = 0;
        std::int64_t changedNs = 0;
        bool racy = true;
        // Watched.
        bool watched = false;
        int fd = -1;     // the directory's descriptor (owned unless it is a drive's folder)
        Fd owned;        // ...held here
        int watch = -1;  // its watch
        // A drive's folder can be a folder of another drive too, one key
        // reached two ways: each way is checked once to lead to this very
        // directory (the drive's folder, or the subdirectory of its name).
        int checkedFolder = -1;
        bool checkedByName = false;
        bool listed = false;
        bool duplicates = false;  // some DOS name has more than one host name
        Listing listing;
    };
    Entry* read(int directory, const std::string& key, bool trustRacy);
    bool readListing(Entry& entry, int directory);
    bool restamp(Entry& entry, int directory);
    Entry* watchedEntry(const std::string& key);
    // The listed name of a watched directory that holds this host name, or nullptr.
    Name* keptName(const std::string& key, const std::string& dosName, const std::string& hostName);
    void added(Entry& entry, const std::string& hostName);
    // False when the listing had to be dropped (a DOS name with two host names).
    bool removed(Entry& entry, const std::string& hostName);
    void forget(Entry& entry, std::string_view hostName);
    void dropTree(const std::string& key);
    void dropEntry(const std::string& key);
    void erase(const std::string& key);
    void erase(std::unordered_map<std::string, Entry>::iterator it);
    void stopWatching();
    // Whether two descriptors hold one directory.
    bool sameDirectory(int a, int b);

    FsCounters& counters_;
    DirectoryWatch watch_;
    bool watching_ = false;
    std::size_t keptLimit_ = 256;  // watched directories kept open at most
    std::size_t keptOpen_ = 0;
    // Descriptors let go in the middle of a DOS call, when it stopped
    // watching: a caller may still be using them, so they are closed at the
    // next refresh.
    std::vector<Fd> retired_;
    std::unordered_map<std::string, Entry> entries_;
    Entry* memo_ = nullptr;  // the watched entry of memoKey_, found last
    std::string memoKey_;
    std::unordered_map<int, std::vector<std::string>> watchKeys_;  // watch -> keys
    // Renames the machine made onto entries of watched directories, whose
    // reports come at the next refresh: (key, host name).
    std::vector<std::pair<std::string, std::string>> ownRenames_;
    std::vector<DirectoryWatch::Report> reports_;  // read at each refresh
};

}  // namespace platform
