// Writing the whole of a buffer, a short write followed by the rest.
#include "platform/machine/write_all.h"

#include <unistd.h>

#include <cerrno>

#include "platform/machine/host_calls.h"

namespace platform {

int WriteAll(int fd, const char* data, std::size_t size, std::size_t& done, HostWrite write) {
    if (write == nullptr) write = ::write;
    done = 0;
    while (done < size) {
        CountHostCalls();
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Nothing written and no error: the host will take no more of it.
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace platform
