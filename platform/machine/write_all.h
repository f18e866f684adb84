// Writing the whole of a buffer to a host file: the host may write less than
// it was asked for (a signal, a full pipe, a quota reached), and what it did
// not write is asked for again from where it stopped.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace platform {

// The host's write as WriteAll makes it; a test hands in one that writes less.
using HostWrite = ssize_t (*)(int fd, const void* data, std::size_t size);

// Writes all of a buffer; returns 0 or the errno of the failure.  `done` is
// how much was written, also when it fails.
int WriteAll(int fd, const char* data, std::size_t size, std::size_t& done,
             HostWrite write = nullptr);

}  // namespace platform
