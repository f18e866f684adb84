// The in-kernel, hole-keeping copy of a range.
#include "host/disk/extent_copy.h"

#include <unistd.h>

#include <cerrno>

#include "platform/machine/sparse_copy.h"

namespace host::disk {

int CopyExtents(int from, off_t offset, off_t end, int to, off_t at) {
    off_t data = ::lseek(from, offset, SEEK_DATA);
    // A device, or a file system that cannot tell holes: all of it is data.
    if (data < 0 && errno == EINVAL) data = offset;
    if (data < 0 && errno != ENXIO) return errno;
    while (data >= 0 && data < end) {
        off_t hole = ::lseek(from, data, SEEK_HOLE);
        if (hole < 0 || hole > end) hole = end;
        while (data < hole) {
            off_t in = data;
            off_t out = at + (data - offset);
            ssize_t n = ::copy_file_range(from, &in, to, &out, std::size_t(hole - data), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                // Where the kernel cannot copy between these two, through
                // this process, holes kept all the same.
                platform::FsCounters counters;
                return platform::CopyRange(from, data, end, to, at + (data - offset), counters);
            }
            if (n < 0) return errno;
            if (n == 0) {
                end = data;  // cut short while copied: the copy ends there too
                break;
            }
            data += n;
        }
        if (data >= end) break;
        data = ::lseek(from, hole, SEEK_DATA);
        if (data < 0 && errno != ENXIO) return errno;
    }
    return ::ftruncate(to, at + (end > offset ? end - offset : 0)) == 0 ? 0 : errno;
}

}  // namespace host::disk
