// Making the test disks with sfdisk, mkfs.fat, mcopy, mattrib and qemu-img.
#include "tests/disk/disk_images.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <tuple>
#include <vector>

namespace disktest {

namespace {

std::string Sectors(std::uint64_t n) { return std::to_string(n); }

std::string AttributeFlags(unsigned value) {
    std::string flags;
    flags += value & 0x01 ? " +r" : " -r";
    flags += value & 0x02 ? " +h" : " -h";
    flags += value & 0x04 ? " +s" : " -s";
    flags += value & 0x20 ? " +a" : " -a";
    return flags;
}

void PutUint(std::string& bytes, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * (width - 1 - i))) & 0xFF);
}

}  // namespace

std::map<std::string, unsigned> DriveAttributes(const std::filesystem::path& driveDir) {
    std::map<std::string, unsigned> values;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(driveDir))
        values[entry.path().lexically_relative(driveDir).generic_string()] = 0;
    std::string dump =
        Shell("getfattr -R -d -m '^user.DOSATTRIB$' --absolute-names " + Quote(driveDir)).out;
    std::istringstream lines(dump);
    std::string line, current;
    const std::string root = driveDir.string() + "/";
    while (std::getline(lines, line)) {
        if (line.rfind("# file: ", 0) == 0) {
            std::string path = line.substr(8);
            current = path.rfind(root, 0) == 0 ? path.substr(root.size()) : "";
        } else if (!current.empty() && line.rfind("user.DOSATTRIB=\"", 0) == 0) {
            values[current] = std::stoul(line.substr(16), nullptr, 16);
        }
    }
    return values;
}

std::string Volume::drive() const {
    return "-i " + Quote(image.string() + "@@" + std::to_string(offset));
}

Volume MakePartitionedImage(const std::filesystem::path& image, std::uint64_t mebibytes,
                            int fatBits, const std::string& type) {
    std::filesystem::remove(image);
    MustShell("truncate -s " + std::to_string(mebibytes) + "M " + Quote(image));
    std::uint64_t sectors = mebibytes * 2048 - kPartitionStart;
    MustShell("printf 'label: dos\\nstart=" + Sectors(kPartitionStart) +
              ", size=" + Sectors(sectors) + ", type=" + type + "\\n' | sfdisk -q " + Quote(image));
    // A fixed volume id and no time-based values: two images made alike are alike.
    MustShell("mkfs.fat -F " + std::to_string(fatBits) + " --invariant -i 1D5C0A16 -n WIN31 -h " +
              Sectors(kPartitionStart) + " --offset=" + Sectors(kPartitionStart) + " " +
              Quote(image) + " " + std::to_string(sectors / 2) + " >/dev/null");
    return Volume{image, kPartitionStart * 512, sectors * 512};
}

Volume MakeTwoPartitionImage(const std::filesystem::path& image, std::uint64_t mebibytes,
                             std::uint64_t secondMebibytes) {
    std::filesystem::remove(image);
    MustShell("truncate -s " + std::to_string(mebibytes) + "M " + Quote(image));
    const std::uint64_t second = secondMebibytes * 2048;
    const std::uint64_t first = mebibytes * 2048 - kPartitionStart - second;
    MustShell("printf 'label: dos\\nstart=" + Sectors(kPartitionStart) +
              ", size=" + Sectors(first) + ", type=06\\nstart=" + Sectors(kPartitionStart + first) +
              ", size=" + Sectors(second) + ", type=01\\n' | sfdisk -q " + Quote(image));
    for (auto [start, count, bits, label] :
         {std::tuple{kPartitionStart, first, 16, "WIN31"},
          std::tuple{kPartitionStart + first, second, 12, "DATA"}})
        MustShell("mkfs.fat -F " + std::to_string(bits) + " --invariant -i 1D5C0A16 -n " +
                  std::string(label) + " -h " + Sectors(start) + " --offset=" + Sectors(start) +
                  " " + Quote(image) + " " + std::to_string(count / 2) + " >/dev/null");
    Volume data{image, (kPartitionStart + first) * 512, second * 512};
    PutLongName(data, "LEDGER.DAT", "The second partition's own file.\r\n");
    return Volume{image, kPartitionStart * 512, first * 512};
}

Volume MakeBareImage(const std::filesystem::path& image, std::uint64_t kibibytes, int fatBits) {
    std::filesystem::remove(image);
    MustShell("mkfs.fat -C -F " + std::to_string(fatBits) +
              " --invariant -i 0F10BB1E --mbr=n -n FLOPPY " + Quote(image) + " " +
              std::to_string(kibibytes) + " >/dev/null");
    return Volume{image, 0, kibibytes * 1024};
}

Volume FirstPartition(const std::filesystem::path& image) {
    ToolResult dump = Shell("sfdisk -J " + Quote(image) + " 2>/dev/null");
    if (dump.exitCode == 0) {
        auto table = nlohmann::json::parse(dump.out, nullptr, false);
        if (!table.is_discarded() && !table["partitiontable"]["partitions"].empty()) {
            const auto& first = table["partitiontable"]["partitions"][0];
            return Volume{image, first["start"].get<std::uint64_t>() * 512,
                          first["size"].get<std::uint64_t>() * 512};
        }
    }
    return Volume{image, 0, std::filesystem::file_size(image)};
}

void CopyDriveInto(const Volume& volume, const std::filesystem::path& driveDir) {
    std::string sources;
    for (const auto& entry : std::filesystem::directory_iterator(driveDir))
        sources += " " + Quote(entry.path());
    if (sources.empty()) return;
    MustShell("mcopy -s -m -Q " + volume.drive() + sources + " ::/");
    std::map<unsigned, std::string> byValue;
    for (const auto& [path, value] : DriveAttributes(driveDir))
        byValue[value] += " " + Quote("::/" + path);
    for (const auto& [value, paths] : byValue)
        MustShell("mattrib " + volume.drive() + AttributeFlags(value) + paths);
}

void PutLongName(const Volume& volume, const std::string& longName, const std::string& bytes) {
    TempDir scratch;
    WriteBytes(scratch / "file", bytes);
    MustShell("mcopy -m " + volume.drive() + " " + Quote(scratch / "file") + " " +
              Quote("::/" + longName));
}

Volume MakeMachineImage(const std::filesystem::path& image, const std::filesystem::path& machineDir,
                        std::uint64_t mebibytes) {
    ToolResult init = Deskward({"init", machineDir.string(), "--owner-password-stdin"}, "OWNER1\n");
    if (init.exitCode != 0) ADD_FAILURE() << "deskward init failed: " << init.err;
    Volume volume = MakePartitionedImage(image, mebibytes);
    CopyDriveInto(volume, machineDir / "C");
    return volume;
}

void MarkLostCluster(const Volume& volume, unsigned cluster) {
    std::string boot = ReadBytes(volume.image).substr(volume.offset, 512);
    std::uint64_t reserved =
        static_cast<unsigned char>(boot[0x0E]) | (static_cast<unsigned char>(boot[0x0F]) << 8);
    MustShell("printf '\\377\\377' | dd status=none conv=notrunc bs=1 of=" + Quote(volume.image) +
              " seek=" + std::to_string(volume.offset + reserved * 512 + 2 * cluster));
}

bool DeskwardTakesImages() {
    static const bool takes = [] {
        TempDir work;
        Volume floppy = MakeBareImage(work / "probe.ima");
        ToolResult init =
            Deskward({"init", (work / "m").string(), "--owner-password-stdin"}, "OWNER1\n");
        if (init.exitCode != 0) return false;
        CopyDriveInto(floppy, work / "m/C");
        ToolResult status = Deskward({"status", floppy.image.string()});
        return status.exitCode == 0 &&
               status.out.rfind("Machine " + floppy.image.string() + ":", 0) == 0;
    }();
    return takes;
}

std::string FixedVhdFooter(std::uint64_t diskBytes, std::uint32_t secondsSince2000) {
    std::string footer(512, '\0');
    footer.replace(0, 8, "conectix");
    PutUint(footer, 8, 2, 4);                       // features: the reserved bit, always set
    PutUint(footer, 12, 0x00010000, 4);             // format version 1.0
    PutUint(footer, 16, 0xFFFFFFFFFFFFFFFFull, 8);  // data offset: none for a fixed disk
    PutUint(footer, 24, secondsSince2000, 4);
    footer.replace(28, 4, "dwtt");       // creator application
    PutUint(footer, 32, 0x00010000, 4);  // creator version
    footer.replace(36, 4, "Wi2k");       // creator host OS
    PutUint(footer, 40, diskBytes, 8);   // original size
    PutUint(footer, 48, diskBytes, 8);   // current size
    // The geometry as the format works it out from the sector count.
    std::uint64_t total = std::min<std::uint64_t>(diskBytes / 512, 65535ull * 16 * 255);
    std::uint64_t sectorsPerTrack, heads, cylinderTimesHeads;
    if (total >= 65535ull * 16 * 63) {
        sectorsPerTrack = 255;
        heads = 16;
        cylinderTimesHeads = total / sectorsPerTrack;
    } else {
        sectorsPerTrack = 17;
        cylinderTimesHeads = total / sectorsPerTrack;
        heads = std::max<std::uint64_t>((cylinderTimesHeads + 1023) / 1024, 4);
        if (cylinderTimesHeads >= heads * 1024 || heads > 16) {
            sectorsPerTrack = 31;
            heads = 16;
            cylinderTimesHeads = total / sectorsPerTrack;
        }
        if (cylinderTimesHeads >= heads * 1024) {
            sectorsPerTrack = 63;
            heads = 16;
            cylinderTimesHeads = total / sectorsPerTrack;
        }
    }
    PutUint(footer, 56, cylinderTimesHeads / heads, 2);
    PutUint(footer, 58, heads, 1);
    PutUint(footer, 59, sectorsPerTrack, 1);
    PutUint(footer, 60, 2, 4);  // disk type: fixed
    // A fixed unique id: the same disk makes the same footer.
    for (int i = 0; i < 16; ++i) footer[68 + i] = static_cast<char>(0xA0 + i);
    std::uint32_t sum = 0;
    for (unsigned char c : footer) sum += c;  // the checksum field is still zero here
    PutUint(footer, 64, ~sum, 4);
    return footer;
}

void AppendFixedVhdFooter(const std::filesystem::path& image) {
    std::uint64_t size = std::filesystem::file_size(image);
    std::string bytes = ReadBytes(image) + FixedVhdFooter(size, 851990400);  // 2027-01-01
    WriteBytes(image, bytes);
}

void MakeQcow2(const std::filesystem::path& image, std::uint64_t mebibytes) {
    MustShell("qemu-img create -q -f qcow2 " + Quote(image) + " " + std::to_string(mebibytes) +
              "M");
}

}  // namespace disktest
