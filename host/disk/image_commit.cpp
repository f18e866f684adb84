// The new image beside the old one, and its rename into place.
#include "host/disk/image_commit.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/command_error.h"
#include "host/disk/extent_copy.h"
#include "host/disk/positioned_io.h"
#include "host/disk/work_folder.h"

namespace host::disk {

namespace {

constexpr std::size_t kCompareBlock = 4096;
constexpr std::size_t kReadChunk = 1 << 20;

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::vector<std::pair<std::uint64_t, std::uint64_t>> ChangedRanges(int disk, std::uint64_t offset,
                                                                   const std::string& volume,
                                                                   const std::string& diskName) {
    Fd v{::open(volume.c_str(), O_RDONLY | O_CLOEXEC)};
    if (v.fd < 0) throw Failure("cannot read back the changes for '" + diskName + "'");
    std::vector<unsigned char> a(kReadChunk);
    std::vector<unsigned char> b(kReadChunk);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (std::uint64_t at = 0;; at += kReadChunk) {
        const std::size_t got = ReadUpTo(v.fd, a.data(), kReadChunk, at);
        if (got == std::size_t(-1))
            throw Failure("cannot read back the changes for '" + diskName + "'");
        if (got == 0) break;
        const std::size_t old = ReadUpTo(disk, b.data(), got, offset + at);
        if (old != got) throw Failure("cannot read '" + diskName + "' to compare it");
        for (std::size_t block = 0; block < got; block += kCompareBlock) {
            const std::size_t length = std::min(kCompareBlock, got - block);
            if (std::memcmp(a.data() + block, b.data() + block, length) == 0) continue;
            if (!ranges.empty() && ranges.back().first + ranges.back().second == at + block) {
                ranges.back().second += length;
            } else {
                ranges.emplace_back(at + block, length);
            }
        }
        if (got < kReadChunk) break;
    }
    return ranges;
}

std::string ImageFile(const std::string& image) {
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::canonical(image, ec);
    return ec ? std::string() : file.string();
}

bool ReplaceImage(int disk, const std::string& image, std::uint64_t offset, std::uint64_t length,
                  const std::string& volume, WorkFolder& work,
                  const std::function<void(int)>& hold) {
    namespace fs = std::filesystem;
    const std::string unchanged = "; '" + image + "' is unchanged";
    struct stat st {};
    if (::fstat(disk, &st) != 0) throw Failure("cannot look at '" + image + "'" + unchanged);
    // The name must still lead to the file this command read (the machine's
    // hold keeps other commands away, not a user who moves a link).
    const fs::path target = ImageFile(image);
    struct stat named {};
    if (target.empty() || ::stat(target.c_str(), &named) != 0 || named.st_dev != st.st_dev ||
        named.st_ino != st.st_ino) {
        throw Failure("'" + image + "' no longer leads to the image this command read" + unchanged);
    }
    std::string temp =
        (target.parent_path() / ("." + target.filename().string() + ".deskward-XXXXXX")).string();
    Fd fresh{::mkostemp(temp.data(), O_CLOEXEC)};
    if (fresh.fd < 0) {
        throw Failure("cannot make the new image beside '" + image + "': " + std::strerror(errno) +
                      unchanged);
    }
    work.removeIfLeft(temp);
    auto fail = [&](const std::string& what) {
        const int error = errno;
        ::unlink(temp.c_str());
        throw Failure("cannot " + what + " the new image of '" + image +
                      "': " + std::strerror(error) + unchanged);
    };
    Fd v{::open(volume.c_str(), O_RDONLY | O_CLOEXEC)};
    if (v.fd < 0) fail("read the changes for");
    if (::ioctl(fresh.fd, FICLONE, disk) == 0) {
        // The clone costs nothing where the file system shares blocks; only
        // the blocks that differ are written into it, and they alone take
        // new room.
        const auto ranges = ChangedRanges(disk, offset, volume, image);
        if (ranges.empty()) {
            ::unlink(temp.c_str());
            work.keep(temp);
            return false;
        }
        std::vector<unsigned char> buffer;
        for (const auto& [at, size] : ranges) {
            buffer.resize(size);
            if (ReadUpTo(v.fd, buffer.data(), size, at) != size) fail("read the changes for");
            if (!WriteAt(fresh.fd, buffer.data(), size, offset + at)) fail("write");
        }
    } else {
        // No clone: the old bytes around the volume and the volume itself,
        // each copied once in the kernel, holes kept.  (Comparing first would
        // read both whole and still copy everything.)
        const off_t end = off_t(offset + length);
        errno = CopyExtents(disk, 0, off_t(offset), fresh.fd, 0);
        if (errno == 0) errno = CopyExtents(v.fd, 0, off_t(length), fresh.fd, off_t(offset));
        if (errno == 0) errno = CopyExtents(disk, end, st.st_size, fresh.fd, end);
        if (errno != 0) fail("copy");
    }
    if (::fchmod(fresh.fd, st.st_mode & 07777) != 0) fail("set the mode of");
    if (::geteuid() == 0 && ::fchown(fresh.fd, st.st_uid, st.st_gid) != 0) fail("set the owner of");
    if (::fsync(fresh.fd) != 0) fail("flush");
    try {
        hold(fresh.fd);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) fail("rename");
    work.keep(temp);
    Fd dir{::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0) ::fsync(dir.fd);
    return true;
}

}  // namespace host::disk
