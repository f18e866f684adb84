// Names of the machine's temporary files, drawn from the kernel's random pool.
#include "platform/machine/temporary_names.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "platform/machine/host_calls.h"

namespace platform {

std::string UnpredictableName(const std::string& prefix, const std::string& suffix) {
    // Drawn from the kernel's random pool a few names at a time; the bytes
    // never leave this process before they are used.
    static thread_local unsigned char pool[256];
    static thread_local std::size_t left = 0;
    if (left < 8) {
        std::size_t got = 0;
        while (got < sizeof(pool)) {
            CountHostCalls();
            ssize_t n = ::getrandom(pool + got, sizeof(pool) - got, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got < sizeof(pool)) {
            std::random_device device;  // the kernel's pool by another way
            for (auto& b : pool) b = static_cast<unsigned char>(device());
        }
        left = sizeof(pool);
    }
    const unsigned char* bytes = pool + sizeof(pool) - left;
    std::string name = prefix;
    for (std::size_t i = 0; i < 8; ++i) {
        name += "0123456789abcdef"[bytes[i] >> 4];
        name += "0123456789abcdef"[bytes[i] & 0xF];
    }
    // Each byte serves one name only.
    std::fill_n(pool + sizeof(pool) - left, 8, 0);
    left -= 8;
    return name + suffix;
}

bool IsUnpredictableName(const std::string& name, const std::string& prefix) {
    if (name.size() < prefix.size() + 16 || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    for (std::size_t i = prefix.size(); i < prefix.size() + 16; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace platform
