// The machine's DOS services over the host file system: path resolution,
// attributes and their enforcement, directory search, whole-file helpers and
// files opened by handle.  Every host change goes through gate_.run().
#include "platform/machine/host_machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <system_error>

#include "crt.h"
#include "dos.h"
#include "platform/machine/dos_names.h"

namespace platform {

namespace {

constexpr unsigned kSettableBits = _A_RDONLY | _A_HIDDEN | _A_SYSTEM | _A_ARCH;
constexpr int kFirstHandle = 5;  // 0 to 4 are DOS's standard handles
constexpr int kHandleLimit = 255;

std::int64_t Ns(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void DosDateTime(const struct stat& st, std::uint16_t& date, std::uint16_t& time) {
    std::time_t t = st.st_mtim.tv_sec;
    std::tm local{};
    localtime_r(&t, &local);
    int year = local.tm_year + 1900;
    if (year < 1980) {
        date = (1 << 5) | 1;  // DOS dates begin on 1 January 1980
        time = 0;
        return;
    }
    if (year > 2107) year = 2107;
    date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) |
                                      local.tm_mday);
    time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                      (local.tm_sec / 2));
}

// Writes all of a buffer; returns 0 or the errno of the failure.
int WriteAll(int fd, const char* data, std::size_t size, std::size_t& done) {
    done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Appends the bytes of a host file from an offset to its end to an open file,
// a block at a time; returns 0 or the errno of the failure.
int CopyTail(const std::filesystem::path& from, std::uint64_t offset, int toFd,
             FsCounters& counters) {
    int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    ++counters.opens;
    int error = 0;
    char buffer[65536];
    for (off_t at = static_cast<off_t>(offset);;) {
        ssize_t n = ::pread(fd, buffer, sizeof(buffer), at);
        ++counters.reads;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (n == 0) break;
        counters.bytesRead += static_cast<std::uint64_t>(n);
        std::size_t done = 0;
        error = WriteAll(toFd, buffer, static_cast<std::size_t>(n), done);
        counters.bytesWritten += done;
        if (error != 0) break;
        at += n;
    }
    ::close(fd);
    return error;
}

}  // namespace

unsigned DosErrorFromErrno(int error) {
    switch (error) {
        case 0:
            return 0;
        case ENOENT:
            return DOSERR_FILE_NOT_FOUND;
        case ENOTDIR:
            return DOSERR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ENOTEMPTY:
            return DOSERR_ACCESS_DENIED;
        case EMFILE:
        case ENFILE:
            return DOSERR_TOO_MANY_OPEN_FILES;
        case EBADF:
            return DOSERR_INVALID_HANDLE;
        case ENOMEM:
            return DOSERR_INSUFFICIENT_MEMORY;
        case EXDEV:
            return DOSERR_NOT_SAME_DEVICE;
        case EROFS:
            return DOSERR_WRITE_PROTECT;
        case ENOSPC:
        case EDQUOT:
            return DOSERR_DISK_FULL;
        case EEXIST:
            return DOSERR_FILE_EXISTS;
        default:
            return DOSERR_GENERAL_FAILURE;
    }
}

HostMachine::HostMachine(const std::filesystem::path& directory, const MachineConfig& config,
                         OpenMode mode)
    : directory_(directory),
      config_(config),
      attributes_(directory, config.attributeStore, gate_.counters(), mode == OpenMode::LookOnly),
      directories_(gate_.counters()) {
    if (mode == OpenMode::LookOnly) gate_.refuseChanges();
    for (const auto& [letter, folder] : config_.drives) {
        Drive drive;
        if (folder.empty()) {
            drive.noDisk = true;
        } else {
            drive.folder = directory_ / folder;
            std::error_code ec;
            if (!std::filesystem::is_directory(drive.folder, ec)) {
                throw std::runtime_error("machine " + directory_.string() + ": the folder '" +
                                         folder + "' of drive " + std::string(1, letter) +
                                         ": does not exist");
            }
        }
        drives_[letter] = drive;
    }
    // The settings that name DOS paths are kept in their full DOS form.
    DosPath root;
    auto normalise = [&](std::string& value, const char* key) {
        DosPath parsed;
        if (ParseDosPath(value, root, false, parsed) != 0) {
            throw std::runtime_error("machine.ini: [Windows] " + std::string(key) + "=" + value +
                                     " is not a valid DOS path");
        }
        if (drives_.count(parsed.drive) == 0) {
            throw std::runtime_error("machine.ini: [Windows] " + std::string(key) + "=" + value +
                                     " names a drive the machine does not have");
        }
        value = parsed.full();
        return parsed;
    };
    current_ = normalise(config_.settings.currentDirectory, "CurrentDirectory");
    normalise(config_.settings.windowsDirectory, "Directory");
    normalise(config_.settings.systemDirectory, "SystemDirectory");
    if (mode == OpenMode::Run) removeLeftoverTemporaries();
}

HostMachine::~HostMachine() {
    for (auto& [number, open] : handles_) ::close(open.fd);
}

namespace {

// Removes the leftover replacements in a directory and below it (the
// directory's descriptor is taken over).  A plain walk over the names: it runs
// at every open, over every file of the machine.  Links are not followed.
void RemoveTemporariesBelow(int directoryFd, const std::string& prefix) {
    DIR* dir = ::fdopendir(directoryFd);
    if (dir == nullptr) {
        ::close(directoryFd);
        return;
    }
    const int fd = ::dirfd(dir);
    std::vector<std::string> subdirectories;
    std::vector<std::string> leftovers;
    while (const dirent* d = ::readdir(dir)) {
        const char* name = d->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        unsigned char type = d->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            subdirectories.emplace_back(name);
        } else if (type == DT_REG && std::strncmp(name, prefix.c_str(), prefix.size()) == 0) {
            leftovers.emplace_back(name);
        }
    }
    for (const std::string& name : leftovers) ::unlinkat(fd, name.c_str(), 0);
    for (const std::string& name : subdirectories) {
        int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) RemoveTemporariesBelow(child, prefix);
    }
    ::closedir(dir);
}

}  // namespace

void HostMachine::removeLeftoverTemporaries() {
    // A power cut between writing a replacement and renaming it over its
    // target leaves the replacement behind; the target itself is intact.
    const std::string prefix = kReplaceTempPrefix;
    for (const auto& [letter, drive] : drives_) {
        if (drive.noDisk) continue;
        int fd = ::open(drive.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) RemoveTemporariesBelow(fd, prefix);
    }
}

void HostMachine::setDriveNotReady(char drive, bool notReady) {
    if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
    auto it = drives_.find(drive);
    if (it != drives_.end()) it->second.notReady = notReady;
}

unsigned HostMachine::resolve(const std::string& text, bool allowWildcards, bool mustExist,
                              Resolved& out, Status status) {
    out = Resolved{};
    if (unsigned error = ParseDosPath(text, current_, allowWildcards, out.dos)) return error;
    auto drive = drives_.find(out.dos.drive);
    if (drive == drives_.end()) return DOSERR_INVALID_DRIVE;
    if (drive->second.noDisk || drive->second.notReady) {
        criticalError();
        return DOSERR_NOT_READY;
    }
    // The directory of the last component, built in place (host paths are
    // costly to copy).
    std::filesystem::path& host = out.hostParent;
    const auto& parts = out.dos.components;
    std::string walkedKey;
    bool fromWalked = false;
    if (parts.size() >= 2) {
        walkedKey.push_back(out.dos.drive);
        walkedKey.push_back(':');
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) walkedKey.append("\\").append(parts[i]);
        auto walked = walked_.find(walkedKey);
        if (walked != walked_.end()) {
            host = walked->second;
            fromWalked = true;
        }
    }
    if (!fromWalked) {
        host = drive->second.folder;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            std::string hostName;
            bool dirOk = false;
            if (!directories_.lookup(host, parts[i], hostName, dirOk)) return DOSERR_PATH_NOT_FOUND;
            host /= hostName;
        }
        if (parts.size() >= 2) walked_[walkedKey] = host;
    }
    // The walked directory is no longer where it was: walk to it afresh.
    auto walkAgain = [&]() {
        walked_.erase(walkedKey);
        return resolve(text, allowWildcards, mustExist, out, status);
    };
    if (parts.empty()) {
        out.host = host;
        out.exists = true;
        out.isDirectory = true;
        ++counters().stats;
        ::stat(host.c_str(), &out.st);
        return 0;
    }
    std::string hostName;
    bool dirOk = false;
    DirectoryCache::Kind vouched = DirectoryCache::Kind::Unknown;
    bool found = !HasWildcards(parts.back()) &&
                 directories_.lookup(host, parts.back(), hostName, dirOk, vouched);
    if (!found) {
        if (!HasWildcards(parts.back()) && !dirOk) {
            return fromWalked ? walkAgain() : DOSERR_PATH_NOT_FOUND;
        }
        if (HasWildcards(parts.back())) {
            out.listing = directories_.list(host);
            if (out.listing == nullptr) return fromWalked ? walkAgain() : DOSERR_PATH_NOT_FOUND;
        }
        out.host = host / parts.back();
        out.unlisted = !HasWildcards(parts.back());
        return mustExist ? DOSERR_FILE_NOT_FOUND : 0;
    }
    out.host = host / hostName;
    if (status == Status::KindOnly && vouched != DirectoryCache::Kind::Unknown) {
        out.exists = true;
        out.isDirectory = vouched == DirectoryCache::Kind::Directory;
        return 0;
    }
    ++counters().stats;
    if (::stat(out.host.c_str(), &out.st) != 0) {
        // Gone since the listing was read: seen as missing.
        directories_.invalidate(host);
        out.host = host / parts.back();
        return mustExist ? DOSERR_FILE_NOT_FOUND : 0;
    }
    out.exists = true;
    out.isDirectory = S_ISDIR(out.st.st_mode);
    return 0;
}

unsigned HostMachine::attributesOf(const Resolved& entry) {
    if (entry.dos.isRoot()) return _A_SUBDIR;
    return attributesOf(entry.host.native(), entry.isDirectory);
}

unsigned HostMachine::attributesOf(const std::string& host, bool isDirectory) {
    ++counters().stats;
    unsigned bits = attributes_.get(host) & kSettableBits;
    return isDirectory ? (bits | _A_SUBDIR) : bits;
}

DosStatus HostMachine::fullPath(const std::string& dosPath, std::string& full) const {
    DosPath parsed;
    if (unsigned error = ParseDosPath(dosPath, current_, true, parsed)) return {error};
    full = parsed.full();
    return {};
}

DosStatus HostMachine::hostPath(const std::string& dosPath, std::filesystem::path& host,
                                bool mustExist) {
    Resolved entry;
    if (unsigned error = resolve(dosPath, false, mustExist, entry)) return {error};
    host = entry.host;
    return {};
}

DosStatus HostMachine::getAttributes(const std::string& dosPath, unsigned& attributes) {
    Resolved entry;
    if (unsigned error = resolve(dosPath, false, true, entry, Status::KindOnly)) return {error};
    attributes = attributesOf(entry);
    return {};
}

DosStatus HostMachine::setAttributes(const std::string& dosPath, unsigned attributes) {
    Resolved entry;
    if (unsigned error = resolve(dosPath, false, true, entry, Status::KindOnly)) return {error};
    if (entry.dos.isRoot()) return {DOSERR_ACCESS_DENIED};
    // The directory and volume bits are never changed by this service: they
    // are what the entry is, not a setting.
    unsigned bits = attributes & kSettableBits;
    // Counted and gated like every change, but not recorded as a change of the
    // file's content: a cached parse of the file stays good (attributes of the
    // settings files change at every start, their text does not).
    DosStatus status = gate_.run(ChangeKind::Attribute, Space::NotNeeded, {}, [&]() -> DosStatus {
        return {DosErrorFromErrno(attributes_.set(entry.host, bits))};
    });
    // An attribute is part of a directory's host status; its listing stays good.
    if (entry.isDirectory) directories_.noteTouched(entry.host);
    return status;
}

DosStatus HostMachine::find(const std::string& dosPattern, unsigned mask,
                            std::vector<DosEntry>& entries) {
    entries.clear();
    Resolved target;
    if (unsigned error = resolve(dosPattern, true, false, target)) return {error};
    if (target.dos.isRoot()) return {DOSERR_PATH_NOT_FOUND};
    char fields[11];
    if (!ExpandPattern(target.dos.components.back(), fields)) return {DOSERR_PATH_NOT_FOUND};
    // Volume labels: this machine's drives have none.
    if ((mask & 0xFF) == _A_VOLID) return {};
    const unsigned visible = mask & (_A_HIDDEN | _A_SYSTEM | _A_SUBDIR);
    // An entry's status is asked for here unless the caller has just had it.
    auto admit = [&](const std::string& name, const std::string& host, bool isRootDir,
                     const struct stat* known = nullptr) {
        struct stat st {};
        if (known != nullptr) {
            st = *known;
        } else {
            ++counters().stats;
            if (::stat(host.c_str(), &st) != 0) return;
        }
        const bool isDirectory = S_ISDIR(st.st_mode);
        unsigned attrs = isRootDir ? _A_SUBDIR : attributesOf(host, isDirectory);
        if ((attrs & (_A_HIDDEN | _A_SYSTEM | _A_SUBDIR) & ~visible) != 0) return;
        DosEntry found;
        found.name = name;
        found.attributes = attrs;
        found.size = isDirectory                     ? 0
                     : st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu
                                                 : static_cast<std::uint32_t>(st.st_size);
        DosDateTime(st, found.dosDate, found.dosTime);
        entries.push_back(std::move(found));
    };
    const DosPath dirPath = target.dos.parent();
    if (!dirPath.isRoot() && (visible & _A_SUBDIR) != 0) {
        if (MatchesPattern(".", fields)) admit(".", target.hostParent.native(), false);
        if (MatchesPattern("..", fields)) {
            admit("..", target.hostParent.parent_path().native(), dirPath.components.size() == 1);
        }
    }
    if (!HasWildcards(target.dos.components.back())) {
        // A pattern without wild cards names one entry at most: it is looked
        // up, so a search for one file costs the same in a large directory.
        // Found by the resolution, it comes with the status just asked for.
        if (target.exists && MatchesPattern(target.dos.components.back(), fields)) {
            admit(target.dos.components.back(), target.host.native(), false, &target.st);
            return {};
        }
        if (target.unlisted) return {};
    }
    // A wild-card pattern's listing was checked by the resolution just now.
    const DirectoryCache::Listing* listing =
        target.listing != nullptr ? target.listing : directories_.list(target.hostParent);
    if (listing == nullptr) return {DOSERR_PATH_NOT_FOUND};
    if (!HasWildcards(target.dos.components.back())) {
        std::string name(fields, 8);
        name.erase(name.find_last_not_of(' ') + 1);
        std::string ext(fields + 8, 3);
        ext.erase(ext.find_last_not_of(' ') + 1);
        if (!ext.empty()) name.append(".").append(ext);
        auto it = listing->names.find(name);
        if (it != listing->names.end() && MatchesPattern(it->first, fields)) {
            const std::string dosName = it->first;
            const std::filesystem::path host = target.hostParent / it->second.host;
            admit(dosName, host.native(), false);
        }
        return {};
    }
    // Copied first: admitting an entry may not touch the cache, but be safe.
    std::vector<std::pair<std::string, std::string>> names;
    names.reserve(listing->names.size());
    for (const auto& [dosName, name] : listing->names) {
        if (MatchesPattern(dosName, fields)) names.emplace_back(dosName, name.host);
    }
    // Each entry's host path as plain text (what target.hostParent / hostName
    // would give, without building a path object for every entry).
    std::string host = target.hostParent.native();
    if (!host.empty() && host.back() != '/') host += '/';
    const std::size_t directoryLength = host.size();
    for (const auto& [dosName, hostName] : names) {
        host.resize(directoryLength);
        host += hostName;
        admit(dosName, host, false);
    }
    return {};
}

FileStamp HostMachine::stamp(const std::string& dosPath) {
    FileStamp result;
    Resolved entry;
    if (resolve(dosPath, false, true, entry) != 0 || entry.isDirectory) return result;
    result.exists = true;
    result.size = static_cast<std::uint64_t>(entry.st.st_size);
    result.modifiedNs = Ns(entry.st.st_mtim);
    result.inode = entry.st.st_ino;
    result.lastChange = gate_.lastChange(entry.host);
    return result;
}

DosStatus HostMachine::readWholeFile(const std::string& dosPath, std::string& content,
                                     std::uint64_t limit) {
    content.clear();
    Resolved entry;
    if (unsigned error = resolve(dosPath, false, true, entry)) return {error};
    if (entry.isDirectory) return {DOSERR_ACCESS_DENIED};
    if (unsigned error = gate_.startRead()) return {error};
    ++counters().opens;
    int fd = ::open(entry.host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {DosErrorFromErrno(errno)};
    char buffer[65536];
    while (content.size() < limit) {
        const std::uint64_t room = limit - content.size();
        ssize_t n = ::read(fd, buffer, room < sizeof(buffer) ? room : sizeof(buffer));
        ++counters().reads;
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            content.clear();
            return {DosErrorFromErrno(error)};
        }
        if (n == 0) break;
        counters().bytesRead += static_cast<std::uint64_t>(n);
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return {};
}

DosStatus HostMachine::replaceFile(const std::string& dosPath, const std::string& content,
                                   std::uint64_t keepTailFrom) {
    Resolved entry;
    if (unsigned error = resolve(dosPath, false, false, entry)) return {error};
    if (entry.dos.isRoot() || entry.isDirectory) return {DOSERR_ACCESS_DENIED};
    unsigned attrs = 0;
    mode_t mode = 0644;
    if (entry.exists) {
        attrs = attributesOf(entry);
        if (attrs & _A_RDONLY) return {DOSERR_ACCESS_DENIED};
        mode = entry.st.st_mode & 07777;
    }
    // Written through DOS, the file gets its archive bit like any other write.
    attrs = (attrs & kSettableBits) | _A_ARCH;
    const std::filesystem::path temp =
        entry.hostParent / (std::string(kReplaceTempPrefix) + std::to_string(::getpid()) + "-" +
                            std::to_string(++tempSerial_) + "-" + entry.host.filename().string());
    // Step one: the whole new content in a file DOS cannot see.
    DosStatus written = gate_.run(ChangeKind::Create, Space::Needed, {&temp}, [&]() -> DosStatus {
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return {DosErrorFromErrno(errno)};
        std::size_t done = 0;
        int error = WriteAll(fd, content.data(), content.size(), done);
        ++counters().writes;
        counters().bytesWritten += done;
        if (error == 0 && entry.exists && keepTailFrom != kNoTail) {
            if (unsigned readError = gate_.startRead()) {
                ::close(fd);
                ::unlink(temp.c_str());
                return {readError};
            }
            error = CopyTail(entry.host, keepTailFrom, fd, counters());
        }
        if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
        // On disk before it replaces the old content, so that a crash of the
        // host leaves the old file or the new one, never a torn one.
        if (error == 0) {
            ++counters().syncs;
            if (::fdatasync(fd) != 0) error = errno;
        }
        if (::close(fd) != 0 && error == 0) error = errno;
        if (error == 0 && !attributes_.usesFile()) error = attributes_.set(temp, attrs);
        if (error != 0) {
            ::unlink(temp.c_str());
            return {DosErrorFromErrno(error)};
        }
        return {};
    });
    if (!written) {
        ::unlink(temp.c_str());
        directories_.invalidate(entry.hostParent);
        return written;
    }
    // Step two: the new file takes the old one's place in one rename.
    // A power cut here leaves the temporary behind, as a real one would; the
    // next open of the machine removes it.
    DosStatus renamed =
        gate_.run(ChangeKind::Rename, Space::NotNeeded, {&entry.host}, [&]() -> DosStatus {
            if (::rename(temp.c_str(), entry.host.c_str()) != 0) return {DosErrorFromErrno(errno)};
            if (attributes_.usesFile()) attributes_.set(entry.host, attrs);
            return {};
        });
    if (!renamed) {
        ::unlink(temp.c_str());
        directories_.invalidate(entry.hostParent);
    } else if (entry.exists) {
        directories_.noteTouched(entry.hostParent);
    } else {
        directories_.noteAdded(entry.hostParent, entry.host.filename().string());
    }
    return renamed;
}

HostMachine::OpenHandle* HostMachine::findHandle(int handle) {
    auto it = handles_.find(handle);
    return it == handles_.end() ? nullptr : &it->second;
}

DosStatus HostMachine::openFile(const std::string& dosPath, int flags, unsigned createAttributes,
                                int& handle) {
    handle = -1;
    const int access = flags & 3;
    const bool wantRead = access == crt::_O_RDONLY || access == crt::_O_RDWR;
    const bool wantWrite = access == crt::_O_WRONLY || access == crt::_O_RDWR;
    const bool create = (flags & crt::_O_CREAT) != 0;
    const bool truncate = (flags & crt::_O_TRUNC) != 0;
    if (access == 3) return {DOSERR_INVALID_FUNCTION};
    Resolved entry;
    if (unsigned error = resolve(dosPath, false, false, entry)) return {error};
    if (entry.dos.isRoot() || entry.isDirectory) return {DOSERR_ACCESS_DENIED};
    int number = kFirstHandle;
    while (handles_.count(number) != 0) ++number;
    if (number >= kHandleLimit) return {DOSERR_TOO_MANY_OPEN_FILES};

    OpenHandle open;
    open.host = entry.host;
    open.dosPath = entry.dos.full();
    open.canRead = wantRead;
    open.canWrite = wantWrite;
    open.append = (flags & crt::_O_APPEND) != 0;
    const int hostAccess = wantRead && wantWrite ? O_RDWR : wantWrite ? O_WRONLY : O_RDONLY;

    if (entry.exists) {
        if (create && (flags & crt::_O_EXCL)) return {DOSERR_FILE_EXISTS};
        unsigned attrs = attributesOf(entry);
        if ((wantWrite || truncate) && (attrs & _A_RDONLY)) return {DOSERR_ACCESS_DENIED};
        open.archiveSet = (attrs & _A_ARCH) != 0;
        if (truncate) {
            // Truncating frees space: a full disk allows it.
            DosStatus status =
                gate_.run(ChangeKind::Create, Space::NotNeeded, {&entry.host}, [&]() -> DosStatus {
                    open.fd = ::open(entry.host.c_str(), hostAccess | O_TRUNC | O_CLOEXEC);
                    if (open.fd < 0) return {DosErrorFromErrno(errno)};
                    markArchive(open);
                    return {};
                });
            if (!status) return status;
        } else {
            open.fd = ::open(entry.host.c_str(), hostAccess | O_CLOEXEC);
            if (open.fd < 0) return {DosErrorFromErrno(errno)};
        }
    } else {
        if (!create) return {DOSERR_FILE_NOT_FOUND};
        DosStatus status =
            gate_.run(ChangeKind::Create, Space::Needed, {&entry.host}, [&]() -> DosStatus {
                open.fd =
                    ::open(entry.host.c_str(), hostAccess | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (open.fd < 0) return {DosErrorFromErrno(errno)};
                // A new file gets the attributes asked for, and the archive bit
                // that DOS gives every file it writes.
                int error =
                    attributes_.set(entry.host, (createAttributes & kSettableBits) | _A_ARCH);
                if (error != 0) {
                    ::close(open.fd);
                    ::unlink(entry.host.c_str());
                    return {DosErrorFromErrno(error)};
                }
                open.archiveSet = true;
                return {};
            });
        if (!status) {
            directories_.invalidate(entry.hostParent);
            return status;
        }
        directories_.noteAdded(entry.hostParent, entry.host.filename().string());
    }
    ++counters().opens;
    handle = number;
    handles_[number] = std::move(open);
    return {};
}

void HostMachine::markArchive(OpenHandle& open) {
    if (open.archiveSet) return;
    unsigned bits = attributes_.get(open.host.native());
    if ((bits & _A_ARCH) == 0) attributes_.set(open.host, bits | _A_ARCH);
    open.archiveSet = true;
}

DosStatus HostMachine::readFile(int handle, void* buffer, std::uint32_t count,
                                std::uint32_t& done) {
    done = 0;
    OpenHandle* open = findHandle(handle);
    if (open == nullptr) return {DOSERR_INVALID_HANDLE};
    if (!open->canRead) return {DOSERR_ACCESS_DENIED};
    if (unsigned error = gate_.startRead()) return {error};
    char* out = static_cast<char*>(buffer);
    while (done < count) {
        ssize_t n = ::read(open->fd, out + done, count - done);
        ++counters().reads;
        if (n < 0) {
            if (errno == EINTR) continue;
            return {DosErrorFromErrno(errno)};
        }
        if (n == 0) break;
        done += static_cast<std::uint32_t>(n);
        counters().bytesRead += static_cast<std::uint64_t>(n);
    }
    return {};
}

DosStatus HostMachine::writeFile(int handle, const void* buffer, std::uint32_t count,
                                 std::uint32_t& done) {
    done = 0;
    OpenHandle* open = findHandle(handle);
    if (open == nullptr) return {DOSERR_INVALID_HANDLE};
    if (!open->canWrite) return {DOSERR_ACCESS_DENIED};
    if (count == 0) return {};
    // A write refused for a full disk writes nothing: the DOS error says so
    // and the file stays as it was.  Only a write that makes the file longer
    // needs space; one inside the file's length goes through on a full disk.
    Space space = Space::Needed;
    if (gate_.watchesSpace()) {
        struct stat st {};
        off_t at = open->append ? 0 : ::lseek(open->fd, 0, SEEK_CUR);
        if (::fstat(open->fd, &st) == 0 && at >= 0) {
            if (open->append) at = st.st_size;
            if (static_cast<std::int64_t>(at) + count <= static_cast<std::int64_t>(st.st_size)) {
                space = Space::NotNeeded;
            }
        }
    }
    return gate_.run(ChangeKind::Write, space, {&open->host}, [&]() -> DosStatus {
        if (open->append && ::lseek(open->fd, 0, SEEK_END) < 0) return {DosErrorFromErrno(errno)};
        std::size_t written = 0;
        int error = WriteAll(open->fd, static_cast<const char*>(buffer), count, written);
        done = static_cast<std::uint32_t>(written);
        counters().bytesWritten += written;
        if (written > 0) markArchive(*open);
        return {DosErrorFromErrno(error)};
    });
}

DosStatus HostMachine::seekFile(int handle, std::int64_t offset, int origin,
                                std::int64_t& position) {
    OpenHandle* open = findHandle(handle);
    if (open == nullptr) return {DOSERR_INVALID_HANDLE};
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) return {DOSERR_INVALID_FUNCTION};
    off_t base = whence == SEEK_SET ? 0 : ::lseek(open->fd, 0, whence);
    if (base < 0) return {DosErrorFromErrno(errno)};
    std::int64_t target = static_cast<std::int64_t>(base) + offset;
    // DOS positions are 32-bit; a position before the start is refused.
    if (target < 0 || target > 0xFFFFFFFFLL) return {DOSERR_INVALID_FUNCTION};
    off_t result = ::lseek(open->fd, static_cast<off_t>(target), SEEK_SET);
    if (result < 0) return {DosErrorFromErrno(errno)};
    position = result;
    return {};
}

DosStatus HostMachine::closeFile(int handle) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return {DOSERR_INVALID_HANDLE};
    int error = ::close(it->second.fd) != 0 ? errno : 0;
    handles_.erase(it);
    return {DosErrorFromErrno(error)};
}

DosStatus HostMachine::setFileSize(int handle, std::uint32_t size) {
    OpenHandle* open = findHandle(handle);
    if (open == nullptr) return {DOSERR_INVALID_HANDLE};
    if (!open->canWrite) return {DOSERR_ACCESS_DENIED};
    // Cutting a file frees space; extending it needs some.
    Space space = Space::Needed;
    if (gate_.watchesSpace()) {
        struct stat st {};
        if (::fstat(open->fd, &st) == 0 && static_cast<off_t>(size) <= st.st_size) {
            space = Space::NotNeeded;
        }
    }
    return gate_.run(ChangeKind::Write, space, {&open->host}, [&]() -> DosStatus {
        if (::ftruncate(open->fd, static_cast<off_t>(size)) != 0) return {DosErrorFromErrno(errno)};
        markArchive(*open);
        return {};
    });
}

std::string HostMachine::handlePath(int handle) const {
    auto it = handles_.find(handle);
    return it == handles_.end() ? std::string() : it->second.dosPath;
}

DosStatus HostMachine::removeFile(const std::string& dosPath) {
    Resolved entry;
    if (unsigned error = resolve(dosPath, false, true, entry)) return {error};
    if (entry.isDirectory) return {DOSERR_ACCESS_DENIED};
    if (attributesOf(entry) & _A_RDONLY) return {DOSERR_ACCESS_DENIED};
    DosStatus status =
        gate_.run(ChangeKind::Delete, Space::NotNeeded, {&entry.host}, [&]() -> DosStatus {
            if (::unlink(entry.host.c_str()) != 0) return {DosErrorFromErrno(errno)};
            attributes_.removed(entry.host);
            return {};
        });
    if (status)
        directories_.noteRemoved(entry.hostParent, entry.host.filename().string());
    else
        directories_.invalidate(entry.hostParent);
    return status;
}

DosStatus HostMachine::renameFile(const std::string& oldPath, const std::string& newPath) {
    DosPath oldParsed, newParsed;
    if (unsigned error = ParseDosPath(oldPath, current_, false, oldParsed)) return {error};
    if (unsigned error = ParseDosPath(newPath, current_, false, newParsed)) return {error};
    if (oldParsed.drive != newParsed.drive) return {DOSERR_NOT_SAME_DEVICE};
    Resolved from, to;
    if (unsigned error = resolve(oldPath, false, true, from)) return {error};
    if (from.dos.isRoot()) return {DOSERR_ACCESS_DENIED};
    if (unsigned error = resolve(newPath, false, false, to)) return {error};
    if (to.dos.isRoot() || to.exists) return {DOSERR_ACCESS_DENIED};
    // A directory can be renamed where it stands but not moved elsewhere.
    if (from.isDirectory && from.dos.parent().components != to.dos.parent().components) {
        return {DOSERR_ACCESS_DENIED};
    }
    // Renamed where it stands, an entry keeps its slot in the directory;
    // moved to another directory it needs a new one there.
    const Space space = from.hostParent == to.hostParent ? Space::NotNeeded : Space::Needed;
    DosStatus status =
        gate_.run(ChangeKind::Rename, space, {&from.host, &to.host}, [&]() -> DosStatus {
            if (::rename(from.host.c_str(), to.host.c_str()) != 0)
                return {DosErrorFromErrno(errno)};
            attributes_.moved(from.host, to.host);
            return {};
        });
    if (status) {
        directories_.noteRemoved(from.hostParent, from.host.filename().string());
        directories_.noteAdded(to.hostParent, to.host.filename().string());
    } else {
        directories_.invalidate(from.hostParent);
        directories_.invalidate(to.hostParent);
    }
    if (from.isDirectory) {
        directories_.invalidate(from.host);
        walked_.clear();
    }
    return status;
}

DosStatus HostMachine::makeDirectory(const std::string& dosPath) {
    Resolved entry;
    if (unsigned error = resolve(dosPath, false, false, entry)) return {error};
    if (entry.exists) return {DOSERR_ACCESS_DENIED};
    DosStatus status =
        gate_.run(ChangeKind::MakeDirectory, Space::Needed, {&entry.host}, [&]() -> DosStatus {
            if (::mkdir(entry.host.c_str(), 0755) != 0) return {DosErrorFromErrno(errno)};
            return {};
        });
    if (status)
        directories_.noteAdded(entry.hostParent, entry.host.filename().string());
    else
        directories_.invalidate(entry.hostParent);
    return status;
}

}  // namespace platform
