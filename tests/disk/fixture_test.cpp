// The disk fixture itself: what it makes is what the real tools see, so that
// the tests built on it judge deskward and not a fault of their own.
#include <gtest/gtest.h>

#include "tests/disk/disk_images.h"
#include "tests/disk/disk_readback.h"

namespace disktest {
namespace {

TEST(DiskFixture, MachineImageHoldsTheMachineDirectoryExactly) {
    TempDir work;
    // A file with attributes other than the archive bit, so the copy of
    // attributes is seen to work and not just the mcopy default.
    ASSERT_EQ(
        Deskward({"init", (work / "m").string(), "--owner-password-stdin"}, "OWNER1\n").exitCode,
        0);
    MustShell("setfattr -n user.DOSATTRIB -v \'\"0x7\"\' " + Quote(work / "m/C/DOS/FORMAT.COM"));
    MustShell("setfattr -n user.DOSATTRIB -v \'\"0x2\"\' " + Quote(work / "m/C/APPS"));
    Volume v = MakePartitionedImage(work / "disk.img", 16);
    CopyDriveInto(v, work / "m/C");

    EXPECT_EQ(FsckProblems(v), "");
    Tree drive = ReadDriveTree(work / "m/C");
    Tree image = ReadVolumeTree(v);
    EXPECT_EQ(Differences(drive, image), "");
    EXPECT_EQ(image.at("DOS/FORMAT.COM").attributes, 0x7u);
    EXPECT_EQ(image.at("APPS").attributes, 0x2u);
    EXPECT_TRUE(image.at("WINDOWS/SYSTEM").directory);
    // The partition table is DOS's: one FAT16 partition (type 06) at 1 MiB.
    std::string table = MustShell("sfdisk -d " + Quote(v.image));
    EXPECT_NE(table.find("start=        2048"), std::string::npos) << table;
    EXPECT_NE(table.find("type=6"), std::string::npos) << table;
    Volume found = FirstPartition(v.image);
    EXPECT_EQ(found.offset, v.offset);
    EXPECT_EQ(found.bytes, v.bytes);
    EXPECT_EQ(FirstPartition(MakeBareImage(work / "floppy.img").image).offset, 0u);
}

TEST(DiskFixture, TimesSurviveTheCopyIn) {
    TempDir work;
    ASSERT_EQ(
        Deskward({"init", (work / "m").string(), "--owner-password-stdin"}, "OWNER1\n").exitCode,
        0);
    MustShell("touch -d '1992-04-06 03:10:00 UTC' " + Quote(work / "m/C/AUTOEXEC.BAT"));
    Volume v = MakePartitionedImage(work / "disk.img", 16);
    CopyDriveInto(v, work / "m/C");
    EXPECT_EQ(ReadVolumeTimes(v).at("AUTOEXEC.BAT"), 702529800ll * 1000000000);
}

TEST(DiskFixture, LongNameIsAVfatEntryBesideItsShortName) {
    TempDir work;
    Volume v = MakeBareImage(work / "floppy.img");
    PutLongName(v, "Notes of the lab.txt", "kept\r\n");
    std::string listing = Listing(v);
    EXPECT_NE(listing.find("Notes of the lab.txt"), std::string::npos) << listing;
    EXPECT_NE(listing.find("NOTESO~1 TXT"), std::string::npos) << listing;
    EXPECT_EQ(FsckProblems(v), "");
}

TEST(DiskFixture, VhdFooterIsReadAsAFixedDiskOfItsSize) {
    TempDir work;
    Volume v = MakePartitionedImage(work / "disk.vhd", 16);
    AppendFixedVhdFooter(v.image);
    ToolResult info = Shell("qemu-img info -f vpc " + Quote(v.image));
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("virtual size: 16 MiB"), std::string::npos) << info.out;
    // The size the geometry gives is the disk's, to within one track's rounding.
    std::string footer = ReadBytes(v.image).substr(16 * 1024 * 1024);
    ASSERT_EQ(footer.size(), 512u);
    unsigned cylinders =
        (static_cast<unsigned char>(footer[56]) << 8) | static_cast<unsigned char>(footer[57]);
    unsigned heads = static_cast<unsigned char>(footer[58]);
    unsigned sectors = static_cast<unsigned char>(footer[59]);
    std::uint64_t chs = std::uint64_t{cylinders} * heads * sectors * 512;
    EXPECT_LE(chs, 16u * 1024 * 1024);
    EXPECT_GT(chs, 16u * 1024 * 1024 - heads * sectors * 512);
    // The checksum is the one's complement of the sum of the other bytes.
    std::uint32_t sum = 0;
    for (int i = 0; i < 512; ++i)
        if (i < 64 || i >= 68) sum += static_cast<unsigned char>(footer[i]);
    std::uint32_t stored = 0;
    for (int i = 64; i < 68; ++i) stored = (stored << 8) | static_cast<unsigned char>(footer[i]);
    EXPECT_EQ(stored, ~sum);
    EXPECT_EQ(FsckProblems(v), "");
}

TEST(DiskFixture, OtherFormatsAreWhatTheirToolsSayTheyAre) {
    TempDir work;
    MakeQcow2(work / "disk.qcow2", 16);
    EXPECT_NE(Shell("qemu-img info " + Quote(work / "disk.qcow2")).out.find("file format: qcow2"),
              std::string::npos);
    Volume fat32 = MakePartitionedImage(work / "fat32.img", 40, 32, "0c");
    EXPECT_EQ(ReadBytes(fat32.image).substr(fat32.offset + 0x52, 8), "FAT32   ");
    EXPECT_EQ(FsckProblems(fat32), "");
    Volume two = MakeTwoPartitionImage(work / "two.img", 24, 8);
    EXPECT_EQ(FsckProblems(two), "");
    Volume second{two.image, two.offset + two.bytes, 8u * 1024 * 1024};
    EXPECT_EQ(FsckProblems(second), "");
    EXPECT_NE(Listing(second).find("LEDGER   DAT"), std::string::npos);
    EXPECT_EQ(FirstPartition(two.image).bytes, two.bytes);
    Volume fat12 = MakeBareImage(work / "floppy.img");
    EXPECT_EQ(ReadBytes(fat12.image).substr(0x36, 8), "FAT12   ");
}

TEST(DiskFixture, FsckSeesACorruptFat) {
    TempDir work;
    Volume v = MakePartitionedImage(work / "disk.img", 16);
    EXPECT_EQ(FsckProblems(v), "");
    MarkLostCluster(v, 100);
    EXPECT_NE(FsckProblems(v), "");
}

}  // namespace
}  // namespace disktest
