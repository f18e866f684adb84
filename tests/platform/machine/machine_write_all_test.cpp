// Writing a whole buffer when the host writes less than it was asked for:
// what it left is written from where it stopped, and the count is the total.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/machine/write_all.h"
#include "tests/support/machine_fixture.h"

namespace {

// How much each host write takes at most, in turn (the last one again and
// again); a negative entry fails once with that errno.
std::vector<long> g_takes;
std::size_t g_turn = 0;

ssize_t ShortWrite(int fd, const void* data, std::size_t size) {
    // A loop that never ends is a fault too: it ends here.
    constexpr std::size_t kTurnsAtMost = 1000;
    if (g_turn >= kTurnsAtMost) {
        errno = EFBIG;
        return -1;
    }
    const long take = g_takes[std::min(g_turn, g_takes.size() - 1)];
    ++g_turn;
    if (take < 0) {
        errno = static_cast<int>(-take);
        return -1;
    }
    return ::write(fd, data, std::min(size, static_cast<std::size_t>(take)));
}

std::string ReadBack(const std::string& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

TEST(WriteAll, WhatAShortWriteLeftIsWrittenAfterItAndCounted) {
    const std::string data = "0123456789abcdefghijklmnopqrstuvwxyz";
    struct Case {
        const char* what;
        std::vector<long> takes;
        int error;         // what WriteAll returns
        std::size_t done;  // and counts as written
    };
    const Case cases[] = {
        {"a short write, then a full one", {5, 1000}, 0, data.size()},
        {"a byte at a time", {1}, 0, data.size()},
        {"interrupted before anything was written", {-EINTR, 7, 1000}, 0, data.size()},
        {"a short write, then a full disk", {10, -ENOSPC}, ENOSPC, 10},
        {"a short write, then nothing taken", {10, 0}, EIO, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::MachineDir dir;
        const std::string path = dir.host("C:\\OUT.DAT").string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        g_takes = c.takes;
        g_turn = 0;
        std::size_t done = 12345;
        EXPECT_EQ(platform::WriteAll(fd, data.data(), data.size(), done, ShortWrite), c.error);
        ::close(fd);
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(ReadBack(path), data.substr(0, c.done));
    }
}

}  // namespace
