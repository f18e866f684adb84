// Disks made for the tests with the real tools (mkfs.fat, sfdisk, mtools,
// qemu-img), and read back with them: never with the program's own code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace disktest {

struct Shell {
    int exitCode = -1;
    std::string out;  // standard output and standard error together
};

// Runs a shell line.
Shell Sh(const std::string& line);
// The same, and a failed test assertion in the caller when it does not exit 0.
std::string MustSh(const std::string& line);

// A word for the shell, quoted.
std::string Q(const std::string& word);

// A bare FAT volume of `megabytes` made by mkfs.fat (-F bits).
void MakeBareFat(const std::filesystem::path& image, int megabytes, int bits);

// A raw disk with DOS's table as sfdisk reads `table` (e.g.
// "start=2048, size=30720, type=6\n"), each FAT partition listed in
// `fatStarts` (sectors) formatted FAT16 by mkfs.fat at its offset.
void MakeMbrDisk(const std::filesystem::path& image, int megabytes, const std::string& table);
void FormatAt(const std::filesystem::path& image, std::uint64_t startSector, std::uint64_t sectors,
              int bits);

// The default machine (made by deskward init with owner password OWNER1)
// copied onto drive C of `image` (mtools' image@@offset form) with mcopy.
void CopyDefaultMachineOnto(const std::string& mtoolsImage, const std::filesystem::path& scratch);

// Whether fsck.fat -n passes the FAT volume at `offset` bytes of `image`.
bool FsckClean(const std::filesystem::path& image, std::uint64_t offset,
               std::string* report = nullptr);

// The bytes of a file, or of a range of it.
std::string Bytes(const std::filesystem::path& file);
std::string Bytes(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t length);

// Whether the temporary folder `tmp` holds a work folder of the program.
bool HoldsWorkFolder(const std::filesystem::path& tmp);

// While it lives, the lock file of the disk tests' loop devices is held, so
// that no losetup of theirs tries a device that a test here works on.
class LoopDevicesHeld {
  public:
    LoopDevicesHeld();
    ~LoopDevicesHeld();
    LoopDevicesHeld(const LoopDevicesHeld&) = delete;
    LoopDevicesHeld& operator=(const LoopDevicesHeld&) = delete;

  private:
    int fd_ = -1;
};

}  // namespace disktest
