// Whether the kernel itself uses a disk: a file system on it (or on one of
// its partitions) mounted, a loop device over it, or a device-mapper or md
// device built on it. No process shows such a use in /proc/PID/fd, and a
// command that wrote the disk meanwhile would corrupt the mounted file system,
// or change an image that a loop device no longer reads.
#pragma once

#include <string>

namespace host {

// How the kernel uses the disk open as `fd`, as the end of a sentence
// ("is mounted at /mnt/c", "is attached to /dev/loop3, mounted at /mnt/c",
// "has partition 1 mounted at /media/cf"), or "" when it does not.
std::string KernelUse(int fd);

}  // namespace host
