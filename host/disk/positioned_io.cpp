// Whole reads and writes at a position.
#include "host/disk/positioned_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace host::disk {

std::size_t ReadUpTo(int fd, void* buffer, std::size_t count, std::uint64_t at) {
    char* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(fd, bytes + done, count - done, off_t(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return SIZE_MAX;
        if (n == 0) break;
        done += std::size_t(n);
    }
    return done;
}

bool ReadAt(int fd, std::string& out, std::uint64_t length, std::uint64_t at) {
    out.assign(length, '\0');
    return ReadUpTo(fd, out.data(), length, at) == length;
}

bool WriteAt(int fd, const void* data, std::size_t length, std::uint64_t at) {
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pwrite(fd, bytes + done, length - done, off_t(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

}  // namespace host::disk
