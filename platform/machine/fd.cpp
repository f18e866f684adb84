// A host file descriptor that closes itself: its close is a counted host call.
#include "platform/machine/fd.h"

#include <unistd.h>

#include "platform/machine/host_calls.h"

namespace platform {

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

}  // namespace platform
