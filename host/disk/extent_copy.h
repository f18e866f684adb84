// Copying a range of a disk or image into another file in the kernel
// (copy_file_range), extent by extent, so that the holes of a sparse image
// stay holes and no byte passes through this process where it need not.
#pragma once

#include <sys/types.h>

namespace host::disk {

// Copies the bytes of `from` between `offset` and `end` to `to` at `at`, and
// makes `to` end where the copied range ends.  Returns 0 or an errno.
int CopyExtents(int from, off_t offset, off_t end, int to, off_t at);

}  // namespace host::disk
