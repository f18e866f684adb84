// The private work folder and the helper that removes it after the command.
#include "host/disk/work_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "host/command_error.h"

namespace host::disk {

namespace {

// Removes everything below an open directory with system calls only: the
// helper runs it in a child of fork, where nothing else is safe.
void RemoveBelow(int dir, int depth) {
    if (depth > 64) return;
    alignas(8) char buffer[4096];
    for (;;) {
        long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (n <= 0) return;
        bool removedAny = false;
        for (long at = 0; at < n;) {
            struct Entry {
                ino64_t ino;
                off64_t off;
                unsigned short reclen;
                unsigned char type;
                char name[1];
            };
            const auto* entry = reinterpret_cast<const Entry*>(buffer + at);
            at += entry->reclen;
            const char* name = entry->name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            if (::unlinkat(dir, name, 0) == 0) {
                removedAny = true;
                continue;
            }
            int child = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                RemoveBelow(child, depth + 1);
                ::close(child);
            }
            if (::unlinkat(dir, name, AT_REMOVEDIR) == 0) removedAny = true;
        }
        if (removedAny) ::lseek(dir, 0, SEEK_SET);
    }
}

void RemoveTree(const char* path) {
    int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0) {
        RemoveBelow(dir, 0);
        ::close(dir);
    }
    ::rmdir(path);
}

// Makes the folder as mkdtemp would, with system calls only: `pattern` ends in
// six X, which become random letters. Returns 0 or the errno of the failure.
int MakeFolder(char* pattern) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    char* x = pattern + std::strlen(pattern) - 6;
    for (int tries = 0; tries < 100; ++tries) {
        unsigned char random[6] = {};
        if (::syscall(SYS_getrandom, random, sizeof random, 0) != long(sizeof random)) {
            struct timespec now {};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            for (int i = 0; i < 6; ++i)
                random[i] = static_cast<unsigned char>(now.tv_nsec >> (5 * i));
        }
        for (int i = 0; i < 6; ++i) x[i] = letters[random[i] % (sizeof letters - 1)];
        if (::mkdir(pattern, 0700) == 0) return 0;
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// The helper: makes the folder and says so on `out` (its path, or "!" and the
// errno), then reads "+path" (remove it if left) and "-path" (keep it) lines
// until the pipe closes, and removes the folder and what is still listed.
// A command makes a replacement or two; the list is fixed and small.
[[noreturn]] void Helper(int in, int out, char* folder) {
    // Out of the command's process group before the folder exists: a kill of
    // the whole group (a terminal's, a test harness's) ends the command, not
    // its cleaner. The command sets the group too, so the two race to it.
    ::setpgid(0, 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, nullptr);
    ::sigaction(SIGTERM, &ignore, nullptr);
    ::sigaction(SIGHUP, &ignore, nullptr);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    const int made = MakeFolder(folder);
    {
        char said[PATH_MAX + 16];
        std::size_t length = 0;
        if (made == 0) {
            length = std::strlen(folder);
            std::memcpy(said, folder, length);
        } else {
            said[length++] = '!';
            char digits[12];
            int count = 0;
            for (int e = made; count == 0 || e > 0; e /= 10) digits[count++] = char('0' + e % 10);
            while (count > 0) said[length++] = digits[--count];
        }
        said[length++] = '\n';
        ssize_t written = ::write(out, said, length);
        (void)written;
        ::close(out);
    }
    if (made != 0) ::_exit(1);
    constexpr int kFiles = 8;
    static char files[kFiles][PATH_MAX + 1];
    static char line[PATH_MAX + 2];
    std::size_t used = 0;
    for (;;) {
        char c = 0;
        ssize_t n = ::read(in, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (c != '\n') {
            if (used < sizeof line - 1) line[used++] = c;
            continue;
        }
        line[used] = 0;
        used = 0;
        const char* path = line + 1;
        for (int i = 0; i < kFiles; ++i) {
            if (line[0] == '-' && std::strcmp(files[i], path) == 0) files[i][0] = 0;
            if (line[0] == '+' && files[i][0] == 0) {
                std::memcpy(files[i], path, std::strlen(path) + 1);
                break;
            }
        }
    }
    // A tool the command started may still be writing into the folder for a
    // moment after the command died: the folder goes once nothing refills it.
    for (int tries = 0; tries < 50; ++tries) {
        RemoveTree(folder);
        if (::access(folder, F_OK) != 0) break;
        const struct timespec pause = {0, 100 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    for (int i = 0; i < kFiles; ++i) {
        if (files[i][0] != 0) ::unlink(files[i]);
    }
    ::_exit(0);
}

// The helper's one line: the folder's path, or "!" and an errno.
std::string ReadLine(int fd) {
    std::string line;
    for (;;) {
        char c = 0;
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') return line;
        line += c;
    }
}

}  // namespace

WorkFolder::WorkFolder(const std::string& forWhat) {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
    std::string pattern = base + "/deskward-disk-XXXXXX";
    if (pattern.size() > PATH_MAX) {
        throw Failure("cannot make a work folder for " + forWhat + " in " + base + ": " +
                      std::strerror(ENAMETOOLONG));
    }
    // The helper makes the folder, so that no moment passes in which the
    // folder exists and nothing would remove it.
    int toHelper[2];
    int fromHelper[2];
    if (::pipe2(toHelper, O_CLOEXEC) != 0) {
        throw Failure("cannot watch the work folder for " + forWhat + ": " + std::strerror(errno));
    }
    if (::pipe2(fromHelper, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(toHelper[0]);
        ::close(toHelper[1]);
        throw Failure("cannot watch the work folder for " + forWhat + ": " + std::strerror(error));
    }
    helper_ = ::fork();
    if (helper_ == 0) {
        // Nothing of the command's may live on in the helper: least of all a
        // descriptor of the disk, whose lock would outlast the command.
        // (Above 2 first: with a standard stream closed, a pipe may be 0 or 1.)
        const int in = ::fcntl(toHelper[0], F_DUPFD, 3);
        const int out = ::fcntl(fromHelper[1], F_DUPFD, 3);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::close_range(2, ~0U, 0);
        Helper(0, 1, pattern.data());
    }
    const int forkError = errno;
    if (helper_ > 0) ::setpgid(helper_, helper_);
    ::close(toHelper[0]);
    ::close(fromHelper[1]);
    if (helper_ < 0) {
        ::close(toHelper[1]);
        ::close(fromHelper[0]);
        throw Failure("cannot watch the work folder for " + forWhat + ": " +
                      std::strerror(forkError));
    }
    const std::string said = ReadLine(fromHelper[0]);
    ::close(fromHelper[0]);
    pipe_ = toHelper[1];
    if (said.empty() || said[0] == '!') {
        ::close(pipe_);
        int status = 0;
        while (::waitpid(helper_, &status, 0) < 0 && errno == EINTR) {
        }
        const int error = said.size() > 1 ? std::atoi(said.c_str() + 1) : EIO;
        throw Failure("cannot make a work folder for " + forWhat + " in " + base + ": " +
                      std::strerror(error));
    }
    path_ = said;
}

WorkFolder::~WorkFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    ::close(pipe_);
    int status = 0;
    while (::waitpid(helper_, &status, 0) < 0 && errno == EINTR) {
    }
}

void WorkFolder::tell(char what, const std::string& file) {
    std::string line = what + file + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(pipe_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
}

void WorkFolder::removeIfLeft(const std::string& file) { tell('+', file); }
void WorkFolder::keep(const std::string& file) { tell('-', file); }

}  // namespace host::disk
