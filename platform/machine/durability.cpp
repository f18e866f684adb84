// Which file systems keep a replacement whole through a crash by themselves.
#include "platform/machine/durability.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "platform/machine/host_calls.h"
#include "platform/machine/no_follow.h"

namespace platform {

namespace {

// A small text file of the host's own (/sys, /proc), or "" where it cannot
// be read.
std::string HostText(const std::string& path) {
    CountHostCalls();
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return {};
    char buffer[4096];
    std::string text;
    for (;;) {
        CountHostCalls();
        const ssize_t n = ::read(fd.get(), buffer, sizeof(buffer));
        if (n <= 0 || text.size() > 65536) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// The options of the ext4 file system on a block device, as /proc/fs/ext4
// lists them; "" where they cannot be read.
std::string Ext4Options(dev_t device) {
    // The device's kernel name ("vda", "dm-0") from /sys.
    char uevent[96];
    std::snprintf(uevent, sizeof(uevent), "/sys/dev/block/%u:%u/uevent", major(device),
                  minor(device));
    std::string name;
    std::istringstream lines(HostText(uevent));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("DEVNAME=", 0) == 0) name = line.substr(8);
    }
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        return {};
    }
    return HostText("/proc/fs/ext4/" + name + "/options");
}

}  // namespace

bool Durability::Ext4OrdersReplacements(const std::string& options) {
    // Without a journal no data mode is listed at all.
    bool ordered = false;
    bool journalled = false;
    bool detects = false;
    bool unwrittenFirst = false;
    std::istringstream lines(options);
    for (std::string option; std::getline(lines, option);) {
        if (option == "data=ordered") ordered = true;
        if (option == "data=journal") journalled = true;
        if (option == "auto_da_alloc") detects = true;
        if (option == "noauto_da_alloc") return false;
        // New blocks are written back as unwritten extents, which the journal
        // does not hold its commit for: they become written in a commit of
        // their own once the data is on the disk, possibly after the
        // rename's, and until then the file reads as zeros.
        if (option == "dioread_nolock") unwrittenFirst = true;
    }
    return detects && (journalled || (ordered && !unwrittenFirst));
}

Durability::Kind Durability::kindOf(int directory, dev_t device) {
    struct stat st {};
    st.st_dev = device;
    if (device == 0) {
        CountHostCalls();
        if (::fstat(directory, &st) != 0) return Kind::Plain;
    }
    auto found = known_.find(st.st_dev);
    if (found != known_.end()) return found->second;
    Kind kind = Kind::Plain;
    struct statfs fs {};
    CountHostCalls();
    if (::fstatfs(directory, &fs) == 0) {
        switch (static_cast<unsigned long>(fs.f_type)) {
            case TMPFS_MAGIC:
            case RAMFS_MAGIC:
                kind = Kind::Volatile;
                break;
            case EXT4_SUPER_MAGIC:
                if (Ext4OrdersReplacements(Ext4Options(st.st_dev))) kind = Kind::OrderedReplace;
                break;
            default:
                break;
        }
    }
    known_[st.st_dev] = kind;
    return kind;
}

bool Durability::syncBeforeRename(int directory, dev_t device, bool replacing) {
    switch (kindOf(directory, device)) {
        case Kind::Volatile:
            return false;
        case Kind::OrderedReplace:
            return !replacing;
        case Kind::Plain:
            return true;
    }
    return true;
}

}  // namespace platform
