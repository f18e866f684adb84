// The journals of changed blocks that a block device's changes go through.
#include "host/disk/device_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/command_error.h"
#include "host/disk/positioned_io.h"

namespace host::disk {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'D', 'W', 'J', 'O', 'U', 'R', 'N', '2'};
constexpr char kMagicByNumber[8] = {'D', 'W', 'J', 'O', 'U', 'R', 'N', '1'};
constexpr char kEnd[8] = {'D', 'W', 'J', 'E', 'N', 'D', 0, 0};
constexpr std::uint64_t kMostBytes = 1ull << 32;  // far more than a FAT16 volume holds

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

struct Parsed {
    bool byNumber = false;  // written by the earlier version, named by device number
    std::uint64_t deviceSize = 0;
    std::uint64_t identityOffset = 0;
    std::uint64_t identityLength = 0;
    std::uint64_t identity = 0;
    std::vector<Record> records;

    Ranges ranges() const {
        Ranges out;
        for (const Record& r : records) out.emplace_back(r.offset, r.bytes.size());
        return out;
    }
};

// A whole journal, or false for one that is incomplete or damaged.
bool Parse(const std::string& text, Parsed& journal) {
    if (text.size() < 8 + 16 + 16) return false;
    journal.byNumber = std::memcmp(text.data(), kMagicByNumber, 8) == 0;
    if (!journal.byNumber && std::memcmp(text.data(), kMagic, 8) != 0) return false;
    if (std::memcmp(text.data() + text.size() - 8, kEnd, 8) != 0) return false;
    std::size_t at = text.size() - 16;
    std::uint64_t sum = 0;
    if (!Get(text, at, sum) || sum != BlockHash(text.data(), text.size() - 16)) return false;
    at = 8;
    std::uint64_t count = 0;
    if (!Get(text, at, journal.deviceSize)) return false;
    if (!journal.byNumber &&
        (!Get(text, at, journal.identityOffset) || !Get(text, at, journal.identityLength) ||
         !Get(text, at, journal.identity))) {
        return false;
    }
    if (!Get(text, at, count)) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        Record r;
        std::uint64_t length = 0;
        if (!Get(text, at, r.offset) || !Get(text, at, length) || !Get(text, at, r.oldHash) ||
            !Get(text, at, r.newHash)) {
            return false;
        }
        if (length > text.size() - 16 - at || r.offset + length > journal.deviceSize) return false;
        r.bytes = text.substr(at, length);
        at += length;
        journal.records.push_back(std::move(r));
    }
    return at == text.size() - 16;
}

bool ReadFile(const fs::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream read;
    read << in.rdbuf();
    text = read.str();
    return true;
}

// Whether the journal is this disk's: its size and identity, or for a
// journal of the earlier version the device number in its name.
bool IsThisDisk(int device, const fs::path& path, const Parsed& journal) {
    if (journal.deviceSize != DeviceSize(device)) return false;
    if (journal.byNumber) {
        struct stat st {};
        if (::fstat(device, &st) != 0) return false;
        return path.filename() == "block-" + std::to_string(major(st.st_rdev)) + "-" +
                                      std::to_string(minor(st.st_rdev)) + ".journal";
    }
    std::uint64_t identity = 0;
    return DiskIdentity(device, journal.identityOffset, journal.identityLength, journal.ranges(),
                        identity) &&
           identity == journal.identity;
}

// Every block of the journal is on the device either as it was or as the
// journal has it.
bool Fits(int device, const Parsed& journal) {
    for (const Record& r : journal.records) {
        std::string now;
        if (!ReadAt(device, now, r.bytes.size(), r.offset)) return false;
        const std::uint64_t hash = BlockHash(now);
        if (hash != r.oldHash && hash != r.newHash) return false;
    }
    return true;
}

// A free name beside the journal that no command takes for a journal.
fs::path SetAsideName(const fs::path& path) {
    fs::path aside = path.string() + ".set-aside";
    for (int n = 2; fs::exists(aside); ++n)
        aside = path.string() + ".set-aside-" + std::to_string(n);
    return aside;
}

// The leftovers of journals cut short while they were written: they never
// took their name, so they never touched a device.  One whose writer still
// runs is that writer's.
void RemoveDeadTemporaries(const fs::path& dir) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string file = entry.path().filename().string();
        if (file.size() < 4 || file.compare(file.size() - 4, 4, ".new") != 0) continue;
        const std::size_t dot = file.rfind('.', file.size() - 5);
        const long pid = dot == std::string::npos ? 0 : std::atol(file.c_str() + dot + 1);
        if (pid > 0 && ::kill(pid_t(pid), 0) == 0) continue;
        if (pid > 0 && errno == EPERM) continue;
        ::unlink(entry.path().c_str());
    }
}

std::string Hex(std::uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

Journal SettleOne(int device, const std::string& name, bool change, std::uint64_t offset,
                  const std::string& volumeCopy, const fs::path& path, const Parsed& journal) {
    const bool fits = Fits(device, journal);
    if (!change) {
        if (!fits) {
            std::cerr << "deskward: note: the journal " << path.string() << " does not match '"
                      << name << "' as it is (changed since by other means): shown without it; "
                      << "the next command that changes it sets it aside\n";
            return Journal::Stale;
        }
        const int v = ::open(volumeCopy.c_str(), O_WRONLY | O_CLOEXEC);
        for (const Record& r : journal.records) {
            if (v >= 0 && r.offset >= offset)
                WriteAt(v, r.bytes.data(), r.bytes.size(), r.offset - offset);
        }
        if (v >= 0) ::close(v);
        std::cerr << "deskward: note: '" << name << "' has a change not yet finished on it ("
                  << path.string()
                  << "): shown as it will be; the next command that changes it finishes it\n";
        return Journal::ReadThrough;
    }
    if (!fits) {
        const fs::path aside = SetAsideName(path);
        if (::rename(path.c_str(), aside.c_str()) != 0) {
            throw Failure("cannot set aside the journal " + path.string() +
                          ", which does not match '" + name + "': " + std::strerror(errno));
        }
        SyncDirectory(path.parent_path());
        std::cerr << "deskward: note: the journal " << path.string() << " does not match '" << name
                  << "' as it is (changed since by other means): kept as " << aside.string()
                  << "\n";
        return Journal::Stale;
    }
    for (const Record& r : journal.records) {
        if (!WriteAt(device, r.bytes.data(), r.bytes.size(), r.offset)) {
            throw Failure("cannot finish the change of '" + name + "' from its journal " +
                          path.string() + ": " + std::strerror(errno));
        }
    }
    if (::fsync(device) != 0) {
        throw Failure("cannot flush '" + name + "': " + std::string(std::strerror(errno)));
    }
    ::unlink(path.c_str());
    SyncDirectory(path.parent_path());
    return Journal::Replayed;
}

}  // namespace

std::string JournalDirectory() {
    fs::path base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        base = state;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        base = fs::path(home) / ".local" / "state";
    } else {
        throw Failure("no place for the journal of a block device: set HOME or XDG_STATE_HOME");
    }
    return (base / "deskward" / "journals").string();
}

std::string WriteJournal(int device, const std::string& name, std::uint64_t offset,
                         const std::string& volume, const Ranges& ranges) {
    const std::string unchanged = "; '" + name + "' is unchanged";
    const fs::path dir = JournalDirectory();
    std::error_code ec;
    fs::create_directories(dir, ec);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    const int v = ::open(volume.c_str(), O_RDONLY | O_CLOEXEC);
    if (v < 0) throw Failure("cannot read back the changes for '" + name + "'" + unchanged);
    const std::uint64_t size = DeviceSize(device);
    Ranges onDevice;
    for (const auto& [at, length] : ranges) onDevice.emplace_back(offset + at, length);
    const std::uint64_t identityLength = IdentityLength(device, offset, size);
    std::uint64_t identity = 0;
    if (!DiskIdentity(device, offset, identityLength, onDevice, identity)) {
        ::close(v);
        throw Failure("cannot read what names '" + name + "' for its journal" + unchanged);
    }
    std::string text(kMagic, 8);
    Put(text, size);
    Put(text, offset);
    Put(text, identityLength);
    Put(text, identity);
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
        Put(text, BlockHash(old));
        Put(text, BlockHash(fresh));
        text += fresh;
    }
    ::close(v);
    Put(text, BlockHash(text.data(), text.size()));
    text.append(kEnd, 8);

    // Whole and flushed under its name before the device is touched.  The
    // name is the disk's and the moment's, so it never takes the place of
    // another disk's journal.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const fs::path path = dir / ("disk-" + Hex(identity) + "-" + std::to_string(now.tv_sec) + "." +
                                 std::to_string(now.tv_nsec) + ".journal");
    const std::string temp = path.string() + "." + std::to_string(::getpid()) + ".new";
    const int j = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (j < 0 || !WriteAt(j, text.data(), text.size(), 0) || ::fsync(j) != 0) {
        const std::string why = std::strerror(errno);
        if (j >= 0) ::close(j);
        ::unlink(temp.c_str());
        throw Failure("cannot write the journal " + temp + ": " + why + unchanged);
    }
    ::close(j);
    if (::link(temp.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        throw Failure("cannot write the journal " + path.string() + ": " + why + unchanged);
    }
    ::unlink(temp.c_str());
    SyncDirectory(dir);
    return path.string();
}

void WriteThroughJournal(int device, const std::string& name, std::uint64_t offset,
                         const std::string& volume, const Ranges& ranges) {
    const fs::path path = WriteJournal(device, name, offset, volume, ranges);
    // Settling it now is the replay a later command would do.
    try {
        std::string text;
        Parsed journal;
        if (!ReadFile(path, text) || !Parse(text, journal))
            throw Failure("cannot read back the journal " + path.string());
        SettleOne(device, name, true, offset, "", path, journal);
    } catch (const CommandError& e) {
        throw Failure(std::string(e.what()) +
                      "; the next command finishes the change from its journal");
    }
}

Journal SettleJournal(int device, const std::string& name, bool change, std::uint64_t offset,
                      const std::string& volumeCopy) {
    const fs::path dir = JournalDirectory();
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return Journal::None;
    if (change) RemoveDeadTemporaries(dir);
    std::vector<fs::path> journals;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (entry.path().extension() == ".journal") journals.push_back(entry.path());
    }
    // Oldest first, should a disk have more than one.
    std::sort(journals.begin(), journals.end());
    Journal found = Journal::None;
    for (const fs::path& path : journals) {
        std::string text;
        Parsed journal;
        // One that cannot be read whole cannot say whose it is: it is left be.
        if (!ReadFile(path, text) || !Parse(text, journal)) continue;
        if (!IsThisDisk(device, path, journal)) continue;
        if (journal.byNumber && !Fits(device, journal)) continue;
        const Journal settled = SettleOne(device, name, change, offset, volumeCopy, path, journal);
        if (found == Journal::None || settled != Journal::Stale) found = settled;
    }
    return found;
}

}  // namespace host::disk
