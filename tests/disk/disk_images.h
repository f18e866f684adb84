// Disks for the tests, made with the real tools only: sfdisk lays out the
// partition table, mkfs.fat formats, mcopy and mattrib put a machine in,
// qemu-img makes the formats that cannot be written in place. The project's
// own code has no part in making them, so a fault of its disk code cannot
// hide itself in its own fixture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "tests/disk/disk_tools.h"

namespace disktest {

// Where a FAT volume lies in an image file.
struct Volume {
    std::filesystem::path image;
    std::uint64_t offset = 0;  // bytes before its boot sector
    std::uint64_t bytes = 0;   // its size
    // The mtools drive option for it ("-i 'IMG@@OFFSET'").
    std::string drive() const;
};

// The first partition's first sector: 1 MiB in, where today's fdisk puts it.
inline constexpr std::uint64_t kPartitionStart = 2048;

// A raw hard-disk image of `mebibytes`: an MBR with one partition of the type
// (hex, as sfdisk takes it) from kPartitionStart to the end, formatted FAT12,
// FAT16 or FAT32.
Volume MakePartitionedImage(const std::filesystem::path& image, std::uint64_t mebibytes,
                            int fatBits = 16, const std::string& type = "06");
// The same with a second partition (FAT12, type 01) of `secondMebibytes` after the first
// (the first is the rest), holding one file of its own.
Volume MakeTwoPartitionImage(const std::filesystem::path& image, std::uint64_t mebibytes,
                             std::uint64_t secondMebibytes);
// A bare FAT image with no partition table (a floppy: 1440 KiB, FAT12).
Volume MakeBareImage(const std::filesystem::path& image, std::uint64_t kibibytes = 1440,
                     int fatBits = 12);

// The first partition of an image as sfdisk reads its table; the whole file
// when it has none.
Volume FirstPartition(const std::filesystem::path& image);

// The DOS attributes of every file and directory below a drive folder, by
// relative path ("DOS/MEM.EXE"), as getfattr reads user.DOSATTRIB (0 where
// there is none).
std::map<std::string, unsigned> DriveAttributes(const std::filesystem::path& driveDir);

// Copies a drive folder of a machine directory into the volume: every file and
// directory with its time (one mcopy -s -m), then the DOS attributes the folder
// keeps in user.DOSATTRIB (one mattrib per distinct value).
void CopyDriveInto(const Volume& volume, const std::filesystem::path& driveDir);
// Puts one file on the volume under a long name, as mcopy does: a VFAT
// long-name entry before its 8.3 entry.
void PutLongName(const Volume& volume, const std::string& longName, const std::string& bytes);

// A Windows 3.1 machine on a partitioned FAT16 image: the built-in default
// machine made by `deskward init` (owner password OWNER1) in `machineDir`, and
// its C: copied onto a fresh image at `image`.
Volume MakeMachineImage(const std::filesystem::path& image, const std::filesystem::path& machineDir,
                        std::uint64_t mebibytes = 16);

// Corrupts the volume's first FAT with dd: cluster `cluster` becomes the end
// of a chain that no directory entry starts (FAT16), so fsck finds it lost.
void MarkLostCluster(const Volume& volume, unsigned cluster);

// The 512-byte footer of a fixed VHD for a disk of `diskBytes`.
std::string FixedVhdFooter(std::uint64_t diskBytes, std::uint32_t secondsSince2000);
// Makes a raw image a fixed VHD by appending its footer.
void AppendFixedVhdFooter(const std::filesystem::path& image);

// A qcow2 image of the size, made by qemu-img.
void MakeQcow2(const std::filesystem::path& image, std::uint64_t mebibytes);

}  // namespace disktest
