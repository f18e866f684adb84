// A hole-keeping copy between host files.
#include "platform/machine/sparse_copy.h"

#include <unistd.h>

#include <cerrno>

#include "platform/machine/host_calls.h"

namespace platform {

// Walks the source range as stretches of data and holes, found with lseek, and copies only the
// data through a fixed buffer. Bytes keep their distance from the start of the range, so a skipped
// hole is a gap never written in the target. Old bytes in such a gap would survive, so the target
// must hold none past `at`. The final truncate sets the length, which also covers a hole at the
// end.
int CopyRange(int from, off_t offset, off_t end, int to, off_t at, FsCounters& counters) {
    char buffer[65536];
    CountHostCalls();
    off_t data = ::lseek(from, offset, SEEK_DATA);
    // A file system that cannot tell holes: the whole range is data.
    if (data < 0 && errno == EINVAL) data = offset;
    while (data >= 0 && data < end) {
        CountHostCalls();
        off_t hole = ::lseek(from, data, SEEK_HOLE);
        if (hole < 0 || hole > end) hole = end;
        while (data < hole) {
            const off_t left = hole - data;
            const std::size_t want =
                left < off_t(sizeof(buffer)) ? static_cast<std::size_t>(left) : sizeof(buffer);
            CountHostCalls();
            ssize_t n = ::pread(from, buffer, want, data);
            ++counters.reads;
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            if (n == 0) {
                // Cut short while it is copied: the copy ends there too.
                end = data;
                // With `end` moved here, the check after this loop leaves the outer one too.
                break;
            }
            counters.bytesRead += static_cast<std::uint64_t>(n);
            for (ssize_t done = 0; done < n;) {
                CountHostCalls();
                // A short write resumes after `done`: offset 100, at 10, data 300 and done 5 give
                // position 215.
                ssize_t w = ::pwrite(to, buffer + done, static_cast<std::size_t>(n - done),
                                     at + (data - offset) + done);
                if (w < 0) {
                    if (errno == EINTR) continue;
                    return errno;
                }
                done += w;
                counters.bytesWritten += static_cast<std::uint64_t>(w);
            }
            data += n;
        }
        if (data >= end) break;
        CountHostCalls();
        data = ::lseek(from, hole, SEEK_DATA);
    }
    // ENXIO means no data follows: the rest of the range is a hole.
    if (data < 0 && errno != ENXIO && errno != EINVAL) return errno;
    CountHostCalls();
    return ::ftruncate(to, at + (end > offset ? end - offset : 0)) == 0 ? 0 : errno;
}

}  // namespace platform
