// Host calls that follow no link: openat2 or openat step by step, and
// attribute calls through /proc/self/fd or an entry opened for reading.
#include "platform/machine/no_follow.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/machine/host_calls.h"

namespace platform {

namespace {

bool g_stepwise = false;

// Whether the kernel walks a path beneath a directory for us (Linux 5.6 on;
// a sandbox may refuse the call all the same).  Asked once.
bool HaveOpenat2() {
    static const bool have = [] {
        open_how how{};
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
        long fd = ::syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof(how));
        if (fd < 0) return false;
        ::close(static_cast<int>(fd));
        return true;
    }();
    return have;
}

// Whether /proc/self/fd is the real one, so that a path through it reaches
// exactly the entry of a descriptor.  Asked once.
bool HaveProcFd() {
    static const bool have = [] {
        struct statfs fs {};
        return ::statfs("/proc/self/fd", &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
    }();
    return have;
}

// getxattrat, reading an attribute of a directory's entry by its name in one
// call (Linux 6.13 on; the same number on every architecture but alpha).
#if defined(__x86_64__) || defined(__aarch64__) || defined(__i386__) || defined(__arm__) || \
    defined(__riscv) || defined(__powerpc64__) || defined(__s390x__)
constexpr long kGetxattrat = 464;
#else
constexpr long kGetxattrat = -1;
#endif

// Its argument block, as the kernel defines it.
struct XattrArgs {
    std::uint64_t value;
    std::uint32_t size;
    std::uint32_t flags;
};

bool g_haveGetxattrat = kGetxattrat >= 0;  // until the kernel says it has none

bool Openat2() { return !g_stepwise && HaveOpenat2(); }
bool ProcFd() { return !g_stepwise && HaveProcFd(); }
bool Getxattrat() { return !g_stepwise && g_haveGetxattrat; }

// openat asking the host to keep no access time (DOS keeps none), and once
// more without that where the host refuses it: it is only allowed on the host
// user's own files.
int OpenAt(int dir, const char* name, int flags, mode_t mode = 0) {
    CountHostCalls();
    int fd = ::openat(dir, name, flags | O_NOATIME, mode);
    if (fd < 0 && errno == EPERM) {
        CountHostCalls();
        fd = ::openat(dir, name, flags, mode);
    }
    return fd;
}

// "/proc/self/fd/N" or "/proc/self/fd/N/name".
struct ProcPath {
    char text[64 + 256];
    ProcPath(int fd, const char* name) {
        if (name == nullptr) {
            std::snprintf(text, sizeof(text), "/proc/self/fd/%d", fd);
        } else {
            std::snprintf(text, sizeof(text), "/proc/self/fd/%d/%s", fd, name);
        }
    }
};

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

void Fd::reset(int fd) {
    if (fd_ >= 0) {
        CountHostCalls();
        ::close(fd_);
    }
    fd_ = fd;
}

void UseStepwiseHostCalls(bool stepwise) { g_stepwise = stepwise; }

bool HostHasProcFd() { return ProcFd(); }

int OpenHostDirectory(const char* path) {
    return OpenAt(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int OpenSubdirectory(int dir, const char* name) {
    return OpenAt(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int OpenDirectoryBeneath(int root, const std::string& relative) {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (relative.empty()) return OpenAt(root, ".", flags);
    if (Openat2()) {
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags | O_NOATIME);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        CountHostCalls();
        long fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof(how));
        if (fd < 0 && errno == EPERM) {
            how.flags = static_cast<std::uint64_t>(flags);
            CountHostCalls();
            fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof(how));
        }
        return static_cast<int>(fd);
    }
    // One component at a time, each opened from the one before.
    Fd current;
    int at = root;
    std::size_t begin = 0;
    std::string component;
    while (begin <= relative.size()) {
        std::size_t end = relative.find('/', begin);
        if (end == std::string::npos) end = relative.size();
        component.assign(relative, begin, end - begin);
        begin = end + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            errno = EXDEV;  // as openat2 refuses to climb
            return -1;
        }
        int next = OpenSubdirectory(at, component.c_str());
        if (next < 0) return -1;
        current.reset(next);
        at = next;
    }
    return current ? current.release() : OpenAt(root, ".", flags);
}

int OpenEntry(int dir, const char* name, EntryRef& out) {
    out = EntryRef{};
    // A link is refused by O_NOFOLLOW, a FIFO does not block with O_NONBLOCK.
    out.fd.reset(OpenAt(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!out.fd && errno == EACCES && ProcFd()) {
        // Not readable by this host user: opened as a place only, which the
        // attribute calls reach through /proc.
        out.fd.reset(OpenAt(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        out.pathOnly = true;
    }
    if (!out.fd) {
        // A link (ELOOP) or a socket (ENXIO) is not there to DOS.
        return errno == ELOOP || errno == ENXIO ? ENOENT : errno;
    }
    CountHostCalls();
    if (::fstat(out.fd.get(), &out.st) != 0) return errno;
    return 0;
}

int OpenRegularFile(int dir, const char* name, int flags, struct stat& st) {
    Fd fd(OpenAt(dir, name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        // A link (ELOOP) or a FIFO without a reader (ENXIO) is not a file to DOS.
        if (errno == ELOOP || errno == ENXIO) errno = ENOENT;
        return -1;
    }
    CountHostCalls();
    if (::fstat(fd.get(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = ENOENT;
        return -1;
    }
    // Regular files never block; the flag is dropped so the descriptor reads
    // and writes as any other.
    CountHostCalls(2);
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd.release();
}

ssize_t GetAttributeAt(int dir, const char* name, const char* attribute, char* value,
                       std::size_t size) {
    if (Getxattrat()) {
        // The entry itself, never what a link leads to; on a link, FIFO or
        // the like there is no such attribute.
        XattrArgs args{reinterpret_cast<std::uintptr_t>(value), static_cast<std::uint32_t>(size),
                       0};
        CountHostCalls();
        const long n =
            ::syscall(kGetxattrat, dir, name, AT_SYMLINK_NOFOLLOW, attribute, &args, sizeof(args));
        if (n >= 0 || errno != ENOSYS) return static_cast<ssize_t>(n);
        g_haveGetxattrat = false;  // an older kernel: the way below from now on
    }
    Fd fd(OpenAt(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd && errno == EACCES) {
        EntryRef entry;
        if (int error = OpenEntry(dir, name, entry)) {
            errno = error;
            return -1;
        }
        return GetAttribute(entry.fd.get(), entry.pathOnly, attribute, value, size);
    }
    if (!fd) return -1;
    CountHostCalls();
    return ::fgetxattr(fd.get(), attribute, value, size);
}

ssize_t GetAttribute(int fd, bool pathOnly, const char* attribute, char* value, std::size_t size) {
    CountHostCalls();
    if (!pathOnly) return ::fgetxattr(fd, attribute, value, size);
    ProcPath path(fd, nullptr);
    return ::getxattr(path.text, attribute, value, size);
}

int SetAttribute(int fd, bool pathOnly, const char* attribute, const char* value,
                 std::size_t size) {
    CountHostCalls();
    if (!pathOnly) return ::fsetxattr(fd, attribute, value, size, 0);
    // The magic link of the descriptor leads to exactly the entry it holds.
    ProcPath path(fd, nullptr);
    return ::setxattr(path.text, attribute, value, size, 0);
}

std::string UnpredictableName(const std::string& prefix, const std::string& suffix) {
    // Drawn from the kernel's random pool a few names at a time; the bytes
    // never leave this process before they are used.
    static thread_local unsigned char pool[256];
    static thread_local std::size_t left = 0;
    if (left < 8) {
        std::size_t got = 0;
        while (got < sizeof(pool)) {
            CountHostCalls();
            ssize_t n = ::getrandom(pool + got, sizeof(pool) - got, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got < sizeof(pool)) {
            std::random_device device;  // the kernel's pool by another way
            for (auto& b : pool) b = static_cast<unsigned char>(device());
        }
        left = sizeof(pool);
    }
    const unsigned char* bytes = pool + sizeof(pool) - left;
    std::string name = prefix;
    for (std::size_t i = 0; i < 8; ++i) {
        name += "0123456789abcdef"[bytes[i] >> 4];
        name += "0123456789abcdef"[bytes[i] & 0xF];
    }
    // Each byte serves one name only.
    std::fill_n(pool + sizeof(pool) - left, 8, 0);
    left -= 8;
    return name + suffix;
}

bool IsUnpredictableName(const std::string& name, const std::string& prefix) {
    if (name.size() < prefix.size() + 16 || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    for (std::size_t i = prefix.size(); i < prefix.size() + 16; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool ForEachEntry(int directory,
                  const std::function<void(const char* name, unsigned char type)>& each) {
    CountHostCalls();
    if (::lseek(directory, 0, SEEK_SET) < 0) return false;
    alignas(8) char buffer[32768];
    for (;;) {
        CountHostCalls();
        const ssize_t n = ::getdents64(directory, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t at = 0; at < n;) {
            const auto* d = reinterpret_cast<const dirent64*>(buffer + at);
            at += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
                continue;
            }
            each(name, d->d_type);
        }
    }
}

int WriteAll(int fd, const char* data, std::size_t size, std::size_t& done) {
    done = 0;
    while (done < size) {
        CountHostCalls();
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace platform
