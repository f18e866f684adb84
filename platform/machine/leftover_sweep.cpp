// The sweep when a machine opens to run: a power cut between writing a
// temporary file and renaming it over its target leaves the temporary behind
// (the target itself is intact).  Only the machine's own leftovers go: regular
// files whose names have the machine's own pattern.  The walk starts at each
// drive's folder, follows no link and opens no entry for I/O.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/machine/directory_walk.h"
#include "platform/machine/host_calls.h"
#include "platform/machine/host_machine.h"
#include "platform/machine/temporary_names.h"

namespace platform {

namespace {

bool AllDigits(const std::string& text, std::size_t begin, std::size_t end) {
    if (begin >= end) return false;
    for (std::size_t i = begin; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// The machine's own temporary names: the prefix, 16 random hexadecimal digits
// and "-NAME"; or, as earlier versions made them, the prefix and
// "PID-SERIAL-NAME".
bool IsOwnTemporary(const std::string& name, const std::string& prefix) {
    if (IsUnpredictableName(name, prefix)) {
        const std::size_t dash = prefix.size() + 16;
        return name.size() > dash + 1 && name[dash] == '-';
    }
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    const std::size_t first = name.find('-', prefix.size());
    if (first == std::string::npos) return false;
    const std::size_t second = name.find('-', first + 1);
    return second != std::string::npos && second + 1 < name.size() &&
           AllDigits(name, prefix.size(), first) && AllDigits(name, first + 1, second);
}

// The compaction's temporary files of the attribute store, in the machine
// directory: the prefix and 16 random digits, or the fixed name of earlier versions.
bool IsStoreTemporary(const std::string& name) {
    const std::string prefix = AttributeStore::kCompactionPrefix;
    return name == std::string(AttributeStore::kStoreFileName) + ".new" ||
           (IsUnpredictableName(name, prefix) && name.size() == prefix.size() + 16);
}

// Lists a directory, telling regular files and directories from the rest
// without following anything.
void ListEntries(int fd, std::vector<std::string>& files,
                 std::vector<std::string>& subdirectories) {
    ForEachEntry(fd, [&](const char* name, unsigned char type) {
        if (type == DT_UNKNOWN) {
            struct stat st {};
            CountHostCalls();
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            subdirectories.emplace_back(name);
        } else if (type == DT_REG) {
            files.emplace_back(name);
        }
    });
}

// Removes the leftovers in a directory and below it.  A plain walk over the
// names: it runs at every open, over every file of the machine.
void RemoveTemporariesBelow(int fd, const std::string& prefix) {
    std::vector<std::string> files, subdirectories;
    ListEntries(fd, files, subdirectories);
    for (const std::string& name : files) {
        if (!IsOwnTemporary(name, prefix)) continue;
        // Still a regular file as the name is removed: a link or directory
        // swapped in since the listing is left alone.
        struct stat st {};
        CountHostCalls();
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            CountHostCalls();
            ::unlinkat(fd, name.c_str(), 0);
        }
    }
    for (const std::string& name : subdirectories) {
        Fd child(OpenSubdirectory(fd, name.c_str()));
        if (child) RemoveTemporariesBelow(child.get(), prefix);
    }
}

}  // namespace

void HostMachine::removeLeftoverTemporaries() {
    const std::string prefix = kReplaceTempPrefix;
    for (const auto& [letter, drive] : drives_) {
        if (drive.noDisk) continue;
        // A descriptor of its own: the drive's folder keeps its place.
        Fd fd(OpenDirectoryBeneath(drive.root.get(), ""));
        if (fd) RemoveTemporariesBelow(fd.get(), prefix);
    }
    // The attribute store's own, in the machine directory itself (not below it).
    Fd fd(OpenDirectoryBeneath(machineDir_.get(), ""));
    if (!fd) return;
    std::vector<std::string> files, subdirectories;
    ListEntries(fd.get(), files, subdirectories);
    for (const std::string& name : files) {
        if (IsStoreTemporary(name)) {
            CountHostCalls();
            ::unlinkat(fd.get(), name.c_str(), 0);
        }
    }
}

}  // namespace platform
