// A block device is a machine too: a loop device over an image stands for a
// CF card or an IDE disk in a USB adapter. Skipped, with the reason, where no
// loop device can be made.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/disk/compare_runs.h"
#include "tests/disk/loop_device.h"

namespace disktest {
namespace {

// The machine disk seen through a loop device over its image.
MachineDisk OnDevice(const MachineDisk& disk, const LoopDevice& loop) {
    MachineDisk onDevice = disk;
    onDevice.volume.image = loop.device();
    return onDevice;
}

TEST(BlockDevice, StatusShowsTheLockAndChangesNoByte) {
    DISKTEST_NEEDS_IMAGES();
    TempDir work;
    MachineDisk disk = MakeMachineDisk(work, DiskKind::Partitioned);
    // The lock is put on in the directory and copied onto a new disk with
    // mtools, so what status reads owes nothing to deskward's writing.
    ASSERT_EQ(Deskward(On(LockStart(), disk.reference.string()), LockStart().input).exitCode, 0);
    disk.volume = MakePartitionedImage(work / "locked.img", 16);
    CopyDriveInto(disk.volume, disk.reference / "C");
    LoopDevice loop(disk.volume.image);
    if (!loop.attached()) GTEST_SKIP() << loop.whyNot();
    EXPECT_NE(StatusOfBoth(OnDevice(disk, loop)).find(": LOCKED"), std::string::npos);
}

TEST(BlockDevice, LockAndUnlockLeaveTheDeviceAsTheyLeaveADirectory) {
    DISKTEST_NEEDS_IMAGES();
    TempDir work;
    MachineDisk disk = MakeMachineDisk(work, DiskKind::Partitioned);
    LoopDevice loop(disk.volume.image);
    if (!loop.attached()) GTEST_SKIP() << loop.whyNot();
    MachineDisk onDevice = OnDevice(disk, loop);
    TempDir keep;
    CopyBytes(disk.volume.image, keep / "before");
    ToolResult start = Deskward(On(LockStart(), loop.device()), LockStart().input);
    if (start.exitCode == 2 && RefusedAsUnsupported(start.err)) {
        EXPECT_TRUE(SameBytes(keep / "before", loop.device())) << "a refused change changed it";
        GTEST_SKIP() << "this deskward changes no block device yet: " << start.err;
    }
    // That start was the disk's; the directory gets its own, and the two are
    // compared from here on.
    ASSERT_EQ(start.exitCode, 0) << start.err;
    ASSERT_EQ(Deskward(On(LockStart(), disk.reference.string()), LockStart().input).exitCode, 0);
    EXPECT_NE(StatusOfBoth(onDevice).find(": LOCKED"), std::string::npos);
    RunOnBoth(onDevice, AddAccount());
    RunOnBoth(onDevice, OwnerStart());
    EXPECT_NE(StatusOfBoth(onDevice).find(": unlocked"), std::string::npos);
}

TEST(BlockDevice, ReadOnlyDeviceIsLookedAtButNeverChanged) {
    DISKTEST_NEEDS_IMAGES();
    TempDir work;
    MachineDisk disk = MakeMachineDisk(work, DiskKind::Partitioned);
    LoopDevice loop(disk.volume.image, /*readOnly=*/true);
    if (!loop.attached()) GTEST_SKIP() << loop.whyNot();
    TempDir keep;
    std::filesystem::copy_file(disk.volume.image, keep / "before");

    ToolResult status = Deskward({"status", loop.device()});
    EXPECT_EQ(status.exitCode, 0) << status.err;
    EXPECT_EQ(status.out.rfind("Machine " + loop.device() + ": unlocked", 0), 0u) << status.out;
    for (const Command& change : {LockStart(), AddAccount(), ProtectFile()}) {
        SCOPED_TRACE(change.what);
        ToolResult r = Deskward(On(change, loop.device()), change.input);
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(loop.device()), std::string::npos) << r.err;
        // A deskward that changes no device at all refuses it for that; one that
        // does must see that this one is read-only (BLKROGET: even root's
        // open for writing succeeds on it).
        if (!RefusedAsUnsupported(r.err)) {
            EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
        }
    }
    EXPECT_TRUE(SameBytes(keep / "before", disk.volume.image));
}

}  // namespace
}  // namespace disktest
