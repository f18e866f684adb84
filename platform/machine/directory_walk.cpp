// The entries of a host directory, read with getdents64 from its descriptor.
#include "platform/machine/directory_walk.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>

#include "platform/machine/host_calls.h"

namespace platform {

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

}  // namespace platform
