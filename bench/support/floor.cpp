// The floor of a start: the same file work in host C++ alone.
#include "bench/support/floor.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace bench {

namespace fs = std::filesystem;

namespace {

// Names the extended attribute that keeps a file's DOS attributes as hexadecimal text, such as
// "0x21". machine_copy.cpp copies the attribute under the same name, so the two constants must
// stay equal.
constexpr const char* kAttributeName = "user.DOSATTRIB";

// A file without the attribute, or one whose attribute can't be read, counts as 0. PlanFloor
// therefore sees no difference between a missing attribute and a stored "0x0".
unsigned ReadAttributes(const fs::path& file) {
    char value[32] = {};
    // One byte is held back so that the zero-filled buffer still ends in a zero for strtoul, since
    // getxattr adds no terminator.
    ssize_t length = getxattr(file.c_str(), kAttributeName, value, sizeof value - 1);
    if (length <= 0) return 0;
    return static_cast<unsigned>(std::strtoul(value, nullptr, 16));
}

// Stores the text without its terminating zero: 0x21 becomes the four bytes "0x21". ReadAttributes
// parses this form, as strtoul in base 16 accepts the prefix.
void WriteAttributes(const fs::path& file, unsigned attributes) {
    char value[16];
    int length = std::snprintf(value, sizeof value, "0x%x", attributes);
    if (setxattr(file.c_str(), kAttributeName, value, static_cast<size_t>(length), 0) != 0) {
        throw std::runtime_error("floor: cannot set the attributes of " + file.string());
    }
}

// A file that can't be opened gives an empty string, not an error.
std::string ReadWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The key by which a relative path is compared: DOS does not care about case.
const MachineSnapshot::Entry* Find(const MachineSnapshot& snapshot, const std::string& dosLike,
                                   std::string& relative) {
    // Scans every entry, because the map's own lookup would be case-sensitive. On success
    // `relative` gets the path as the host spells it; on failure it keeps its old value. The
    // returned pointer points into the snapshot and lives only as long as that does.
    std::string wanted = Upper(dosLike);
    for (const auto& [path, entry] : snapshot.entries) {
        if (Upper(path) == wanted) {
            relative = path;
            return &entry;
        }
    }
    return nullptr;
}

// "C:\SHARED\P000" -> "C/SHARED/P000".
std::string HostRelative(const std::string& dosPath) {
    std::string relative;
    std::size_t start = 0;
    // The drive letter becomes the first directory, in capitals. A path without a drive is put on
    // C: "\SHARED" gives "C/SHARED".
    if (dosPath.size() >= 2 && dosPath[1] == ':') {
        relative =
            std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(dosPath[0]))));
        start = 2;
    } else {
        relative = "C";
    }
    // Slashes left at the end are dropped after this loop, so that "C:\" gives "C", the form in
    // which a snapshot names the directory.
    for (std::size_t i = start; i < dosPath.size(); ++i) {
        relative += dosPath[i] == '\\' ? '/' : dosPath[i];
    }
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    return relative;
}

}  // namespace

// Holds the content of every file in memory, so the cost grows with the size of the machine. The
// machine directory itself gets no entry.
MachineSnapshot TakeSnapshot(const fs::path& machine) {
    MachineSnapshot snapshot;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(machine)) {
        MachineSnapshot::Entry item;
        item.directory = entry.is_directory();
        if (!item.directory) item.content = ReadWhole(entry.path());
        item.attributes = ReadAttributes(entry.path());
        snapshot.entries.emplace(fs::relative(entry.path(), machine).generic_string(),
                                 std::move(item));
    }
    return snapshot;
}

FloorPlan PlanFloor(const MachineSnapshot& before, const MachineSnapshot& after) {
    FloorPlan plan;
    // The inputs of a start: the settings, the accounts, the protection list,
    // Windows' INI files, the Startup group and the WIN.INI backup.
    for (const char* input :
         {"C/WINDOWS/ORVWARD.INI", "C/WINDOWS/ORVANE/WARD/ORVWARD.CFG",
          "C/WINDOWS/ORVANE/WARD/ORVWARD.PRT", "C/WINDOWS/WIN.INI", "C/WINDOWS/PROGMAN.INI",
          "C/WINDOWS/STARTUP.GRP", "C/WINDOWS/WIN.LCK"}) {
        std::string relative;
        // An input that the machine lacks is left out of the plan without an error. The host's
        // spelling is recorded, so that RunFloor can open the file on a case-sensitive file
        // system.
        if (const MachineSnapshot::Entry* entry = Find(before, input, relative)) {
            plan.reads.push_back(relative);
            plan.bytesRead += entry->content.size();
        }
    }
    // The directories searched: the system directory for the modules, and
    // every directory that the protection list names.
    std::set<std::string> listings;
    std::string relative;
    if (Find(before, "C/WINDOWS/SYSTEM", relative)) listings.insert(relative);
    if (const MachineSnapshot::Entry* list =
            Find(before, "C/WINDOWS/ORVANE/WARD/ORVWARD.PRT", relative)) {
        std::istringstream lines(list->content);
        for (std::string line; std::getline(lines, line);) {
            std::size_t comma = line.find(',');
            // The directory is the text before the first comma: "C:\SHARED\P000,*.*,READONLY"
            // names "C:\SHARED\P000". Lines without a comma, or with nothing before it, name no
            // directory.
            if (comma == std::string::npos || comma == 0) continue;
            if (Find(before, HostRelative(line.substr(0, comma)), relative) != nullptr) {
                // The set drops repeats, so a directory named by many lines of the list is still
                // listed once.
                listings.insert(relative);
            }
        }
    }
    plan.listings.assign(listings.begin(), listings.end());

    for (const auto& [path, entry] : after.entries) {
        // From here on paths are compared exactly, case included: a file whose name changed only
        // in case shows up as one write and one removal.
        auto old = before.entries.find(path);
        bool created = old == before.entries.end();
        // `created` is tested first because `old` can't be dereferenced when the path is new. New
        // directories are not recorded as writes.
        if (!entry.directory && (created || old->second.content != entry.content)) {
            plan.writes.emplace_back(path, entry.content);
            plan.bytesWritten += entry.content.size();
        }
        // A new entry is compared with 0, the value of an entry without the attribute, so only
        // attributes that must really be set reach the plan.
        if (created ? entry.attributes != 0 : old->second.attributes != entry.attributes) {
            plan.attributes.emplace_back(path, entry.attributes);
        }
    }
    for (const auto& [path, entry] : before.entries) {
        if (!after.entries.contains(path)) plan.removals.push_back(path);
    }
    return plan;
}

// The steps run in the order of a start: inputs, listings, then changes. Parent directories of
// written files must exist already, as none are made here.
void RunFloor(const fs::path& machine, const FloorPlan& plan) {
    std::uint64_t seen = 0;
    for (const std::string& input : plan.reads) seen += ReadWhole(machine / input).size();
    for (const std::string& directory : plan.listings) {
        for (const fs::directory_entry& entry : fs::directory_iterator(machine / directory)) {
            seen += entry.path().filename().native().size();
        }
    }
    // Comes before the first write, so a wrong or empty machine directory is reported while it is
    // still unchanged.
    if (seen == 0) throw std::runtime_error("floor: the machine has no inputs");
    for (const auto& [path, content] : plan.writes) {
        std::ofstream out(machine / path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out) throw std::runtime_error("floor: cannot write " + path);
    }
    // Must follow the writes: a file that the plan creates has to exist before an attribute can be
    // set on it.
    for (const auto& [path, attributes] : plan.attributes)
        WriteAttributes(machine / path, attributes);
    for (const std::string& path : plan.removals) fs::remove(machine / path);
}

}  // namespace bench
