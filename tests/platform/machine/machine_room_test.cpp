// A machine of limited room (a disk image's FAT volume brought into a host
// folder): its files take whole clusters of the room the disk had, a change
// that does not fit fails as on a full disk (0x27) and changes nothing, and
// what a delete, a truncation or a replacement frees can be used again.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "crt.h"
#include "dos.h"
#include "platform/core/session.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_fixture.h"

namespace {

using platform::Machine;
using platform::Session;

constexpr std::uint32_t kCluster = 2048;

// Room for 4 clusters, with C:\OLD.TXT (1 cluster) there before.
struct SmallDisk {
    SmallDisk() {
        dir.write("C:\\OLD.TXT", std::string(100, 'o'));
        session.emplace(dir.rootString());
        machine().limitRoom(4 * kCluster + 100, kCluster);
    }
    Machine& machine() { return session->machine(); }
    unsigned create(const char* path, std::size_t bytes) {
        int handle = -1;
        const int flags = crt::_O_RDWR | crt::_O_CREAT | crt::_O_TRUNC;
        if (unsigned error = machine().openFile(path, flags, 0, handle).error) return error;
        const std::string text(bytes, 'x');
        std::uint32_t done = 0;
        const unsigned error =
            machine().writeFile(handle, text.data(), std::uint32_t(text.size()), done).error;
        machine().closeFile(handle);
        return error;
    }
    testsupport::MachineDir dir;
    std::optional<Session> session;
};

TEST(LimitedRoom, FilesTakeWholeClustersAndWhatDoesNotFitIsRefused) {
    SmallDisk disk;
    EXPECT_EQ(disk.create("C:\\A.TXT", 1), 0u);                // 1 cluster for 1 byte
    EXPECT_EQ(disk.create("C:\\B.TXT", 2 * kCluster), 0u);     // 2 more
    EXPECT_EQ(disk.create("C:\\C.TXT", kCluster + 1), 0x27u);  // 2 wanted, 1 left
    EXPECT_EQ(disk.dir.read("C:\\C.TXT"), "");                 // the refused write wrote nothing
    EXPECT_EQ(disk.machine().makeDirectory("C:\\SUB").error, 0u);  // the last cluster
    EXPECT_EQ(disk.machine().makeDirectory("C:\\SUB2").error, 0x27u);
    EXPECT_FALSE(disk.dir.exists("C:\\SUB2"));
    // The host had room all along: only the disk's is counted.
    EXPECT_EQ(disk.machine().replaceFile("C:\\A.TXT", "y").error, 0x27u);
    EXPECT_EQ(disk.dir.read("C:\\A.TXT"), "x");
}

TEST(LimitedRoom, WhatIsFreedCanBeUsedAgain) {
    SmallDisk disk;
    EXPECT_EQ(disk.create("C:\\BIG.TXT", 4 * kCluster), 0u);  // all of it
    EXPECT_EQ(disk.create("C:\\ONE.TXT", 1), 0x27u);
    // Deleting frees the file's clusters.
    EXPECT_EQ(disk.machine().removeFile("C:\\BIG.TXT").error, 0u);
    EXPECT_EQ(disk.create("C:\\ONE.TXT", 3 * kCluster), 0u);
    // Truncating at the open frees them too: the file can be written again.
    EXPECT_EQ(disk.create("C:\\ONE.TXT", 4 * kCluster), 0u);
    // A replacement needs all of the new content's clusters while the old
    // content still holds its own, and gives those back after: with the 4
    // free clusters, OLD.TXT takes 4 and gives back its 1.
    EXPECT_EQ(disk.machine().removeFile("C:\\ONE.TXT").error, 0u);
    EXPECT_EQ(disk.machine().replaceFile("C:\\OLD.TXT", std::string(5 * kCluster, 'n')).error,
              0x27u);
    EXPECT_EQ(disk.machine().replaceFile("C:\\OLD.TXT", std::string(4 * kCluster, 'n')).error, 0u);
    EXPECT_EQ(disk.create("C:\\ONE.TXT", kCluster + 1), 0x27u);
    EXPECT_EQ(disk.create("C:\\ONE.TXT", kCluster), 0u);
}

}  // namespace
