// When the new content of a replaced file must be on the disk itself before
// the rename that puts it in the old one's place.
//
// A replacement writes a new file and renames it over the old one, so that a
// crash of the host leaves the old content or the new, never an empty or
// torn file; and the renames of a start reach the disk in the order they were
// made (a key parked in one INI file before it is deleted from another).  On
// most file systems that needs the new file synced (fdatasync) before the
// rename.  Two kinds of file system keep both promises without it:
//
// - a file system in memory (tmpfs, ramfs): a crash of the host loses all of
//   it, so there is no state after a crash to keep whole;
// - ext4 with a journal in ordered or journalled data mode and auto_da_alloc:
//   when a rename replaces an existing file, ext4 writes the new file's data
//   out before the journal commits the rename, and the journal commits
//   changes in the order they were made.  A rename to a name that holds
//   nothing yet gets no such care, so a file made anew is synced.  In ordered
//   mode that holds only without dioread_nolock (the default of recent
//   kernels): with it, new blocks are written back as unwritten extents that
//   the journal does not wait for, and become written in a later commit, so
//   a crash in between leaves the renamed file reading as zeros.
//
// Everything else is synced: ext4 without a journal (fsck may bring back any
// mix of directory blocks), other file systems, and any file system whose
// kind cannot be told.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace platform {

class Durability {
  public:
    // Whether a file written anew in `directory` (a descriptor of it, on the
    // host device `device`, 0 where the caller does not know it) must be
    // synced before it is renamed to its name: over an existing file
    // (replacing) or to a name that holds nothing.
    bool syncBeforeRename(int directory, dev_t device, bool replacing);

    enum class Kind { Volatile, OrderedReplace, Plain };
    // The kind of the file system a directory is on (asked of the host once
    // per file system).
    Kind kindOf(int directory, dev_t device = 0);

    // Whether the text of /proc/fs/ext4/DEVICE/options (one option a line)
    // says that the file system commits a replacement's data before the
    // rename that makes it (auto_da_alloc, and a journal of the data, or in
    // ordered mode without dioread_nolock).
    static bool Ext4OrdersReplacements(const std::string& options);

  private:
    std::map<dev_t, Kind> known_;
};

}  // namespace platform
