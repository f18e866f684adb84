// Reading /proc/self/mountinfo and /sys/block for the kernel's own uses of a
// disk.
#include "host/kernel_use.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace host {

namespace {

std::string FirstLine(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::vector<std::string> Entries(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

// "MAJ:MIN" of a device number, as /sys and mountinfo write it.
std::string Numbers(dev_t device) {
    return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// A mount point as mountinfo writes it, with its octal escapes (\040) undone.
std::string Unescaped(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string digits = text.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                plain += char(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        plain += text[i];
    }
    return plain;
}

// Where the block device "MAJ:MIN" is mounted ("" when nowhere).
std::string MountPoint(const std::string& numbers) {
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (fields >> id >> parent >> device >> root >> point && device == numbers) {
            return Unescaped(point);
        }
    }
    return "";
}

// The kernel's use of the block device "MAJ:MIN" or of its partitions.
std::string BlockDeviceUse(const std::string& numbers) {
    const std::string sys = "/sys/dev/block/" + numbers;
    if (const std::string point = MountPoint(numbers); !point.empty()) {
        return "is mounted at " + point;
    }
    if (const auto holders = Entries(sys + "/holders"); !holders.empty()) {
        return "is used by the kernel's /dev/" + holders.front();
    }
    for (const std::string& child : Entries(sys)) {
        const std::string number = FirstLine(sys + "/" + child + "/partition");
        if (number.empty()) continue;
        const std::string childNumbers = FirstLine(sys + "/" + child + "/dev");
        if (const std::string point = MountPoint(childNumbers); !point.empty()) {
            return "has partition " + number + " mounted at " + point;
        }
        if (const auto holders = Entries(sys + "/" + child + "/holders"); !holders.empty()) {
            return "has partition " + number + " used by the kernel's /dev/" + holders.front();
        }
    }
    return "";
}

}  // namespace

std::string KernelUse(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return "";
    if (S_ISBLK(st.st_mode)) {
        if (std::string use = BlockDeviceUse(Numbers(st.st_rdev)); !use.empty()) return use;
    }
    // A loop device whose backing file is this disk.
    for (const std::string& device : Entries("/sys/block")) {
        if (device.rfind("loop", 0) != 0) continue;
        const std::string backing = FirstLine("/sys/block/" + device + "/loop/backing_file");
        struct stat other {};
        if (backing.empty() || ::stat(backing.c_str(), &other) != 0) continue;
        const bool same = S_ISBLK(st.st_mode)
                              ? S_ISBLK(other.st_mode) && other.st_rdev == st.st_rdev
                              : other.st_dev == st.st_dev && other.st_ino == st.st_ino;
        if (!same) continue;
        const std::string use = BlockDeviceUse(FirstLine("/sys/block/" + device + "/dev"));
        return "is attached to /dev/" + device + (use.empty() ? "" : ", which " + use);
    }
    return "";
}

}  // namespace host
