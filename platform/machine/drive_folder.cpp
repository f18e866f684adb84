// Checking that a drive folder of machine.ini stays inside the machine directory.
#include "platform/machine/drive_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "platform/machine/no_follow.h"

namespace platform {

namespace {

[[noreturn]] void Refuse(char letter, const std::string& folder, const std::string& why) {
    throw std::runtime_error("machine.ini: [Drives] " + std::string(1, letter) + "=" + folder +
                             ": " + why);
}

// Whether `path` is `root` or below it, compared component by component (so
// that "/m/ab" is not taken for a folder of "/m/a").
bool IsBelow(const std::filesystem::path& path, const std::filesystem::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // the empty last component of a trailing '/'
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

}  // namespace

void CheckDriveFolder(const std::filesystem::path& machineDirectory, char letter,
                      const std::string& folder) {
    if (folder.empty()) return;
    const std::filesystem::path given(folder);
    if (given.has_root_name() || given.has_root_directory()) {
        Refuse(letter, folder, "a drive folder must be relative to the machine directory");
    }
    const std::filesystem::path normal = given.lexically_normal();
    if (normal.empty() || normal == ".") {
        Refuse(letter, folder,
               "a drive folder must be a folder inside the machine directory, "
               "not the machine directory itself");
    }
    if (*normal.begin() == "..") {
        Refuse(letter, folder, "a drive folder must stay inside the machine directory");
    }
    // The real path is taken of the folder as the machine will use it, not of
    // its folded form: "sub/link/.." climbs out when "link" leads up.
    std::error_code ec;
    const std::filesystem::path where = machineDirectory / given;
    if (!std::filesystem::exists(where, ec)) return;  // reported as missing by the caller
    const std::filesystem::path real = std::filesystem::canonical(where, ec);
    if (ec) Refuse(letter, folder, "cannot resolve the folder: " + ec.message());
    const std::filesystem::path realRoot = std::filesystem::canonical(machineDirectory, ec);
    if (ec) Refuse(letter, folder, "cannot resolve the machine directory: " + ec.message());
    if (real == realRoot || !IsBelow(real, realRoot)) {
        Refuse(letter, folder,
               "the folder is not inside the machine directory (it is " + real.string() + ")");
    }
}

int OpenDriveFolder(const std::filesystem::path& machineDirectory, char letter,
                    const std::string& folder) {
    CheckDriveFolder(machineDirectory, letter, folder);
    const std::filesystem::path where = machineDirectory / folder;
    Fd fd(OpenHostDirectory(where.c_str()));
    if (!fd) {
        if (errno == ENOENT || errno == ENOTDIR) Refuse(letter, folder, "does not exist");
        Refuse(letter, folder, std::string("cannot open the folder: ") + std::strerror(errno));
    }
    // The folder checked above is the one opened: the same host entry, and
    // (where /proc tells) its real path still inside the machine directory.
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(where, ec);
    struct stat opened {
    }, checked{};
    if (ec || ::fstat(fd.get(), &opened) != 0 || ::stat(real.c_str(), &checked) != 0 ||
        opened.st_dev != checked.st_dev || opened.st_ino != checked.st_ino) {
        Refuse(letter, folder, "the folder changed while the machine was being opened");
    }
    const std::filesystem::path realRoot = std::filesystem::canonical(machineDirectory, ec);
    const std::filesystem::path self = "/proc/self/fd/" + std::to_string(fd.get());
    std::filesystem::path now = std::filesystem::read_symlink(self, ec);
    if (!ec && (now == realRoot || !IsBelow(now, realRoot))) {
        Refuse(letter, folder,
               "the folder is not inside the machine directory (it is " + now.string() + ")");
    }
    return fd.release();
}

}  // namespace platform
