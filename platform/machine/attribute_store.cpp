// Reading and writing DOS attributes on the host.
#include "platform/machine/attribute_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/machine/host_calls.h"
#include "platform/machine/no_follow.h"
#include "platform/machine/temporary_names.h"
#include "platform/machine/write_all.h"

namespace platform {

namespace {
constexpr const char* kXattrName = "user.DOSATTRIB";
constexpr unsigned kStoredBits = 0x27;  // read-only, hidden, system, archive

// What append answers when the journal must be written anew instead.
constexpr int kRewrite = -1;

bool NotSupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

unsigned ParseValue(const char* value, std::size_t length) {
    char text[32] = {};
    std::memcpy(text, value, length < sizeof(text) - 1 ? length : sizeof(text) - 1);
    return static_cast<unsigned>(std::strtoul(text, nullptr, 16)) & kStoredBits;
}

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

AttributeStore::AttributeStore(int machine, const std::filesystem::path& directory, bool forceFile,
                               FsCounters& counters, bool lookOnly, Durability& durability)
    : machine_(machine),
      directory_(directory),
      counters_(counters),
      durability_(durability),
      lookOnly_(lookOnly) {
    const char* env = std::getenv("DESKWARD_ATTRIBUTE_STORE");
    if (forceFile || (env != nullptr && std::strcmp(env, "file") == 0)) {
        useFile_ = true;
        load();
        return;
    }
    // Probe the machine directory itself: a file system without user xattrs
    // answers ENOTSUP, one that has them ENODATA (or a value).
    char value[32];
    CountHostCalls();
    if (::fgetxattr(machine_, kXattrName, value, sizeof(value)) < 0 && NotSupported(errno)) {
        switchToFile("the machine's file system has no extended attributes");
        return;
    }
    // A machine that kept its attributes in its own store (it was on a file
    // system without extended attributes, or forced to) keeps them there:
    // the extended attributes of its files hold none of them, and reading
    // those instead would lose every one without a word.
    struct stat store {};
    CountHostCalls();
    if (::fstatat(machine_, kStoreFileName, &store, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(store.st_mode)) {
        switchToFile("the machine keeps its DOS attributes in its own store");
    }
}

void AttributeStore::switchToFile(const char* why) {
    if (useFile_) return;
    useFile_ = true;
    std::fprintf(stderr, "platform: %s; DOS attributes are kept in %s\n", why,
                 (directory_ / kStoreFileName).c_str());
    load();
}

void AttributeStore::load() {
    entries_.clear();
    std::string text;
    struct stat st {};
    Fd fd(OpenRegularFile(machine_, kStoreFileName, O_RDONLY, st));
    if (!fd) {
        struct stat there {};
        CountHostCalls();
        if (::fstatat(machine_, kStoreFileName, &there, AT_SYMLINK_NOFOLLOW) == 0) {
            std::fprintf(stderr,
                         "platform: %s is not a regular file; it is not read, and the first "
                         "attribute change puts a journal in its place\n",
                         (directory_ / kStoreFileName).c_str());
            rewrite_ = true;
        }
        return;
    }
    // Another host name for the journal: read, but never appended to.
    if (st.st_nlink > 1) rewrite_ = true;
    // One byte past the limit tells a journal that goes on beyond it.
    char buffer[65536];
    while (text.size() <= kStoreLimit) {
        const std::size_t room = kStoreLimit + 1 - text.size();
        CountHostCalls();
        ssize_t n = ::read(fd.get(), buffer, room < sizeof(buffer) ? room : sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        ++counters_.reads;
        counters_.bytesRead += static_cast<std::uint64_t>(n);
        text.append(buffer, static_cast<std::size_t>(n));
    }
    const bool overLimit = text.size() > kStoreLimit;
    if (overLimit) text.resize(kStoreLimit);
    if (overLimit) {
        std::fprintf(stderr, "platform: %s is larger than %llu bytes; only that much is read\n",
                     (directory_ / kStoreFileName).c_str(),
                     static_cast<unsigned long long>(kStoreLimit));
    }
    std::size_t lines = 0;
    bool cutShort = false;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        // A last line without its line end was cut short by a crash: passed
        // over, and the journal rewritten so that nothing is appended to it.
        if (end == std::string::npos) {
            cutShort = true;
            break;
        }
        const std::string_view lineText(text.data() + at, end - at);
        at = end + 1;
        std::size_t tab = lineText.rfind('\t');
        if (tab == std::string_view::npos || tab + 1 >= lineText.size()) continue;
        ++lines;
        const std::string value(lineText.substr(tab + 1));
        unsigned bits = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 16));
        std::string key(lineText.substr(0, tab));
        if ((bits & kStoredBits) == 0)
            entries_.erase(key);
        else
            entries_[std::move(key)] = bits & kStoredBits;
    }
    if (!lookOnly_ && (rewrite_ || cutShort || lines > 2 * entries_.size() + 64)) {
        if (compact(entries_) == 0) rewrite_ = false;
    }
}

std::string AttributeStore::line(const std::string& key, unsigned bits) {
    char value[16];
    HexValue(bits, value);
    return key + '\t' + value + '\n';
}

int AttributeStore::commit(const Changes& changes) {
    if (changes.empty()) return 0;
    std::string lines;
    for (const auto& [key, bits] : changes) lines += line(key, bits);
    int error = append(lines);
    if (error == kRewrite) {
        std::map<std::string, unsigned> next = entries_;
        for (const auto& [key, bits] : changes) {
            if (bits == 0)
                next.erase(key);
            else
                next[key] = bits;
        }
        error = compact(next);
        if (error == 0) {
            entries_ = std::move(next);
            rewrite_ = false;
        }
        return error;
    }
    if (error != 0) return error;
    for (const auto& [key, bits] : changes) {
        if (bits == 0)
            entries_.erase(key);
        else
            entries_[key] = bits;
    }
    return 0;
}

int AttributeStore::append(const std::string& lines) {
    if (rewrite_) return kRewrite;
    struct stat st {};
    Fd fd(OpenRegularFile(machine_, kStoreFileName, O_WRONLY | O_APPEND, st));
    if (!fd) {
        if (errno != ENOENT) return errno;
        // No regular file by that name: either none at all, and the journal is
        // made anew, or something else that is put aside by a rewrite.
        struct stat there {};
        CountHostCalls(2);
        if (::fstatat(machine_, kStoreFileName, &there, AT_SYMLINK_NOFOLLOW) == 0) return kRewrite;
        fd.reset(::openat(machine_, kStoreFileName,
                          O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd) return errno == EEXIST ? kRewrite : errno;
    } else if (st.st_nlink > 1) {
        return kRewrite;  // an append would reach the other name too
    }
    std::size_t done = 0;
    int error = WriteAll(fd.get(), lines.data(), lines.size(), done);
    CountHostCalls();
    if (::close(fd.release()) != 0 && error == 0) error = errno;
    return error;
}

int AttributeStore::compact(const std::map<std::string, unsigned>& entries) {
    // Written whole to a temporary file of an unpredictable name and renamed
    // over the journal, so that a crash leaves either the old journal or the
    // new one, and whatever held the journal's name is replaced, not followed.
    const std::string temp = UnpredictableName(kCompactionPrefix, "");
    std::string text;
    for (const auto& [name, bits] : entries) text += line(name, bits);
    CountHostCalls();
    Fd fd(::openat(machine_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   0644));
    if (!fd) return errno;
    std::size_t done = 0;
    int error = WriteAll(fd.get(), text.data(), text.size(), done);
    struct stat journal {};
    CountHostCalls();
    const bool replacing = ::fstatat(machine_, kStoreFileName, &journal, AT_SYMLINK_NOFOLLOW) == 0;
    if (error == 0 && durability_.syncBeforeRename(machine_, 0, replacing)) {
        ++counters_.syncs;
        CountHostCalls();
        if (::fdatasync(fd.get()) != 0) error = errno;
    }
    CountHostCalls();
    if (::close(fd.release()) != 0 && error == 0) error = errno;
    if (error == 0) {
        CountHostCalls();
        if (::renameat(machine_, temp.c_str(), machine_, kStoreFileName) != 0) error = errno;
    }
    if (error != 0) {
        CountHostCalls();
        ::unlinkat(machine_, temp.c_str(), 0);
    }
    return error;
}

unsigned AttributeStore::get(int directory, const std::string& name, const std::string& key) {
    if (useFile_) {
        auto it = entries_.find(key);
        return it == entries_.end() ? 0 : it->second;
    }
    char value[32] = {};
    ssize_t n = GetAttributeAt(directory, name.c_str(), kXattrName, value, sizeof(value) - 1);
    return n <= 0 ? 0 : ParseValue(value, static_cast<std::size_t>(n));
}

unsigned AttributeStore::get(int fd, bool pathOnly, const std::string& key) {
    if (useFile_) {
        auto it = entries_.find(key);
        return it == entries_.end() ? 0 : it->second;
    }
    char value[32] = {};
    ssize_t n = GetAttribute(fd, pathOnly, kXattrName, value, sizeof(value) - 1);
    return n <= 0 ? 0 : ParseValue(value, static_cast<std::size_t>(n));
}

int AttributeStore::set(int fd, bool pathOnly, const std::string& key, unsigned bits) {
    bits &= kStoredBits;
    if (!useFile_) {
        char value[16];
        std::size_t length = HexValue(bits, value);
        if (SetAttribute(fd, pathOnly, kXattrName, value, length) == 0) return 0;
        if (!NotSupported(errno)) return errno;
        switchToFile("the host file system refuses extended attributes");
    }
    return commit({{key, bits}});
}

void AttributeStore::moved(const std::string& from, const std::string& to) {
    if (!useFile_) return;
    // The entry itself and, for a directory, every entry below it.
    Changes changes;
    if (entries_.count(to) != 0) changes.emplace_back(to, 0);  // a stale entry of the new name
    for (auto it = entries_.lower_bound(from);
         it != entries_.end() && it->first.compare(0, from.size(), from) == 0; ++it) {
        if (it->first.size() == from.size() || it->first[from.size()] == '/') {
            changes.emplace_back(it->first, 0);
            changes.emplace_back(to + it->first.substr(from.size()), it->second);
        }
    }
    commit(changes);
}

void AttributeStore::removed(const std::string& key) {
    if (!useFile_) return;
    if (entries_.count(key) != 0) commit({{key, 0}});
}

}  // namespace platform
