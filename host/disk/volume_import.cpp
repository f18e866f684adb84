// Bringing a FAT volume's files into a drive folder, and taking its snapshot.
#include "host/disk/volume_import.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

#include "host/command_error.h"
#include "host/disk/tool_run.h"
#include "platform/machine/dos_names.h"

namespace host::disk {

namespace fs = std::filesystem;

namespace {

// The path of an entry below a folder, relative to it ("WINDOWS/WIN.INI"):
// cut from the text, since the entries come from walking that very folder
// (std::filesystem::relative would resolve every component of both).
std::string Below(const fs::path& entry, const std::string& folder) {
    const std::string text = entry.generic_string();
    std::size_t skip = folder.size();
    while (skip < text.size() && text[skip] == '/') ++skip;
    return text.substr(skip);
}

constexpr const char* kAttributeName = "user.DOSATTRIB";
constexpr unsigned kKeptBits = 0x27;  // read-only, hidden, system, archive

// Entries whose host name DOS could not see: the long names of a newer
// system, deepest first, so that renaming one never moves another.
std::vector<std::string> LongNamed(const std::string& driveFolder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(driveFolder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string upper;
        if (!platform::ToDosName(it->path().filename().string(), upper)) {
            found.push_back(Below(it->path(), driveFolder));
        }
    }
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
        return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
    });
    return found;
}

// The path of an entry with each long-named component put as DOS names it.
std::string ShortPath(const std::string& longPath,
                      const std::map<std::string, std::string>& renamed) {
    std::string longPrefix;
    std::string shortPrefix;
    std::istringstream parts(longPath);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty()) continue;
        longPrefix += (longPrefix.empty() ? "" : "/") + part;
        auto it = renamed.find(longPrefix);
        shortPrefix += (shortPrefix.empty() ? "" : "/") + (it != renamed.end() ? it->second : part);
    }
    return shortPrefix;
}

// The entry of `previous` that is this very file, unchanged since (the same
// inode and change time), or null.
const EntryState* SameEntry(const Snapshot* previous, const std::string& path,
                            const EntryState& now) {
    if (previous == nullptr) return nullptr;
    auto kept = previous->find(path);
    if (kept == previous->end()) return nullptr;
    const EntryState& old = kept->second;
    const bool same =
        old.inode == now.inode && old.changedNs == now.changedNs && old.directory == now.directory;
    return same ? &old : nullptr;
}

unsigned AttributesFromListing(const std::string& flags) {
    unsigned bits = 0;
    if (flags.find('R') != std::string::npos) bits |= 0x01;
    if (flags.find('H') != std::string::npos) bits |= 0x02;
    if (flags.find('S') != std::string::npos) bits |= 0x04;
    if (flags.find('A') != std::string::npos) bits |= 0x20;
    return bits;
}

}  // namespace

unsigned KeptAttributes(const std::string& hostPath) {
    char value[32] = {};
    ssize_t n = ::lgetxattr(hostPath.c_str(), kAttributeName, value, sizeof value - 1);
    if (n <= 0) return 0;
    return unsigned(std::strtoul(value, nullptr, 16)) & kKeptBits;
}

AttributeMap ImportVolume(const std::string& volume, const std::string& driveFolder,
                          const std::string& scratch, const std::string& diskName) {
    AttributeMap given;
    const std::string failing = "cannot read the files of '" + diskName + "'";
    RunToolOrFail({"mcopy", "-s", "-m", "-n", "-Q", "-i", volume, "::/", driveFolder + "/"},
                  scratch, failing);

    // Long names: mtools brings an entry under its long name; DOS, the lock
    // and the write-back know it by its short one.
    std::map<std::string, std::string> renamed;
    const std::vector<std::string> longNamed = LongNamed(driveFolder);
    if (!longNamed.empty()) {
        std::vector<std::string> asked;
        for (const std::string& path : longNamed) asked.push_back("::/" + path);
        std::istringstream lines(
            RunBatched({"mshortname", "-i", volume}, asked, {}, scratch, failing));
        for (const std::string& path : longNamed) {
            std::string line;
            if (!std::getline(lines, line) || line.rfind("::/", 0) != 0) {
                throw Failure(failing + ": no short name for " + path);
            }
            const std::string shortName = line.substr(line.find_last_of('/') + 1);
            std::string upper;
            // A short name the platform cannot take (a space in it, say)
            // stays as it came: out of DOS's sight here, and, unchanged,
            // never written back.
            if (!platform::ToDosName(shortName, upper)) continue;
            const fs::path from = fs::path(driveFolder) / path;
            std::error_code ec;
            fs::rename(from, from.parent_path() / upper, ec);
            if (ec) throw Failure(failing + ": " + ec.message());
            renamed[path] = upper;
        }
    }

    // Attributes: one listing of the whole volume.  (A volume with no file
    // at all has nothing to list, and mattrib says so by failing.)
    if (fs::is_empty(driveFolder)) return given;
    ToolResult listing = RunToolOrFail({"mattrib", "-/", "-i", volume, "::/"}, scratch, failing);
    std::istringstream lines(listing.out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t at = line.find("::/");
        if (at == std::string::npos) continue;
        const unsigned bits = AttributesFromListing(line.substr(0, at));
        const std::string path = ShortPath(line.substr(at + 3), renamed);
        if (path.empty() || bits == 0) continue;
        given[path] = bits;
        char value[16];
        std::snprintf(value, sizeof value, "0x%x", bits);
        const std::string host = driveFolder + "/" + path;
        if (::lsetxattr(host.c_str(), kAttributeName, value, std::strlen(value), 0) != 0) {
            throw Failure(failing + ": cannot keep the DOS attributes of " + path +
                          " in the work folder (" + std::strerror(errno) +
                          "); set TMPDIR to a folder on a file system with extended attributes");
        }
    }
    return given;
}

Snapshot TakeSnapshot(const std::string& driveFolder, const AttributeMap* imported,
                      const Snapshot* previous) {
    Snapshot snapshot;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(driveFolder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        const std::string host = it->path().string();
        if (::lstat(host.c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
        const std::string path = Below(it->path(), driveFolder);
        EntryState state;
        state.directory = S_ISDIR(st.st_mode);
        state.size = state.directory ? 0 : std::uint64_t(st.st_size);
        state.modifiedNs = st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec;
        state.changedNs = st.st_ctim.tv_sec * 1000000000ll + st.st_ctim.tv_nsec;
        state.inode = st.st_ino;
        if (imported != nullptr) {
            auto known = imported->find(path);
            state.attributes = known == imported->end() ? 0 : known->second;
        } else if (const EntryState* kept = SameEntry(previous, path, state)) {
            state.attributes = kept->attributes;
        } else {
            state.attributes = KeptAttributes(host);
        }
        snapshot[path] = state;
    }
    if (ec) throw Failure("cannot list the work folder: " + ec.message());
    return snapshot;
}

std::uint64_t FreeBytes(const std::string& volume, const std::string& scratch,
                        const std::string& diskName) {
    ToolResult listing = RunToolOrFail({"mdir", "-a", "-i", volume, "::/"}, scratch,
                                       "cannot read the FAT of '" + diskName + "'");
    std::istringstream lines(listing.out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t at = line.find("bytes free");
        if (at == std::string::npos) continue;
        std::string digits;
        for (char c : line.substr(0, at)) {
            if (c >= '0' && c <= '9') digits += c;
        }
        if (!digits.empty()) return std::stoull(digits);
    }
    return 0;
}

}  // namespace host::disk
