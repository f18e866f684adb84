// A block device is a machine too: a loop device over an image stands for a
// CF card or an IDE disk in a USB adapter. Skipped, with the reason, where no
// loop device can be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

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

// Root's open for writing succeeds on a read-only device: the refusal has
// to come from asking the device, before any journal is written.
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
        EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(SameBytes(keep / "before", disk.volume.image));
}

// A start on disk A, killed on a loop device after its journal is written
// whole and while it writes the device: A is left half written, its journal
// waiting on the host.
struct HalfDone {
    std::filesystem::path oldImage;  // A as it was
    Tree newTree;                    // A after the whole start and the settling command
    std::string slot;                // the loop device A sat in
};

// A changing command that settles a disk's journal before it reads it (the
// owner's level set to what it is).
ToolResult Settle(const std::string& device) {
    return Deskward({"users", device, "change", "0", "--level", "0"});
}

void KillAStartAfterItsJournal(const TempDir& work, const Volume& a, HalfDone& done) {
    done.oldImage = work / "a-old.img";
    std::filesystem::copy_file(a.image, done.oldImage);
    std::filesystem::copy_file(a.image, work / "a-new.img");
    {
        LoopDevice whole(work / "a-new.img");
        ASSERT_TRUE(whole.attached()) << whole.whyNot();
        ToolResult r = Deskward(On(LockStart(), whole.device()), LockStart().input);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(Settle(whole.device()).exitCode, 0);
        done.newTree = ReadVolumeTree(Volume{whole.device(), a.offset, a.bytes});
    }
    LoopDevice loop(a.image);
    ASSERT_TRUE(loop.attached()) << loop.whyNot();
    done.slot = loop.device();
    // Find deskward's own journal write in a traced run on a copy, then kill
    // the real run on entering the device write after it.
    std::filesystem::copy_file(done.oldImage, work / "probe.img");
    int journalWrite = 0;
    {
        LoopDevice probe(work / "probe.img");
        ASSERT_TRUE(probe.attached());
        std::string line = "strace -qq -o " + Quote(work / "trace") + " -e trace=pwrite64";
        for (const std::string& w : DeskwardArgvUnderTrace(On(LockStart(), probe.device())))
            line += " " + Quote(w);
        Shell(line, LockStart().input);
        std::istringstream trace(ReadBytes(work / "trace"));
        int n = 0;
        for (std::string t; std::getline(trace, t);)
            if (t.rfind("pwrite64(", 0) == 0 && ++n && t.find("DWJOURN") != std::string::npos)
                journalWrite = n;
    }
    ASSERT_GT(journalWrite, 0) << "no journal write was seen";
    std::string line =
        "strace -qq -o /dev/null -e trace=pwrite64 -e inject=pwrite64:signal=KILL:when=" +
        std::to_string(journalWrite + 2);
    for (const std::string& w : DeskwardArgvUnderTrace(On(LockStart(), done.slot)))
        line += " " + Quote(w);
    Shell(line, LockStart().input);
    ASSERT_FALSE(SameBytes(a.image, done.oldImage)) << "the kill came before the device writes";
}

// Disk B: another machine, made alike (the same partition table and boot
// sector), with a file of its own.
Volume OtherDisk(const TempDir& work) {
    Volume b = MakePartitionedImage(work / "b.img", 16);
    CopyDriveInto(b, work / "reference/C");
    PutLongName(b, "OWN.TXT", "B's own.\r\n");
    return b;
}

// A command on B takes nothing of A's journal and changes it as it would.
void ChangeTheOtherDisk(const std::string& device) {
    ToolResult r = Deskward(On(LockStart(), device), LockStart().input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("journal"), std::string::npos) << r.err;
}

// A back, wherever it sits: a look shows the change as it will be and says it
// is pending, leaving the device as it is; the next change finishes it.
void JudgeDiskABack(const Volume& a, const HalfDone& done, const std::string& device) {
    const std::string half = ReadBytes(a.image);
    ToolResult status = Deskward({"status", device});
    EXPECT_EQ(status.exitCode, 0) << status.err;
    EXPECT_NE(status.out.find(": LOCKED"), std::string::npos) << status.out;
    EXPECT_NE(status.err.find("not yet finished"), std::string::npos) << status.err;
    EXPECT_TRUE(ReadBytes(a.image) == half) << "a look changed the disk";
    ToolResult settle = Settle(device);
    EXPECT_EQ(settle.exitCode, 0) << settle.err;
    bool wasOld = false;
    EXPECT_EQ(OldOrNew(Volume{device, a.offset, a.bytes}, done.oldImage, done.newTree, &wasOld),
              "");
}

bool CanTrace() { return Shell("strace -qq -o /dev/null true").exitCode == 0; }

// Disk A with a start killed half-way through its journal, and disk B beside
// it, as the two tests below begin.
class HalfDoneChange : public ::testing::Test {
  protected:
    void SetUp() override {
        DISKTEST_NEEDS_IMAGES();
        if (!CanTrace())
            GTEST_SKIP() << "strace cannot trace here (no strace, or ptrace not allowed)";
        a = ImageWithHistory(work, {}, "a.img");
        KillAStartAfterItsJournal(work, a, done);
        if (HasFatalFailure()) return;
        b = OtherDisk(work);
    }
    TempDir work;
    Volume a;
    HalfDone done;
    Volume b;
};

// The journal of a change killed half-way on one disk must reach that disk:
// another disk put in the same slot (the same USB adapter, the same loop
// device) must neither take it nor throw it away.
TEST_F(HalfDoneChange, SurvivesAnotherDiskInTheSameSlot) {
    {
        LoopDevice other(b.image, false, done.slot);
        ASSERT_TRUE(other.attached()) << other.whyNot();
        ChangeTheOtherDisk(done.slot);
    }
    LoopDevice back(a.image, false, done.slot);
    ASSERT_TRUE(back.attached()) << back.whyNot();
    JudgeDiskABack(a, done, done.slot);
}

// A disk that comes back at another device number (another adapter, another
// loop device) finds its journal there, while B sits in A's old slot.
TEST_F(HalfDoneChange, IsFinishedAtAnotherDeviceNumber) {
    LoopDevice other(b.image, false, done.slot);
    ASSERT_TRUE(other.attached()) << other.whyNot();
    LoopDevice elsewhere(a.image);
    ASSERT_TRUE(elsewhere.attached()) << elsewhere.whyNot();
    ASSERT_NE(elsewhere.device(), done.slot);
    JudgeDiskABack(a, done, elsewhere.device());
    ChangeTheOtherDisk(done.slot);
}

}  // namespace
}  // namespace disktest
