// Running one command on a disk and on its machine directory, and comparing.
#include "tests/disk/compare_runs.h"

#include <gtest/gtest.h>

namespace disktest {

// Runs one command on the directory and on the disk and checks the disk
// against the directory afterwards.
void RunOnBoth(const MachineDisk& disk, const Command& command) {
    SCOPED_TRACE(command.what);
    const std::string image = disk.volume.image.string();
    const std::string dir = disk.reference.string();
    Tree referenceBefore = ReadDriveTree(disk.reference / "C");
    auto referenceTimesBefore = ReadDriveTimes(disk.reference / "C");
    auto timesBefore = ReadVolumeTimes(disk.volume);

    ToolResult onDir = Deskward(On(command, dir), command.input);
    ToolResult onDisk = Deskward(On(command, image), command.input);
    ASSERT_EQ(onDir.exitCode, command.exitCode) << onDir.err;
    EXPECT_EQ(onDisk.exitCode, command.exitCode) << onDisk.err;
    // The report is the directory's, naming the image where it names the machine.
    EXPECT_EQ(Replaced(onDisk.out, image, "MACHINE"), Replaced(onDir.out, dir, "MACHINE"));
    EXPECT_EQ(Replaced(onDisk.err, image, "MACHINE"), Replaced(onDir.err, dir, "MACHINE"));

    EXPECT_EQ(FsckProblems(disk.volume), "");
    Tree referenceAfter = ReadDriveTree(disk.reference / "C");
    Tree imageAfter = ReadVolumeTree(disk.volume);
    ASSERT_TRUE(imageAfter.count(kLongNameKey)) << Listing(disk.volume);
    EXPECT_EQ(imageAfter.at(kLongNameKey).bytes, "Left here by a newer system.\r\n");
    EXPECT_NE(Listing(disk.volume).find(kLongName), std::string::npos)
        << "the long-name entry is gone";
    imageAfter.erase(kLongNameKey);
    EXPECT_EQ(Differences(referenceAfter, imageAfter), "");

    // What the command did not change in the directory kept its time on the disk.
    auto timesAfter = ReadVolumeTimes(disk.volume);
    EXPECT_EQ(timesAfter.at(kLongNameKey), timesBefore.at(kLongNameKey));
    auto referenceTimesAfter = ReadDriveTimes(disk.reference / "C");
    for (const auto& [path, time] : referenceTimesBefore) {
        auto after = referenceTimesAfter.find(path);
        // A file the command neither wrote nor moved: its bytes and time as they were.
        if (after == referenceTimesAfter.end() || after->second != time ||
            !(referenceAfter.at(path) == referenceBefore.at(path)))
            continue;
        EXPECT_EQ(timesAfter[path], timesBefore[path])
            << path << " was not written but its time changed";
    }
    EXPECT_TRUE(Outside(disk.volume) == ReadBytes(disk.outside))
        << "bytes outside drive C changed (partition table, gaps, other partitions)";
    if (!disk.vhdFooter.empty()) {
        std::string bytes = ReadBytes(disk.volume.image);
        ASSERT_GE(bytes.size(), 512u);
        EXPECT_EQ(bytes.size(), 16u * 1024 * 1024 + 512);
        EXPECT_EQ(bytes.substr(bytes.size() - 512), disk.vhdFooter) << "the VHD footer changed";
    }
}

// `status` on both: the same text, and the disk byte for byte as it was.
std::string StatusOfBoth(const MachineDisk& disk) {
    TempDir keep;
    CopyBytes(disk.volume.image, keep / "before");
    ToolResult onDir = Deskward({"status", disk.reference.string()});
    ToolResult onDisk = Deskward({"status", disk.volume.image.string()});
    EXPECT_EQ(onDisk.exitCode, onDir.exitCode) << onDisk.err;
    EXPECT_EQ(Replaced(onDisk.out, disk.volume.image.string(), "MACHINE"),
              Replaced(onDir.out, disk.reference.string(), "MACHINE"));
    EXPECT_TRUE(SameBytes(keep / "before", disk.volume.image)) << "status changed the disk";
    return onDisk.out;
}

}  // namespace disktest
