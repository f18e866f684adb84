// The DOS view of host directories, cached: for each host directory the map
// from upper-case 8.3 names to the host names that DOS sees, so that a path is
// resolved without reading its directories again and again.
//
// A listing is revalidated by the directory's stamp (one stat).  Because host
// timestamps move in clock ticks, a listing taken within a tick or so of the
// directory's last change ("racy") could miss an entry made in that same
// tick: a name it does not hold is then looked for again on the host.  The
// machine's own changes update the listing in place and take the new stamp,
// so they cost no new reading of the directory.
//
// Only regular files and directories are listed: a link, FIFO, socket or
// device does not exist to DOS, whatever its name.
//
// A listing also keeps what kind of entry each name was when it was read (from
// the directory entry itself).  A trusted listing (its stamp checked and not
// racy) vouches for that: no entry can have come, gone or been replaced by one
// of another kind without changing the directory's stamp.  So a caller that
// needs only to know that an entry is there and whether it is a directory can
// do without a stat of it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "platform/machine/machine.h"

namespace platform {

class DirectoryCache {
  public:
    // What a host entry is, as its directory entry says; Unknown for entries
    // the machine added itself (never guessed).
    enum class Kind : unsigned char { Unknown, File, Directory };
    struct Name {
        std::string host;
        Kind kind = Kind::Unknown;
    };
    struct Listing {
        std::map<std::string, Name> names;  // DOS name -> host entry, in DOS-name order
    };

    // Directories are named by their key (the host path relative to the
    // machine directory, "C/WINDOWS") and read through a descriptor of theirs.
    explicit DirectoryCache(FsCounters& counters) : counters_(counters) {}

    // The listing of a directory; nullptr when it cannot be read.
    const Listing* list(int directory, const std::string& key);
    // The host name of a DOS name in a directory.  Returns false when the
    // directory cannot be read (dirOk false) or holds no such name.  vouched
    // is the entry's kind when the listing is trusted (see above), else Unknown.
    bool lookup(int directory, const std::string& key, const std::string& dosName,
                std::string& hostName, bool& dirOk, Kind& vouched);
    void invalidate(const std::string& key);
    // The machine itself added, removed or touched an entry of a directory:
    // the listing follows and takes the directory's new stamp.
    void noteAdded(int directory, const std::string& key, const std::string& hostName);
    void noteRemoved(int directory, const std::string& key, const std::string& hostName);
    void noteTouched(int directory, const std::string& key);

  private:
    struct Entry;
    const Entry* read(int directory, const std::string& key, bool trustRacy);
    bool restamp(Entry& entry, int directory);
    struct Entry {
        dev_t device = 0;
        ino_t inode = 0;
        std::int64_t modifiedNs = 0;
        std::int64_t changedNs = 0;
        bool racy = true;
        bool duplicates = false;  // some DOS name has more than one host name
        Listing listing;
    };
    FsCounters& counters_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace platform
