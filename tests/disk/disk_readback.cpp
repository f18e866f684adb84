// Reading disks back with mcopy, mattrib, mdir and fsck.fat.
#include "tests/disk/disk_readback.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>

namespace disktest {

namespace {

std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

// Every file and directory below a host folder, by upper-case relative path.
Tree WalkFiles(const std::filesystem::path& root) {
    Tree tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        Entry e;
        e.directory = entry.is_directory();
        if (!e.directory) e.bytes = ReadBytes(entry.path());
        tree[Upper(entry.path().lexically_relative(root).generic_string())] = e;
    }
    return tree;
}

// The bits of an attribute the two sides keep alike (the directory bit is the
// entry's kind, compared on its own).
constexpr unsigned kCompared = 0x27;

}  // namespace

Tree ReadVolumeTree(const Volume& volume) {
    TempDir out;
    MustShell("mcopy -s -m -n -Q " + volume.drive() + " '::/*' " + Quote(out.path()) + "/");
    Tree tree = WalkFiles(out.path());
    // mattrib -/ lists the root and then every entry: "  A  SHR     ::/DOS/FORMAT.COM".
    std::istringstream lines(MustShell("mattrib -/ " + volume.drive() + " ::/"));
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t at = line.find("::/");
        if (at == std::string::npos) continue;
        std::string path = Upper(line.substr(at + 3));
        if (path.empty()) continue;
        unsigned value = 0;
        std::string flags = line.substr(0, at);
        if (flags.find('R') != std::string::npos) value |= 0x01;
        if (flags.find('H') != std::string::npos) value |= 0x02;
        if (flags.find('S') != std::string::npos) value |= 0x04;
        if (flags.find('A') != std::string::npos) value |= 0x20;
        auto found = tree.find(path);
        if (found == tree.end()) {
            ADD_FAILURE() << "mattrib lists " << path << " that mcopy did not copy out";
            continue;
        }
        found->second.attributes = value;
    }
    return tree;
}

Tree ReadDriveTree(const std::filesystem::path& driveDir) {
    Tree tree = WalkFiles(driveDir);
    for (const auto& [path, value] : DriveAttributes(driveDir))
        tree.at(Upper(path)).attributes = value & kCompared;
    return tree;
}

std::map<std::string, std::int64_t> ReadVolumeTimes(const Volume& volume) {
    TempDir out;
    MustShell("mcopy -s -m -n -Q " + volume.drive() + " '::/*' " + Quote(out.path()) + "/");
    return ReadDriveTimes(out.path());
}

std::map<std::string, std::int64_t> ReadDriveTimes(const std::filesystem::path& driveDir) {
    std::map<std::string, std::int64_t> times;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(driveDir)) {
        if (entry.is_directory()) continue;
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) != 0) continue;
        times[Upper(entry.path().lexically_relative(driveDir).generic_string())] =
            std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    }
    return times;
}

std::string Differences(const Tree& expected, const Tree& actual) {
    std::ostringstream out;
    for (const auto& [path, e] : expected) {
        auto a = actual.find(path);
        if (a == actual.end()) {
            out << "missing: " << path << "\n";
        } else if (a->second.directory != e.directory) {
            out << "kind differs: " << path << "\n";
        } else if (a->second.bytes != e.bytes) {
            out << "bytes differ: " << path << " (" << e.bytes.size() << " expected, "
                << a->second.bytes.size() << " found)\n";
        } else if ((a->second.attributes & kCompared) != (e.attributes & kCompared)) {
            out << "attributes differ: " << path << " (0x" << std::hex << e.attributes
                << " expected, 0x" << a->second.attributes << std::dec << " found)\n";
        }
    }
    for (const auto& [path, e] : actual)
        if (!expected.count(path)) out << "unexpected: " << path << "\n";
    return out.str();
}

std::string FsckProblems(const Volume& volume) {
    TempDir scratch;
    std::filesystem::path part = scratch / "volume";
    MustShell("dd status=none iflag=skip_bytes,count_bytes bs=1M if=" + Quote(volume.image) +
              " of=" + Quote(part) + " skip=" + std::to_string(volume.offset) +
              " count=" + std::to_string(volume.bytes));
    ToolResult fsck = Shell("fsck.fat -n " + Quote(part));
    if (fsck.exitCode == 0) return "";
    return "fsck.fat -n exit " + std::to_string(fsck.exitCode) + ":\n" + fsck.out + fsck.err;
}

std::string Listing(const Volume& volume) {
    return MustShell("mdir -/ -a " + volume.drive() + " ::/");
}

void CopyBytes(const std::filesystem::path& from, const std::filesystem::path& to) {
    MustShell("cat " + Quote(from) + " > " + Quote(to));
}

bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    return Shell("cmp -s " + Quote(a) + " " + Quote(b)).exitCode == 0;
}

}  // namespace disktest
