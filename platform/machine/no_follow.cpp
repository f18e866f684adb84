// Host calls that follow no link: openat2 or openat step by step, and
// attribute calls through /proc/self/fd or an entry opened for reading.
#include "platform/machine/no_follow.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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

}  // namespace platform
