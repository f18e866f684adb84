// Reading /proc for the holders of a file and naming them.
#include "host/lock_holder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace host {

namespace {

bool Same(const FileId& a, const FileId& b) { return a.device == b.device && a.inode == b.inode; }

// The numeric entries of a /proc directory (processes, or descriptors).
std::vector<long> NumberedEntries(const std::string& directory) {
    std::vector<long> numbers;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return numbers;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (*name == '\0' || !std::all_of(name, name + std::char_traits<char>::length(name),
                                          [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        numbers.push_back(std::strtol(name, nullptr, 10));
    }
    closedir(dir);
    return numbers;
}

// Whether an fdinfo file lists a lock on the file.
bool FdInfoHoldsLock(const std::string& path, const FileId& file) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("lock:", 0) != 0) continue;
        auto parsed = ParseLockLine(line.substr(5));
        if (parsed && Same(parsed->second, file)) return true;
    }
    return false;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// An option whose value is a secret: a password, or the keys a start types
// into the password field (--keys, not --keys-file, which names a file).
bool NamesASecret(const std::string& word) {
    std::string lower = Lower(word);
    std::string name = lower.substr(0, lower.find('='));
    return lower.find("password") != std::string::npos ||
           lower.find("secret") != std::string::npos || name == "--keys";
}

// The words of a command line as one line, a password's value masked and
// anything unprintable shown as '?'.
std::string CommandLineText(const std::vector<std::string>& words) {
    std::string text;
    bool maskNext = false;
    for (const std::string& word : words) {
        std::string shown = word;
        if (maskNext && word.rfind("-", 0) != 0) {
            shown = "***";
            maskNext = false;
        } else if (NamesASecret(word)) {
            std::size_t equals = word.find('=');
            if (equals != std::string::npos) {
                shown = word.substr(0, equals + 1) + "***";
            } else if (word.rfind("-", 0) == 0 && !EndsWith(word, "-stdin")) {
                maskNext = true;  // its value follows, unless another option does
            }
        } else {
            maskNext = false;
        }
        for (char& c : shown) {
            unsigned char u = static_cast<unsigned char>(c);
            if (u < 0x20 || u == 0x7F) c = '?';
        }
        text += (text.empty() ? "" : " ") + shown;
    }
    const std::size_t kLongest = 160;
    if (text.size() > kLongest) text = text.substr(0, kLongest - 3) + "...";
    return text;
}

}  // namespace

std::optional<std::pair<FileLockEntry, FileId>> ParseLockLine(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    // "1: FLOCK ADVISORY WRITE 12107 fe:00:10953302 0 EOF"
    if (words.size() < 8 || words[1] == "->") return std::nullopt;
    FileLockEntry entry;
    entry.kind = words[1];
    entry.write = words[3] == "WRITE";
    entry.pid = std::strtol(words[4].c_str(), nullptr, 10);
    unsigned major = 0, minor = 0;
    unsigned long inode = 0;
    if (std::sscanf(words[5].c_str(), "%x:%x:%lu", &major, &minor, &inode) != 3) {
        return std::nullopt;
    }
    entry.first = std::strtoull(words[6].c_str(), nullptr, 10);
    if (words[7] != "EOF") entry.last = std::strtoull(words[7].c_str(), nullptr, 10);
    FileId id{makedev(major, minor), static_cast<ino_t>(inode)};
    return std::make_pair(entry, id);
}

std::vector<FileLockEntry> LocksOn(const FileId& file) {
    std::vector<FileLockEntry> locks;
    std::ifstream in("/proc/locks");
    std::string line;
    while (std::getline(in, line)) {
        auto parsed = ParseLockLine(line);
        if (parsed && Same(parsed->second, file)) locks.push_back(parsed->first);
    }
    return locks;
}

std::vector<pid_t> ProcessesWithOpen(const FileId& file, bool lockedOnly) {
    std::vector<pid_t> pids;
    const pid_t self = getpid();
    for (long pid : NumberedEntries("/proc")) {
        if (pid == self) continue;
        const std::string base = "/proc/" + std::to_string(pid);
        for (long fd : NumberedEntries(base + "/fd")) {
            struct stat target {};
            if (stat((base + "/fd/" + std::to_string(fd)).c_str(), &target) != 0) continue;
            if (!Same(FileId{target.st_dev, target.st_ino}, file)) continue;
            if (lockedOnly && !FdInfoHoldsLock(base + "/fdinfo/" + std::to_string(fd), file)) {
                continue;
            }
            pids.push_back(static_cast<pid_t>(pid));
            break;
        }
    }
    return pids;
}

bool RunsThisProgram(pid_t pid) {
    struct stat self {
    }, other{};
    if (stat("/proc/self/exe", &self) != 0) return false;
    if (stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &other) != 0) return false;
    return self.st_dev == other.st_dev && self.st_ino == other.st_ino;
}

std::string ProcessText(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string raw;
    char buffer[4096];
    in.read(buffer, sizeof buffer);
    raw.assign(buffer, static_cast<std::size_t>(in.gcount()));
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < raw.size()) {
        std::size_t end = raw.find('\0', at);
        if (end == std::string::npos) end = raw.size();
        words.push_back(raw.substr(at, end - at));
        at = end + 1;
    }
    std::string process = "process " + std::to_string(pid);
    if (words.empty()) return process;
    return "`" + CommandLineText(words) + "` (" + process + ")";
}

std::string ProcessesText(const std::vector<pid_t>& pids, const std::string& nobody) {
    if (pids.empty()) return nobody;
    std::string text = ProcessText(pids.front());
    if (pids.size() > 1) text += " and " + std::to_string(pids.size() - 1) + " more";
    return text;
}

}  // namespace host
