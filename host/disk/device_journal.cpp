// The journal of changed blocks that a block device's changes go through.
#include "host/disk/device_journal.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/command_error.h"

namespace host::disk {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'D', 'W', 'J', 'O', 'U', 'R', 'N', '1'};
constexpr char kEnd[8] = {'D', 'W', 'J', 'E', 'N', 'D', 0, 0};
constexpr std::uint64_t kMostBytes = 1ull << 32;  // far more than a FAT16 volume holds

std::uint64_t Fnv(const char* data, std::size_t size, std::uint64_t hash = 1469598103934665603ull) {
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= static_cast<unsigned char>(data[i]);
        hash *= 1099511628211ull;
    }
    return hash;
}
std::uint64_t Fnv(const std::string& s) { return Fnv(s.data(), s.size()); }

void Put(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
bool Get(const std::string& in, std::size_t& at, std::uint64_t& v) {
    if (in.size() < at + 8) return false;
    v = 0;
    for (int i = 0; i < 8; ++i)
        v |= std::uint64_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
    at += 8;
    return true;
}

bool ReadAt(int fd, std::string& out, std::uint64_t length, std::uint64_t at) {
    out.assign(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, out.data() + done, length - done, off_t(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

bool WriteAt(int fd, const char* data, std::uint64_t length, std::uint64_t at) {
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pwrite(fd, data + done, length - done, off_t(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

std::uint64_t DeviceSize(int device) {
    std::uint64_t size = 0;
    if (::ioctl(device, BLKGETSIZE64, &size) != 0) {
        struct stat st {};
        ::fstat(device, &st);
        size = std::uint64_t(st.st_size);
    }
    return size;
}

void SyncDirectory(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

struct Record {
    std::uint64_t offset = 0;
    std::uint64_t oldHash = 0;
    std::uint64_t newHash = 0;
    std::string bytes;
};

// The records of a whole journal, or false for one that is incomplete,
// damaged or of a device of another size.
bool Parse(const std::string& text, std::uint64_t deviceSize, std::vector<Record>& records) {
    if (text.size() < 8 + 16 + 16 || std::memcmp(text.data(), kMagic, 8) != 0) return false;
    if (std::memcmp(text.data() + text.size() - 8, kEnd, 8) != 0) return false;
    std::size_t at = text.size() - 16;
    std::uint64_t sum = 0;
    if (!Get(text, at, sum) || sum != Fnv(text.data(), text.size() - 16)) return false;
    at = 8;
    std::uint64_t size = 0;
    std::uint64_t count = 0;
    if (!Get(text, at, size) || !Get(text, at, count) || size != deviceSize) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        Record r;
        std::uint64_t length = 0;
        if (!Get(text, at, r.offset) || !Get(text, at, length) || !Get(text, at, r.oldHash) ||
            !Get(text, at, r.newHash)) {
            return false;
        }
        if (length > text.size() - 16 - at || r.offset + length > deviceSize) return false;
        r.bytes = text.substr(at, length);
        at += length;
        records.push_back(std::move(r));
    }
    return at == text.size() - 16;
}

}  // namespace

std::string JournalPath(int device) {
    struct stat st {};
    if (::fstat(device, &st) != 0) throw Failure("cannot look at the device for its journal");
    fs::path base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        base = state;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        base = fs::path(home) / ".local" / "state";
    } else {
        throw Failure("no place for the journal of a block device: set HOME or XDG_STATE_HOME");
    }
    return (base / "deskward" / "journals" /
            ("block-" + std::to_string(major(st.st_rdev)) + "-" +
             std::to_string(minor(st.st_rdev)) + ".journal"))
        .string();
}

std::string WriteJournal(int device, const std::string& name, std::uint64_t offset,
                         const std::string& volume, const Ranges& ranges) {
    const std::string unchanged = "; '" + name + "' is unchanged";
    const fs::path path = JournalPath(device);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    fs::permissions(path.parent_path(), fs::perms::owner_all, fs::perm_options::replace, ec);
    const int v = ::open(volume.c_str(), O_RDONLY | O_CLOEXEC);
    if (v < 0) throw Failure("cannot read back the changes for '" + name + "'" + unchanged);
    std::string text(kMagic, 8);
    Put(text, DeviceSize(device));
    Put(text, ranges.size());
    for (const auto& [at, length] : ranges) {
        std::string fresh;
        std::string old;
        if (length > kMostBytes || !ReadAt(v, fresh, length, at) ||
            !ReadAt(device, old, length, offset + at)) {
            ::close(v);
            throw Failure("cannot read the blocks to change on '" + name + "'" + unchanged);
        }
        Put(text, offset + at);
        Put(text, length);
        Put(text, Fnv(old));
        Put(text, Fnv(fresh));
        text += fresh;
    }
    ::close(v);
    Put(text, Fnv(text.data(), text.size()));
    text.append(kEnd, 8);

    // Whole and flushed under its name before the device is touched.
    const std::string temp = path.string() + ".new";
    const int j = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (j < 0 || !WriteAt(j, text.data(), text.size(), 0) || ::fsync(j) != 0) {
        const std::string why = std::strerror(errno);
        if (j >= 0) ::close(j);
        ::unlink(temp.c_str());
        throw Failure("cannot write the journal " + temp + ": " + why + unchanged);
    }
    ::close(j);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        throw Failure("cannot write the journal " + path.string() + ": " + why + unchanged);
    }
    SyncDirectory(path.parent_path());
    return path.string();
}

void WriteThroughJournal(int device, const std::string& name, std::uint64_t offset,
                         const std::string& volume, const Ranges& ranges) {
    WriteJournal(device, name, offset, volume, ranges);
    // Settling it now is the replay a later command would do.
    try {
        SettleJournal(device, name, true, offset, "");
    } catch (const CommandError& e) {
        throw Failure(std::string(e.what()) +
                      "; the next command finishes the change from its journal");
    }
}

Journal SettleJournal(int device, const std::string& name, bool change, std::uint64_t offset,
                      const std::string& volumeCopy) {
    const fs::path path = JournalPath(device);
    // A journal cut short while it was written never took its name, and
    // never touched the device: what is left of it goes.
    if (change) ::unlink((path.string() + ".new").c_str());
    std::ifstream in(path, std::ios::binary);
    if (!in) return Journal::None;
    std::ostringstream read;
    read << in.rdbuf();
    in.close();
    std::vector<Record> records;
    bool usable = Parse(read.str(), DeviceSize(device), records);
    // Every block must be the old or the new one: anything else means the
    // device was changed since by other means, and the journal is not for it.
    for (const Record& r : records) {
        std::string now;
        if (!usable || !ReadAt(device, now, r.bytes.size(), r.offset)) {
            usable = false;
            break;
        }
        const std::uint64_t hash = Fnv(now);
        if (hash != r.oldHash && hash != r.newHash) usable = false;
    }
    if (!change) {
        if (!usable) return Journal::Discarded;
        const int v = ::open(volumeCopy.c_str(), O_WRONLY | O_CLOEXEC);
        for (const Record& r : records) {
            if (v >= 0 && r.offset >= offset)
                WriteAt(v, r.bytes.data(), r.bytes.size(), r.offset - offset);
        }
        if (v >= 0) ::close(v);
        return Journal::ReadThrough;
    }
    if (usable) {
        for (const Record& r : records) {
            if (!WriteAt(device, r.bytes.data(), r.bytes.size(), r.offset)) {
                throw Failure("cannot finish the change of '" + name + "' from its journal " +
                              path.string() + ": " + std::strerror(errno));
            }
        }
        if (::fsync(device) != 0) {
            throw Failure("cannot flush '" + name + "': " + std::string(std::strerror(errno)));
        }
    } else {
        std::cerr << "deskward: note: discarded the journal " << path.string()
                  << ", which does not match '" << name << "' as it is\n";
    }
    ::unlink(path.c_str());
    SyncDirectory(path.parent_path());
    return usable ? Journal::Replayed : Journal::Discarded;
}

}  // namespace host::disk
