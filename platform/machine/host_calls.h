// Counting the host system calls that the machine makes on behalf of DOS:
// every call into the host's kernel (opens and closes, status and attribute
// queries, reads, writes, renames, syncs, reads of the directory watch) adds
// one to the count of the machine whose operation is running.
#pragma once

#include <cstdint>

namespace platform {

// For as long as it lives, the host calls made on this thread are added to
// `counter` (FsCounters::hostCalls of the machine at work).  Scopes nest: an
// inner one counts into its own counter and the outer one takes over again.
class HostCallScope {
  public:
    explicit HostCallScope(std::uint64_t& counter);
    ~HostCallScope();
    HostCallScope(const HostCallScope&) = delete;
    HostCallScope& operator=(const HostCallScope&) = delete;

  private:
    std::uint64_t* previous_;
};

// Notes `count` host calls made just now.
void CountHostCalls(std::uint64_t count = 1);

}  // namespace platform
