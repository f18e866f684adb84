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

namespace platform {

namespace {
constexpr const char* kXattrName = "user.DOSATTRIB";
constexpr unsigned kStoredBits = 0x27;  // read-only, hidden, system, archive

bool NotSupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }
}  // namespace

AttributeStore::AttributeStore(const std::filesystem::path& machineDirectory, bool forceFile)
    : machineDirectory_(machineDirectory) {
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
    std::string line;
    while (std::getline(in, line)) {
        std::size_t tab = line.rfind('\t');
        if (tab == std::string::npos) continue;
        unsigned bits = static_cast<unsigned>(std::strtoul(line.c_str() + tab + 1, nullptr, 16));
        entries_[line.substr(0, tab)] = bits & kStoredBits;
    }
}

int AttributeStore::save() {
    // Written whole to a temporary file and renamed over the store, so that a
    // crash leaves either the old or the new store.
    std::filesystem::path store = machineDirectory_ / kStoreFileName;
    std::filesystem::path temp = machineDirectory_ / ".dosattrib.store.new";
    std::string text;
    for (const auto& [name, bits] : entries_) {
        char value[16];
        std::snprintf(value, sizeof(value), "0x%x", bits);
        text += name;
        text += '\t';
        text += value;
        text += '\n';
    }
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            int error = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return error;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (::rename(temp.c_str(), store.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        return error;
    }
    return 0;
}

unsigned AttributeStore::get(const std::filesystem::path& host) {
    if (useFile_) {
        auto it = entries_.find(key(host));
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
        int length = std::snprintf(value, sizeof(value), "0x%x", bits);
        if (setxattr(host.c_str(), kXattrName, value, static_cast<std::size_t>(length), 0) == 0) {
            return 0;
        }
        if (!NotSupported(errno)) return errno;
        switchToFile("the host file system refuses extended attributes");
    }
    unsigned& slot = entries_[key(host)];
    unsigned before = slot;
    slot = bits;
    if (bits == 0) entries_.erase(key(host));
    int error = save();
    if (error != 0) {
        if (before == 0) entries_.erase(key(host));
        else entries_[key(host)] = before;
    }
    return error;
}

void AttributeStore::moved(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!useFile_) return;
    std::string oldKey = key(from), newKey = key(to);
    std::map<std::string, unsigned> updated;
    bool changed = false;
    for (auto& [name, bits] : entries_) {
        if (name == oldKey) {
            updated[newKey] = bits;
            changed = true;
        } else if (name.size() > oldKey.size() && name.compare(0, oldKey.size(), oldKey) == 0 &&
                   name[oldKey.size()] == '/') {
            updated[newKey + name.substr(oldKey.size())] = bits;  // below a renamed directory
            changed = true;
        } else if (name == newKey) {
            changed = true;  // the old entry of the name replaced: dropped
        } else {
            updated[name] = bits;
        }
    }
    if (changed) {
        entries_ = std::move(updated);
        save();
    }
}

void AttributeStore::removed(const std::filesystem::path& host) {
    if (!useFile_) return;
    if (entries_.erase(key(host)) > 0) save();
}

}  // namespace platform
