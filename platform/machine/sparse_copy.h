// Copying a range of one host file into another, the holes of a sparse file
// kept as holes: a file that claims gigabytes it does not hold costs only what
// it holds.
#pragma once

#include <sys/types.h>

#include "platform/machine/machine.h"

namespace platform {

// Copies the bytes of `from` between `offset` and `end` to `to`, starting at
// `at`, and makes `to` end where the copied range ends.  Reads and writes are
// counted.  Returns 0 or the errno of the failure.
int CopyRange(int from, off_t offset, off_t end, int to, off_t at, FsCounters& counters);

}  // namespace platform
