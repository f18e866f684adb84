// Reads what a disk holds back with the real tools only: mcopy copies every
// file out with its time, mattrib lists every attribute, mdir shows the long
// names, fsck.fat -n judges the FAT. The same view of a machine directory
// comes from its files and getfattr, so the two can be compared.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "tests/disk/disk_images.h"

namespace disktest {

struct Entry {
    std::string bytes;
    unsigned attributes = 0;  // read-only 1, hidden 2, system 4, archive 32
    bool directory = false;
    bool operator==(const Entry&) const = default;
};
// Every file and directory by its path below the drive ("WINDOWS/WIN.INI").
using Tree = std::map<std::string, Entry>;

Tree ReadVolumeTree(const Volume& volume);
Tree ReadDriveTree(const std::filesystem::path& driveDir);
// The modification time of every file of the volume, as mcopy -m carries it
// out, in nanoseconds since 1970 (whole seconds, as the FAT keeps them).
std::map<std::string, std::int64_t> ReadVolumeTimes(const Volume& volume);
// The modification time of every file below a host folder, in nanoseconds:
// files written within one second are still told apart.
std::map<std::string, std::int64_t> ReadDriveTimes(const std::filesystem::path& driveDir);

// What differs between two trees, one line per path ("" when nothing does).
std::string Differences(const Tree& expected, const Tree& actual);

// "" when fsck.fat -n passes the volume, else what it reported.
std::string FsckProblems(const Volume& volume);
// The long listing of every directory of the volume (mdir -/ -a), long names included.
std::string Listing(const Volume& volume);

// Copies what a file or a block device holds into a file (cat).
void CopyBytes(const std::filesystem::path& from, const std::filesystem::path& to);
// Whether two files or devices hold the same bytes (cmp).
bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace disktest
