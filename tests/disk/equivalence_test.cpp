// A disk is a machine like a machine directory: the same commands leave the
// same files, bytes and attributes on it, read back with mtools alone; its
// FAT stays clean; and nothing the commands do not change changes (times of
// untouched files, a VFAT long name, a VHD's footer).
#include <gtest/gtest.h>

#include "tests/disk/compare_runs.h"

namespace disktest {
namespace {

class DiskEquivalence : public ::testing::TestWithParam<DiskKind> {};

TEST_P(DiskEquivalence, LockAndUnlockLeaveTheDiskAsTheyLeaveADirectory) {
    DISKTEST_NEEDS_IMAGES();
    TempDir work;
    MachineDisk disk = MakeMachineDisk(work, GetParam());
    ASSERT_EQ(FsckProblems(disk.volume), "");
    Tree fresh = ReadVolumeTree(disk.volume);

    RunOnBoth(disk, LockStart());
    Tree locked = ReadVolumeTree(disk.volume);
    // The lock is really on the disk: the modules swapped, WIN.INI kept aside,
    // Program Manager restricted.
    EXPECT_NE(locked.at("WINDOWS/SYSTEM/WINOLDAP.MOD").bytes,
              fresh.at("WINDOWS/SYSTEM/WINOLDAP.MOD").bytes);
    EXPECT_TRUE(locked.count("WINDOWS/WIN.LCK"));
    EXPECT_NE(locked.at("WINDOWS/PROGMAN.INI").bytes.find("NoRun=1"), std::string::npos);
    EXPECT_NE(StatusOfBoth(disk).find(": LOCKED"), std::string::npos);

    RunOnBoth(disk, OwnerStart());
    Tree unlocked = ReadVolumeTree(disk.volume);
    EXPECT_EQ(unlocked.at("WINDOWS/SYSTEM/WINOLDAP.MOD"), fresh.at("WINDOWS/SYSTEM/WINOLDAP.MOD"));
    EXPECT_EQ(unlocked.at("WINDOWS/WIN.INI").bytes, fresh.at("WINDOWS/WIN.INI").bytes);
    EXPECT_NE(StatusOfBoth(disk).find(": unlocked"), std::string::npos);
}

TEST_P(DiskEquivalence, AdminCommandsChangeTheDiskAsTheyChangeADirectory) {
    DISKTEST_NEEDS_IMAGES();
    TempDir work;
    MachineDisk disk = MakeMachineDisk(work, GetParam());
    // The first start makes the user file the account commands work on.
    RunOnBoth(disk, LockStart());
    for (const Command& command : {AddAccount(), ChangeAccount(), ProtectFile(), LockStart(),
                                   UnprotectLine(), RemoveAccount(), OwnerExit(), KeysRunOut()})
        RunOnBoth(disk, command);
}

// mtools converts DOS times with the zone of TZ: a start run in another zone
// than the one the disk was written in must still move no time of a file it
// does not touch.
TEST(DiskTimes, AStartInAnotherZoneMovesNoTime) {
    DISKTEST_NEEDS_IMAGES();
    TempDir work;
    MachineDisk disk = MakeMachineDisk(work, DiskKind::Partitioned);
    auto before = ReadVolumeTimes(disk.volume);
    for (const char* zone : {"TZ=EST5", "TZ=JST-9"}) {
        SCOPED_TRACE(zone);
        std::string command;
        for (std::string word : DeskwardArgv(On(LockStart(), disk.volume.image.string())))
            command += Quote(word == "TZ=UTC" ? std::string(zone) : word) + " ";
        ToolResult r = Shell(command, LockStart().input);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        auto after = ReadVolumeTimes(disk.volume);
        for (const char* untouched :
             {kLongNameKey, "AUTOEXEC.BAT", "DOS/README.TXT", "WINDOWS/NOTEPAD.EXE"})
            EXPECT_EQ(after.at(untouched), before.at(untouched)) << untouched;
        // The blocker module moved into place keeps its own time, as a DOS
        // rename keeps it: read in and written back in the same zone.
        EXPECT_EQ(after.at("WINDOWS/SYSTEM/WINOLDAP.MOD"),
                  before.at("WINDOWS/SYSTEM/ORVGATE1.DLL"));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DiskEquivalence,
                         ::testing::Values(DiskKind::Partitioned, DiskKind::Floppy,
                                           DiskKind::FixedVhd, DiskKind::TwoPartitions),
                         [](const auto& info) { return KindName(info.param); });

}  // namespace
}  // namespace disktest
