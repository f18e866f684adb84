// Reading and writing DOS attributes on the host.
#include "platform/machine/attribute_store.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform {

namespace {
constexpr const char* kXattrName = "user.DOSATTRIB";
constexpr unsigned kStoredBits = 0x27;  // read-only, hidden, system, archive

bool NotSupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// "0x" and the bits in lower-case hex without leading zeros, as snprintf's
// "0x%x" writes them (done by hand: it runs for every attribute written).
std::size_t HexValue(unsigned bits, char (&out)[16]) {
    char digits[8];
    std::size_t count = 0;
    do {
        digits[count++] = "0123456789abcdef"[bits & 0xF];
        bits >>= 4;
    } while (bits != 0 && count < sizeof(digits));
    std::size_t length = 0;
    out[length++] = '0';
    out[length++] = 'x';
    while (count > 0) out[length++] = digits[--count];
    out[length] = '\0';
    return length;
}
}  // namespace

AttributeStore::AttributeStore(const std::filesystem::path& machineDirectory, bool forceFile,
                               FsCounters& counters, bool lookOnly)
    : machineDirectory_(machineDirectory), counters_(counters), lookOnly_(lookOnly) {
    const char* env = std::getenv("DESKWARD_ATTRIBUTE_STORE");
    if (forceFile || (env != nullptr && std::strcmp(env, "file") == 0)) {
        useFile_ = true;
        load();
        return;
    }
    // Probe the machine directory itself: a file system without user xattrs
    // answers ENOTSUP, one that has them ENODATA (or a value).
    char value[32];
    if (getxattr(machineDirectory_.c_str(), kXattrName, value, sizeof(value)) < 0 &&
        NotSupported(errno)) {
        switchToFile("the machine's file system has no extended attributes");
    }
}

void AttributeStore::switchToFile(const char* why) {
    if (useFile_) return;
    useFile_ = true;
    std::fprintf(stderr, "platform: %s; DOS attributes are kept in %s\n", why,
                 (machineDirectory_ / kStoreFileName).c_str());
    load();
}

std::string AttributeStore::key(const std::filesystem::path& host) const {
    return host.lexically_relative(machineDirectory_).generic_string();
}

void AttributeStore::load() {
    entries_.clear();
    std::ifstream in(machineDirectory_ / kStoreFileName, std::ios::binary);
    std::string text;
    std::size_t lines = 0;
    bool cutShort = false;
    while (std::getline(in, text)) {
        // A last line without its line end was cut short by a crash: passed
        // over, and the journal rewritten so that nothing is appended to it.
        if (in.eof()) {
            cutShort = true;
            break;
        }
        std::size_t tab = text.rfind('\t');
        if (tab == std::string::npos || tab + 1 >= text.size()) continue;
        ++lines;
        unsigned bits = static_cast<unsigned>(std::strtoul(text.c_str() + tab + 1, nullptr, 16));
        if ((bits & kStoredBits) == 0)
            entries_.erase(text.substr(0, tab));
        else
            entries_[text.substr(0, tab)] = bits & kStoredBits;
    }
    if (!lookOnly_ && (cutShort || lines > 2 * entries_.size() + 64)) compact();
}

std::string AttributeStore::line(const std::string& key, unsigned bits) {
    char value[16];
    HexValue(bits, value);
    return key + '\t' + value + '\n';
}

int AttributeStore::append(const std::string& lines) {
    std::filesystem::path store = machineDirectory_ / kStoreFileName;
    int fd = ::open(store.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    std::size_t done = 0;
    int error = 0;
    while (done < lines.size()) {
        ssize_t n = ::write(fd, lines.data() + done, lines.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

int AttributeStore::compact() {
    // Written whole to a temporary file and renamed over the journal, so that
    // a crash leaves either the old journal or the new one.
    std::filesystem::path store = machineDirectory_ / kStoreFileName;
    std::filesystem::path temp = machineDirectory_ / ".dosattrib.store.new";
    std::string text;
    for (const auto& [name, bits] : entries_) text += line(name, bits);
    ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    std::size_t done = 0;
    int error = 0;
    while (done < text.size() && error == 0) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno != EINTR) error = errno;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    if (error == 0) {
        ++counters_.syncs;
        if (::fdatasync(fd) != 0) error = errno;
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), store.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temp.c_str());
    return error;
}

unsigned AttributeStore::get(const std::string& host) {
    if (useFile_) {
        auto it = entries_.find(key(std::filesystem::path(host)));
        return it == entries_.end() ? 0 : it->second;
    }
    char value[32] = {};
    ssize_t n = getxattr(host.c_str(), kXattrName, value, sizeof(value) - 1);
    if (n <= 0) return 0;
    value[n] = '\0';
    return static_cast<unsigned>(std::strtoul(value, nullptr, 16)) & kStoredBits;
}

int AttributeStore::set(const std::filesystem::path& host, unsigned bits) {
    bits &= kStoredBits;
    if (!useFile_) {
        char value[16];
        std::size_t length = HexValue(bits, value);
        if (setxattr(host.c_str(), kXattrName, value, length, 0) == 0) {
            return 0;
        }
        if (!NotSupported(errno)) return errno;
        switchToFile("the host file system refuses extended attributes");
    }
    const std::string name = key(host);
    if (int error = append(line(name, bits))) return error;
    if (bits == 0)
        entries_.erase(name);
    else
        entries_[name] = bits;
    return 0;
}

void AttributeStore::moved(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!useFile_) return;
    const std::string oldKey = key(from), newKey = key(to);
    // The entry itself and, for a directory, every entry below it.
    std::vector<std::pair<std::string, unsigned>> movedEntries;
    auto it = entries_.lower_bound(oldKey);
    for (; it != entries_.end() && it->first.compare(0, oldKey.size(), oldKey) == 0; ++it) {
        if (it->first.size() == oldKey.size() || it->first[oldKey.size()] == '/') {
            movedEntries.emplace_back(it->first, it->second);
        }
    }
    std::string lines;
    if (entries_.count(newKey) != 0) lines += line(newKey, 0);  // a stale entry of the new name
    entries_.erase(newKey);
    for (const auto& [name, bits] : movedEntries) {
        lines += line(name, 0);
        lines += line(newKey + name.substr(oldKey.size()), bits);
    }
    for (const auto& [name, bits] : movedEntries) entries_.erase(name);
    for (const auto& [name, bits] : movedEntries)
        entries_[newKey + name.substr(oldKey.size())] = bits;
    if (!lines.empty()) append(lines);
}

void AttributeStore::removed(const std::filesystem::path& host) {
    if (!useFile_) return;
    const std::string name = key(host);
    if (entries_.erase(name) > 0) append(line(name, 0));
}

}  // namespace platform
