// Putting a changed FAT volume onto its disk image as one step: a new image
// is made beside the old one (a clone of it where the file system shares
// blocks, else a copy that keeps its holes), only the blocks of the volume
// that differ are written into it, it is flushed, and it is renamed over the
// old one.  Killed at any moment, the image is the old one or the new one;
// the bytes outside the volume (the partition table, other partitions, a
// VHD's footer) are the old bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace host::disk {

class WorkFolder;

// Ranges (offset in the volume, length) where `volume` differs from the disk's
// bytes from `offset` on.  Failure is a CommandError (exit 1).
std::vector<std::pair<std::uint64_t, std::uint64_t>> ChangedRanges(int disk, std::uint64_t offset,
                                                                   const std::string& volume,
                                                                   const std::string& diskName);

// The file that the name of an image leads to, through any symbolic links:
// the new image takes that file's place, so that every link to it leads to
// the new image ("" when the name leads nowhere now).
std::string ImageFile(const std::string& image);

// Replaces the image at `image` (open as `disk`) by one that holds `volume`
// (`length` bytes) at `offset` and the old bytes everywhere else: a clone of
// the old image with the blocks that differ written into it, or, where the
// file system cannot clone, the old bytes before and after the volume and
// the volume itself copied in.  `hold` is given the new image's descriptor
// before the rename, so that it is held from the moment it has the name.
// Returns false, replacing nothing, when a clone shows that no block differs.
// Failure is a CommandError (exit 1) and leaves the image as it was.
bool ReplaceImage(int disk, const std::string& image, std::uint64_t offset, std::uint64_t length,
                  const std::string& volume, WorkFolder& work,
                  const std::function<void(int)>& hold);

}  // namespace host::disk
