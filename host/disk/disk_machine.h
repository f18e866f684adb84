// A disk as a machine: the FAT volume of drive C brought into a private
// working machine directory, where the command runs as it runs on any
// machine, and what it changed written back into the disk as one step.
//
// The steps: the volume's bytes are copied into the work folder and checked
// with fsck.fat; its files come in with mtools; after a command that changes,
// only the difference goes back into that private copy, which is checked
// again; then the blocks that differ go onto the disk.  mtools never writes
// the disk itself: it writes in place, never syncs and takes no lock.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "host/disk/disk_layout.h"
#include "host/disk/volume_import.h"

namespace host::disk {

class WorkFolder;

// Whether a path names a disk (an image file or a block device) rather than
// a machine directory.
bool IsDisk(const std::string& path);

class DiskMachine {
  public:
    // Opens the disk to look (read only) or to change.  `partition` picks
    // drive C by its number (0: the first FAT partition in DOS's order).  A
    // disk that cannot be used is a CommandError with one line naming it.
    // `fd` is the descriptor the disk is held through (read-only for a look,
    // read-write for a change); it stays the holder's.
    DiskMachine(const std::string& disk, bool change, int partition, int fd);
    ~DiskMachine();
    DiskMachine(const DiskMachine&) = delete;
    DiskMachine& operator=(const DiskMachine&) = delete;

    // The working machine directory the command runs on.
    const std::string& machineDirectory() const { return machine_; }
    const std::string& name() const { return name_; }

    // The room the disk's volume has for a command that changes: its free
    // bytes less a few clusters for the directory entries that new files
    // may need, and its cluster size.
    std::uint64_t freeBytes() const { return freeBytes_; }
    std::uint32_t clusterBytes() const { return clusterBytes_; }

    // Writes what the command changed onto the disk as one step.  Failure is
    // a CommandError (exit 1), and the disk is then as it was.
    // `hold` is given the new image's descriptor before it takes the name.
    void commit(const std::function<void(int)>& hold);

    // Puts the disk's name where a message names the work folder.
    std::string named(std::string message) const;

  private:
    // Copies the volume out, checks it and brings its files into the work
    // folder (for a change, with the room the FAT has).
    void bringIn(bool change);
    void checkVolume(const std::string& when) const;

    std::string name_;
    int fd_ = -1;
    bool change_ = false;
    bool blockDevice_ = false;
    Partition partition_;
    std::unique_ptr<WorkFolder> work_;
    std::string volume_;
    std::string machine_;
    std::string drive_;
    Snapshot before_;
    std::uint64_t freeBytes_ = 0;
    std::uint32_t clusterBytes_ = 0;
};

}  // namespace host::disk
