// A FAT volume's files brought into a drive folder of a working machine, as
// the platform keeps a DOS disk: every file and directory with its time, its
// DOS attributes in user.DOSATTRIB, and under its 8.3 name (an entry a newer
// system gave a long name is brought in under the short name DOS sees).  And
// the snapshot of that folder that tells afterwards what a command changed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

namespace host::disk {

struct EntryState {
    bool directory = false;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    ino_t inode = 0;
    unsigned attributes = 0;  // read-only, hidden, system, archive
};

// Relative paths below the drive folder ("WINDOWS/WIN.INI") and their state.
using Snapshot = std::map<std::string, EntryState>;

// The DOS attributes an import gave, by relative path (0 where not listed).
using AttributeMap = std::map<std::string, unsigned>;

// Brings every file of `volume` (a FAT image of its own) into `driveFolder`,
// and returns the attributes it gave them.  Failure is a CommandError (exit
// 1) that names the disk as `diskName`.
AttributeMap ImportVolume(const std::string& volume, const std::string& driveFolder,
                          const std::string& scratch, const std::string& diskName);

// The state of every entry below the drive folder.  The attributes of an
// entry are read from the host unless they are known: given by the import
// (`imported`), or kept in `previous` for the same file with the same change
// time (setting an attribute changes that time).
Snapshot TakeSnapshot(const std::string& driveFolder, const AttributeMap* imported = nullptr,
                      const Snapshot* previous = nullptr);

// The DOS attributes kept on a host entry (0 when none are kept).
unsigned KeptAttributes(const std::string& hostPath);

// The bytes free on a FAT volume, as mtools counts them.
std::uint64_t FreeBytes(const std::string& volume, const std::string& scratch,
                        const std::string& diskName);

}  // namespace host::disk
