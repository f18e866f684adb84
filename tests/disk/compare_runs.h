// One command run on a disk and on the machine directory beside it, and the
// two compared with the real tools: the same exit code and report (the
// machine's name aside), the same files, bytes and attributes, a clean FAT,
// the long name and the times of untouched files kept, a VHD footer kept.
#pragma once

#include <string>

#include "tests/disk/machine_disk.h"

namespace disktest {

// Runs the command on both and checks the disk against the directory.
void RunOnBoth(const MachineDisk& disk, const Command& command);
// Runs `status` on both: the same text, the disk byte for byte as it was.
// Returns the disk's status text.
std::string StatusOfBoth(const MachineDisk& disk);

}  // namespace disktest
