// A new raw disk image holding a machine's drive C: DOS's partition table
// with one FAT16 partition (made with sfdisk and mkfs.fat), the drive's
// files, times and attributes in it, checked with fsck.fat, and put in place
// under its name only when whole.
#pragma once

#include <cstdint>
#include <string>

namespace host::disk {

class WorkFolder;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kDefaultImageSize = 64 * kMiB;
constexpr std::uint64_t kMinImageSize = 16 * kMiB;
constexpr std::uint64_t kMaxImageSize = 2047 * kMiB;  // FAT16 with DOS's largest clusters

// "64M", "1G", "20480K" or bytes, rounded down to whole MiB; refused (exit 2)
// outside what a FAT16 drive C can be.
std::uint64_t ParseImageSize(const std::string& text);

// Makes `image` (which must not exist) from `driveFolder`.  Failure is a
// CommandError naming the image, and leaves nothing under its name.
void MakeImage(const std::string& driveFolder, const std::string& image, std::uint64_t size,
               WorkFolder& work);

}  // namespace host::disk
