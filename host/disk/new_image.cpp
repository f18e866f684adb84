// Making a new disk image from a drive folder.
#include "host/disk/new_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/command_error.h"
#include "host/disk/extent_copy.h"
#include "host/disk/tool_run.h"
#include "host/disk/volume_import.h"
#include "host/disk/work_folder.h"
#include "host/disk/write_back.h"

namespace host::disk {

namespace fs = std::filesystem;

namespace {

// Where the partition starts: 1 MiB in, as partitioning tools align it.
constexpr std::uint64_t kFirstSector = 2048;
constexpr std::uint64_t kPartitionOffset = kFirstSector * 512;

}  // namespace

std::uint64_t ParseImageSize(const std::string& text) {
    const std::string refused = "the size " + text +
                                " is refused: give it as 64M, 1G or bytes, from 16M to 2047M "
                                "(what a FAT16 drive C can be)";
    std::size_t used = 0;
    unsigned long long value = 0;
    try {
        if (text.empty() || text[0] < '0' || text[0] > '9') throw std::invalid_argument(text);
        value = std::stoull(text, &used);
    } catch (const std::exception&) {
        throw UsageError(refused);
    }
    const std::string unit = text.substr(used);
    std::uint64_t factor = 1;
    if (unit == "K" || unit == "k") {
        factor = 1024;
    } else if (unit == "M" || unit == "m") {
        factor = kMiB;
    } else if (unit == "G" || unit == "g") {
        factor = 1024 * kMiB;
    } else if (!unit.empty()) {
        throw UsageError(refused);
    }
    if (value > kMaxImageSize / factor + 1) throw UsageError(refused);
    const std::uint64_t bytes = value * factor / kMiB * kMiB;
    if (bytes < kMinImageSize || bytes > kMaxImageSize) throw UsageError(refused);
    return bytes;
}

void MakeImage(const std::string& driveFolder, const std::string& image, std::uint64_t size,
               WorkFolder& work) {
    const std::string quoted = "'" + image + "'";
    const std::string failing = "cannot make the image " + quoted;
    const std::string scratch = work.path();

    // The partition first, as a file of its own: mtools and fsck.fat work on
    // it there, and nothing is under the image's name until it is whole.
    const std::string volume = scratch + "/new.fat";
    { std::ofstream make(volume, std::ios::binary); }
    fs::resize_file(volume, size - kPartitionOffset);
    RunToolOrFail(
        {"mkfs.fat", "-F", "16", "-h", std::to_string(kFirstSector), "-n", "DESKWARD", volume},
        scratch, failing);
    const Snapshot files = TakeSnapshot(driveFolder);
    WriteBack(Compare(Snapshot{}, files), files, driveFolder, volume, scratch, image);
    ToolResult check = RunTool({"fsck.fat", "-n", volume}, scratch);
    if (check.exitCode != 0) throw Failure(failing + ": fsck.fat finds " + check.firstProblem());

    // The table: one primary partition, active, of the type DOS gives a
    // FAT16 partition of that size (04 below 32 MB, 06 above).
    const std::uint64_t sectors = (size - kPartitionOffset) / 512;
    const std::string script = scratch + "/table.sfdisk";
    {
        std::ofstream table(script);
        table << "label: dos\nstart=" << kFirstSector << ", size=" << sectors
              << ", type=" << (sectors < 65536 ? "4" : "6") << ", bootable\n";
    }
    const fs::path target = fs::absolute(image);
    std::string temp =
        (target.parent_path() / ("." + target.filename().string() + ".deskward-XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) throw Failure(failing + ": " + std::strerror(errno));
    work.removeIfLeft(temp);
    auto fail = [&](const std::string& why) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw Failure(failing + ": " + why);
    };
    if (::ftruncate(fd, off_t(size)) != 0) fail(std::strerror(errno));
    ToolResult table =
        RunTool({"sfdisk", "--quiet", "--no-reread", "--no-tell-kernel", temp}, scratch, script);
    if (table.exitCode != 0) fail("sfdisk: " + table.firstProblem());
    const int v = ::open(volume.c_str(), O_RDONLY | O_CLOEXEC);
    if (v < 0) fail(std::strerror(errno));
    const int error =
        CopyExtents(v, 0, off_t(size - kPartitionOffset), fd, off_t(kPartitionOffset));
    ::close(v);
    if (error != 0) fail(std::strerror(error));
    if (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0) fail(std::strerror(errno));
    // Never over a file that appeared under the name meanwhile.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        fail(errno == EEXIST ? quoted + " exists now" : std::strerror(errno));
    }
    work.keep(temp);
    ::close(fd);
    const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace host::disk
