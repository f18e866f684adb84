// deskward: the host program that plays Windows for the DESKWARD library on a
// machine directory, makes new machines and shows and edits their lock.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "host/commands.h"

namespace {

// Standard input, output and error are open before anything else is: a file
// the command opens must never take the number of a closed one, or what is
// said on that stream would be written into it (a disk image, a machine's
// file). A closed one reads and writes /dev/null.
bool StandardStreamsOpen() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = ::open("/dev/null", O_RDWR);  // the lowest free number: fd
        if (null < 0) return false;
        if (null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!StandardStreamsOpen()) return 1;
    return host::RunCommandLine(argc, argv);
}
