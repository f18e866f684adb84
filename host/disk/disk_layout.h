// What a disk holds, told from its header bytes: a raw hard-disk image with
// DOS's partition table, a bare FAT volume (a floppy or a partition image), a
// fixed VHD (raw data, then its footer), or a block device; and where on it
// the FAT12/16 volume of drive C lies.  Formats that cannot be written in
// place, FAT32 and anything that is not FAT are refused here with one line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host::disk {

enum class Container { Raw, Bare, FixedVhd };

// One FAT12/16 partition in DOS's order of drive letters.
struct Partition {
    int number = 0;            // as fdisk and sfdisk number it: 1-4 primary, 5... logical
    std::uint8_t type = 0;     // the partition type byte (0 for a bare volume)
    std::uint64_t offset = 0;  // bytes from the start of the disk
    std::uint64_t length = 0;  // bytes
    int fatBits = 0;           // 12 or 16
    // Why it cannot be used ("" when it can): a table entry of a FAT type
    // whose volume is damaged keeps its place in DOS's order, as DOS gives
    // it a letter all the same.
    std::string problem;
};

struct DiskLayout {
    Container container = Container::Raw;
    std::uint64_t dataLength = 0;       // the bytes a PC sees (a VHD's footer excluded)
    std::vector<Partition> partitions;  // FAT12/16 volumes in DOS's order
};

// Reads the layout through an open descriptor of a disk of `size` bytes.
// `name` is how errors name the disk.  A disk that is refused is a
// CommandError (exit code 2) with one line that says why and, for an image
// format that cannot be written in place, the command that makes a raw copy.
DiskLayout ReadDiskLayout(int fd, std::uint64_t size, const std::string& name);

// The partition that is drive C: the one numbered `number`, or, with 0, the
// first in DOS's order.  Refused (exit 2) when there is no such partition or
// it cannot be used.
const Partition& DriveC(const DiskLayout& layout, int number, const std::string& name);

// The FAT width of a boot sector (12 or 16), 32 for FAT32, 0 for no FAT.
int FatBitsOf(const unsigned char* bootSector, std::uint64_t volumeBytes);

}  // namespace host::disk
