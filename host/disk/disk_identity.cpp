// Telling a disk from another for its journal, by what a change that was
// stopped half-way leaves as it was.
#include "host/disk/disk_identity.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/disk/positioned_io.h"

namespace host::disk {

namespace {

constexpr std::uint64_t kSector = 512;
constexpr std::uint64_t kFallback = 64 * 1024;
// Far more than the FATs and root directory of any FAT16 volume take.
constexpr std::uint64_t kMost = 16 * 1024 * 1024;

unsigned U16(const unsigned char* p) { return unsigned(p[0] | (p[1] << 8)); }

}  // namespace

std::uint64_t BlockHash(const char* data, std::size_t size, std::uint64_t hash) {
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= static_cast<unsigned char>(data[i]);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::uint64_t DeviceSize(int device) {
    std::uint64_t size = 0;
    if (::ioctl(device, BLKGETSIZE64, &size) != 0) {
        struct stat st {};
        ::fstat(device, &st);
        size = std::uint64_t(st.st_size);
    }
    return size;
}

std::uint64_t IdentityLength(int device, std::uint64_t offset, std::uint64_t deviceSize) {
    const std::uint64_t room = deviceSize > offset ? deviceSize - offset : 0;
    std::string boot;
    std::uint64_t length = kFallback;
    if (room >= kSector && ReadAt(device, boot, kSector, offset)) {
        const auto* b = reinterpret_cast<const unsigned char*>(boot.data());
        const unsigned sectorBytes = U16(b + 11);
        const unsigned reserved = U16(b + 14);
        const unsigned fats = b[16];
        const unsigned rootEntries = U16(b + 17);
        const unsigned fatSectors = U16(b + 22);
        const bool sensible = (sectorBytes == 512 || sectorBytes == 1024 || sectorBytes == 2048 ||
                               sectorBytes == 4096) &&
                              reserved > 0 && fats > 0 && fats <= 4 && fatSectors > 0;
        if (sensible) {
            length = (std::uint64_t(reserved) + std::uint64_t(fats) * fatSectors) * sectorBytes +
                     std::uint64_t(rootEntries) * 32;
        }
    }
    return std::min({length, kMost, room});
}

bool DiskIdentity(int device, std::uint64_t offset, std::uint64_t length, const Ranges& skipped,
                  std::uint64_t& identity) {
    std::string first;
    std::string region;
    if (!ReadAt(device, first, kSector, 0) || !ReadAt(device, region, length, offset)) return false;
    // Blanked where a change writes, in both copies, so that old, new and
    // half-way hash alike.
    auto blank = [&](std::string& bytes, std::uint64_t start) {
        for (const auto& [at, size] : skipped) {
            const std::uint64_t from = std::max(at, start);
            const std::uint64_t to = std::min(at + size, start + bytes.size());
            if (from < to)
                std::fill(bytes.begin() + (from - start), bytes.begin() + (to - start), 0);
        }
    };
    blank(first, 0);
    blank(region, offset);
    identity = BlockHash(region.data(), region.size(), BlockHash(first));
    return true;
}

}  // namespace host::disk
