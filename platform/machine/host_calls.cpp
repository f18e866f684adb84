// The count of host calls, kept per thread for the machine at work.
#include "platform/machine/host_calls.h"

namespace platform {

namespace {
thread_local std::uint64_t* g_counter = nullptr;
}

HostCallScope::HostCallScope(std::uint64_t& counter) : previous_(g_counter) {
    g_counter = &counter;
}

HostCallScope::~HostCallScope() { g_counter = previous_; }

void CountHostCalls(std::uint64_t count) {
    if (g_counter != nullptr) *g_counter += count;
}

}  // namespace platform
