// Telling a disk's kind from its header bytes and finding its FAT volumes.
#include "host/disk/disk_layout.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "host/command_error.h"
#include "host/disk/positioned_io.h"

namespace host::disk {

namespace {

constexpr std::uint64_t kSector = 512;

unsigned Le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
std::uint32_t Be32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

using Sector = std::array<unsigned char, kSector>;

// Reads one sector; a disk shorter than that reads as zeros past its end.
Sector ReadSector(int fd, std::uint64_t offset, const std::string& name) {
    Sector sector{};
    if (ReadUpTo(fd, sector.data(), sector.size(), offset) == SIZE_MAX) {
        throw Failure("cannot read '" + name + "': " + std::strerror(errno));
    }
    return sector;
}

// A name in single quotes for a shell line, with any quote in it escaped.
std::string ShellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

[[noreturn]] void RefuseFormat(const std::string& name, const std::string& format) {
    std::string raw = name;
    const std::size_t dot = raw.find_last_of('.');
    const std::size_t slash = raw.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) raw.resize(dot);
    raw += "-raw.img";
    throw UsageError("'" + name + "' is " + format +
                     ", which cannot be changed in place; make a raw copy with: qemu-img convert "
                     "-O raw " +
                     ShellQuoted(name) + " " + ShellQuoted(raw));
}

bool IsFatPartitionType(std::uint8_t type) {
    return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0E;
}
bool IsFat32PartitionType(std::uint8_t type) { return type == 0x0B || type == 0x0C; }
bool IsExtendedType(std::uint8_t type) { return type == 0x05 || type == 0x0F; }

struct Entry {
    std::uint8_t type;
    std::uint64_t firstSector;
    std::uint64_t sectors;
};

Entry EntryAt(const Sector& table, int index) {
    const unsigned char* e = table.data() + 446 + 16 * index;
    return Entry{e[4], Le32(e + 8), Le32(e + 12)};
}

bool HasSignature(const Sector& s) { return s[510] == 0x55 && s[511] == 0xAA; }

// Adds one FAT partition of the table, with what makes it unusable.
void AddPartition(int fd, const DiskLayout& layout, int number, const Entry& entry,
                  std::uint64_t firstSector, const std::string& name,
                  std::vector<Partition>& into) {
    Partition partition{number, entry.type, firstSector * kSector, entry.sectors * kSector, 0, ""};
    const std::string which = "partition " + std::to_string(number) + " of '" + name + "'";
    if (entry.sectors == 0 || partition.offset + partition.length > layout.dataLength) {
        partition.problem = which + " reaches past the end of the disk (" +
                            std::to_string(partition.offset + partition.length) + " of " +
                            std::to_string(layout.dataLength) +
                            " bytes): the partition table is damaged or the image was cut short";
        into.push_back(partition);
        return;
    }
    const Sector boot = ReadSector(fd, partition.offset, name);
    partition.fatBits = FatBitsOf(boot.data(), 0);
    if (partition.fatBits == 32) {
        partition.problem = which + " is FAT32, which Windows 3.1 and DOS cannot use";
    } else if (partition.fatBits == 0) {
        partition.problem = which + " has partition type " + std::to_string(entry.type) +
                            " but holds no FAT file system";
    } else if (FatBitsOf(boot.data(), partition.length) == 0) {
        partition.problem = which + " holds a FAT larger than the partition";
    }
    into.push_back(partition);
}

}  // namespace

int FatBitsOf(const unsigned char* b, std::uint64_t volumeBytes) {
    const unsigned bytesPerSector = Le16(b + 11);
    const unsigned sectorsPerCluster = b[13];
    const unsigned reserved = Le16(b + 14);
    const unsigned fats = b[16];
    const unsigned rootEntries = Le16(b + 17);
    const bool jump = b[0] == 0xEB || b[0] == 0xE9;
    const bool sectorSizeOk = bytesPerSector >= 512 && bytesPerSector <= 4096 &&
                              (bytesPerSector & (bytesPerSector - 1)) == 0;
    const bool clusterOk =
        sectorsPerCluster != 0 && (sectorsPerCluster & (sectorsPerCluster - 1)) == 0;
    if (!jump || !sectorSizeOk || !clusterOk || reserved == 0 || fats == 0 || fats > 2) return 0;
    const std::uint64_t fatSectors = Le16(b + 22) != 0 ? Le16(b + 22) : Le32(b + 36);
    const std::uint64_t totalSectors = Le16(b + 19) != 0 ? Le16(b + 19) : Le32(b + 32);
    if (Le16(b + 22) == 0 && fatSectors != 0 && rootEntries == 0) return 32;
    const std::uint64_t rootSectors = (rootEntries * 32ull + bytesPerSector - 1) / bytesPerSector;
    const std::uint64_t meta = reserved + fats * fatSectors + rootSectors;
    if (fatSectors == 0 || totalSectors <= meta) return 0;
    if (volumeBytes != 0 && totalSectors * bytesPerSector > volumeBytes) return 0;
    const std::uint64_t clusters = (totalSectors - meta) / sectorsPerCluster;
    if (clusters < 4085) return 12;
    if (clusters < 65525) return 16;
    return 32;
}

DiskLayout ReadDiskLayout(int fd, std::uint64_t size, const std::string& name) {
    DiskLayout layout;
    layout.dataLength = size;
    if (size < kSector)
        throw UsageError("no machine at '" + name +
                         "': not a directory, and no DOS disk (too short to hold one)");
    const Sector first = ReadSector(fd, 0, name);
    if (std::memcmp(first.data(), "QFI\xfb", 4) == 0) RefuseFormat(name, "a qcow2 image");
    if (std::memcmp(first.data(), "KDMV", 4) == 0 ||
        std::memcmp(first.data(), "# Disk DescriptorFile", 21) == 0) {
        RefuseFormat(name, "a VMDK image");
    }
    if (Le32(first.data() + 64) == 0xBEDA107F) RefuseFormat(name, "a VDI image");
    if (std::memcmp(first.data(), "conectix", 8) == 0) RefuseFormat(name, "a dynamic VHD");
    const Sector last = ReadSector(fd, size - kSector, name);
    if (std::memcmp(last.data(), "conectix", 8) == 0) {
        const std::uint32_t diskType = Be32(last.data() + 60);
        if (diskType != 2) RefuseFormat(name, "a dynamic or differencing VHD");
        layout.container = Container::FixedVhd;
        layout.dataLength = size - kSector;
    }

    // A FAT boot sector at the start: a floppy or a partition on its own.
    const int bareBits = FatBitsOf(first.data(), layout.dataLength);
    if (bareBits == 32) {
        throw UsageError("'" + name + "' is FAT32, which Windows 3.1 and DOS cannot use");
    }
    if (bareBits != 0) {
        if (layout.container != Container::FixedVhd) layout.container = Container::Bare;
        layout.partitions.push_back(Partition{0, 0, 0, layout.dataLength, bareBits, ""});
        return layout;
    }
    if (!HasSignature(first)) {
        throw UsageError("no machine at '" + name +
                         "': not a directory, and no DOS disk (neither a FAT nor a partition "
                         "table in its first sector)");
    }

    // DOS's order: the first primary FAT partition is C:, then the logical
    // drives of the extended partition, then the other primary partitions.
    std::vector<Partition> primaries;
    std::vector<Partition> logicals;
    bool sawFat32 = false;
    for (int i = 0; i < 4; ++i) {
        const Entry entry = EntryAt(first, i);
        if (IsFatPartitionType(entry.type)) {
            AddPartition(fd, layout, i + 1, entry, entry.firstSector, name, primaries);
        } else if (IsFat32PartitionType(entry.type)) {
            sawFat32 = true;
        } else if (IsExtendedType(entry.type)) {
            const std::uint64_t base = entry.firstSector;
            std::uint64_t next = base;
            int number = 5;
            // Each link of the chain is one logical drive; a chain that loops
            // or runs long is a damaged table, not a disk with 64 drives.
            for (int link = 0; link < 64; ++link) {
                if ((next + 1) * kSector > layout.dataLength) {
                    throw UsageError("the extended partition of '" + name +
                                     "' reaches past the end of the disk");
                }
                const Sector ebr = ReadSector(fd, next * kSector, name);
                if (!HasSignature(ebr)) break;
                const Entry logical = EntryAt(ebr, 0);
                if (IsFatPartitionType(logical.type)) {
                    AddPartition(fd, layout, number, logical, next + logical.firstSector, name,
                                 logicals);
                } else if (IsFat32PartitionType(logical.type)) {
                    sawFat32 = true;
                }
                ++number;
                const Entry link2 = EntryAt(ebr, 1);
                if (!IsExtendedType(link2.type) || link2.firstSector == 0) break;
                next = base + link2.firstSector;
            }
        }
    }
    if (!primaries.empty()) layout.partitions.push_back(primaries.front());
    layout.partitions.insert(layout.partitions.end(), logicals.begin(), logicals.end());
    if (primaries.size() > 1) {
        layout.partitions.insert(layout.partitions.end(), primaries.begin() + 1, primaries.end());
    }
    if (layout.partitions.empty()) {
        throw UsageError("'" + name + "' has no FAT12 or FAT16 partition" +
                         (sawFat32 ? std::string(" (FAT32, which Windows 3.1 cannot use)") : ""));
    }
    return layout;
}

const Partition& DriveC(const DiskLayout& layout, int number, const std::string& name) {
    for (const Partition& p : layout.partitions) {
        if (number != 0 && p.number != number) continue;
        if (!p.problem.empty()) throw UsageError(p.problem);
        return p;
    }
    std::string have;
    for (const Partition& p : layout.partitions) {
        have += (have.empty() ? "" : ", ") + std::to_string(p.number);
    }
    throw UsageError("'" + name + "' has no FAT partition " + std::to_string(number) +
                     " (its FAT partitions: " + have + ")");
}

}  // namespace host::disk
