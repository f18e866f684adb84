// What a command changed in the working machine's drive folder, written back
// into the FAT volume it came from, and nothing else: new, changed and deleted
// files and directories, attributes and times.  mtools is called in batches
// (one mcopy per target directory, one mattrib per attribute value), since
// each call costs about as much as a few hundred files.  mtools changes a
// read-only file when told to; the platform's rules already decided what
// could change, so the write-back writes exactly what the command left.
#pragma once

#include <string>
#include <vector>

#include "host/disk/volume_import.h"

namespace host::disk {

struct Difference {
    std::vector<std::string> deletedDirectories;  // the topmost of each deleted tree
    std::vector<std::string> deletedFiles;        // outside the deleted directories
    std::vector<std::string> newDirectories;      // parents first
    // Files renamed or moved, content unchanged (the same host file under
    // another name): renamed in the FAT too, so that their clusters stay.
    std::vector<std::pair<std::string, std::string>> moves;
    std::vector<std::string> replacedByMoves;   // old files where a moved one lands
    std::vector<std::string> writtenFiles;      // new or changed content
    std::vector<std::string> attributeChanges;  // entries whose attributes must be set
    bool empty() const {
        return deletedDirectories.empty() && deletedFiles.empty() && newDirectories.empty() &&
               moves.empty() && writtenFiles.empty() && attributeChanges.empty();
    }
};

Difference Compare(const Snapshot& before, const Snapshot& after);

// Writes the difference into `volume` from `driveFolder`.  Failure is a
// CommandError (exit 1) naming the disk; the volume is then only a private
// copy to throw away.
void WriteBack(const Difference& difference, const Snapshot& after, const std::string& driveFolder,
               const std::string& volume, const std::string& scratch, const std::string& diskName);

}  // namespace host::disk
