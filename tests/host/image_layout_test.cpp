// Telling disks apart: each kind made by the real tools, and what is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "host/command_error.h"
#include "host/disk/disk_layout.h"
#include "tests/host/image_tools.h"
#include "tests/support/machine_fixture.h"

namespace {

using disktest::MustSh;
using disktest::Q;
using host::disk::Container;
using host::disk::DiskLayout;
namespace fs = std::filesystem;

DiskLayout Layout(const fs::path& image) {
    const int fd = ::open(image.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    struct stat st {};
    ::fstat(fd, &st);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    return host::disk::ReadDiskLayout(fd, std::uint64_t(st.st_size), image.string());
}

std::string Refusal(const fs::path& image) {
    try {
        host::disk::DriveC(Layout(image), 0, image.string());
    } catch (const host::CommandError& e) {
        EXPECT_EQ(e.exitCode, host::kExitUsage);
        return e.what();
    }
    return "<accepted>";
}

TEST(DiskLayout, EachKindOfDosDiskIsFoundWithItsDriveC) {
    testsupport::MachineDir temp;
    const fs::path img = temp.root() / "disk.img";
    struct Case {
        const char* name;
        std::function<void()> make;
        Container container;
        std::uint64_t offset;
        int bits;
    };
    const Case cases[] = {
        {"a floppy (bare FAT12)", [&] { disktest::MakeBareFat(img, 2, 12); }, Container::Bare, 0,
         12},
        {"a partition image (bare FAT16)", [&] { disktest::MakeBareFat(img, 20, 16); },
         Container::Bare, 0, 16},
        {"MBR, type 06",
         [&] {
             disktest::MakeMbrDisk(img, 40, "start=2048, type=6\\n");
             disktest::FormatAt(img, 2048, 40 * 2048 - 2048, 16);
         },
         Container::Raw, 2048 * 512, 16},
        {"MBR, type 04 at DOS's old offset",
         [&] {
             disktest::MakeMbrDisk(img, 24, "start=63, size=40000, type=4\\n");
             disktest::FormatAt(img, 63, 40000, 16);
         },
         Container::Raw, 63 * 512, 16},
        {"MBR, type 01 (FAT12)",
         [&] {
             disktest::MakeMbrDisk(img, 8, "start=2048, size=8192, type=1\\n");
             disktest::FormatAt(img, 2048, 8192, 12);
         },
         Container::Raw, 2048 * 512, 12},
        {"MBR, type 0E",
         [&] {
             disktest::MakeMbrDisk(img, 40, "start=2048, type=e\\n");
             disktest::FormatAt(img, 2048, 40 * 2048 - 2048, 16);
         },
         Container::Raw, 2048 * 512, 16},
        {"a Linux partition first, FAT second",
         [&] {
             disktest::MakeMbrDisk(img, 40,
                                   "start=2048, size=8192, type=83\\nstart=10240, type=6\\n");
             disktest::FormatAt(img, 10240, 40 * 2048 - 10240, 16);
         },
         Container::Raw, 10240 * 512, 16},
        {"a fixed VHD",
         [&] {
             const fs::path raw = temp.root() / "raw.img";
             disktest::MakeBareFat(raw, 20, 16);
             MustSh("rm -f " + Q(img) +
                    " && qemu-img convert -f raw -O vpc -o subformat=fixed,force_size=on " +
                    Q(raw) + " " + Q(img));
         },
         Container::FixedVhd, 0, 16},
    };
    for (const Case& c : cases) {
        c.make();
        try {
            const DiskLayout layout = Layout(img);
            EXPECT_EQ(layout.container, c.container) << c.name;
            const auto& drive = host::disk::DriveC(layout, 0, img.string());
            EXPECT_EQ(drive.offset, c.offset) << c.name;
            EXPECT_EQ(drive.fatBits, c.bits) << c.name;
            if (c.container == Container::FixedVhd) {
                EXPECT_EQ(layout.dataLength + 512, fs::file_size(img)) << c.name;
                EXPECT_EQ(disktest::Bytes(img, layout.dataLength, 8), "conectix") << c.name;
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
        }
    }
}

TEST(DiskLayout, DrivesFollowDosOrderAndAnyCanBeDriveC) {
    testsupport::MachineDir temp;
    const fs::path img = temp.root() / "disk.img";
    // Primary 1 and 2 with FAT, an extended partition with one logical drive.
    disktest::MakeMbrDisk(img, 64,
                          "start=2048, size=30720, type=6\\nstart=32768, size=30720, type=6\\n"
                          "start=63488, type=5\\nstart=65536, type=6\\n");
    disktest::FormatAt(img, 2048, 30720, 16);
    disktest::FormatAt(img, 32768, 30720, 16);
    disktest::FormatAt(img, 65536, 64 * 2048 - 65536, 16);
    const DiskLayout layout = Layout(img);
    ASSERT_EQ(layout.partitions.size(), 3u);
    // C: the first primary, D: the logical drive, E: the other primary.
    EXPECT_EQ(layout.partitions[0].number, 1);
    EXPECT_EQ(layout.partitions[1].number, 5);
    EXPECT_EQ(layout.partitions[1].offset, 65536u * 512);
    EXPECT_EQ(layout.partitions[2].number, 2);
    EXPECT_EQ(host::disk::DriveC(layout, 2, img.string()).offset, 32768u * 512);
    EXPECT_EQ(host::disk::DriveC(layout, 5, img.string()).offset, 65536u * 512);
    try {
        host::disk::DriveC(layout, 3, img.string());
        ADD_FAILURE() << "partition 3 was taken";
    } catch (const host::CommandError& e) {
        EXPECT_NE(std::string(e.what()).find("its FAT partitions: 1, 5, 2"), std::string::npos)
            << e.what();
    }
    // A damaged partition keeps its place and its letter, and stands in the
    // way only of a command that asks for it.
    disktest::MustSh("dd if=/dev/zero of=" + Q(img.string()) +
                     " bs=512 seek=2048 count=1 conv=notrunc status=none");
    const DiskLayout damaged = Layout(img);
    EXPECT_EQ(host::disk::DriveC(damaged, 2, img.string()).offset, 32768u * 512);
    try {
        host::disk::DriveC(damaged, 0, img.string());
        ADD_FAILURE() << "a damaged drive C was taken";
    } catch (const host::CommandError& e) {
        EXPECT_NE(std::string(e.what()).find("partition 1 of"), std::string::npos) << e.what();
    }
}

TEST(DiskLayout, WhatCannotBeChangedInPlaceIsRefusedWithOneLine) {
    testsupport::MachineDir temp;
    const fs::path img = temp.root() / "disk.img";
    const std::string convert = "qemu-img convert -O raw";
    struct Case {
        const char* name;
        std::string make;
        std::string says;
    };
    const Case cases[] = {
        {"qcow2", "qemu-img create -q -f qcow2 " + Q(img) + " 20M", convert},
        {"VMDK", "qemu-img create -q -f vmdk " + Q(img) + " 20M", convert},
        {"VDI", "qemu-img create -q -f vdi " + Q(img) + " 20M", convert},
        {"dynamic VHD", "qemu-img create -q -f vpc " + Q(img) + " 20M", convert},
        {"FAT32 on its own",
         "truncate -s 40M " + Q(img) + " && mkfs.fat -F 32 " + Q(img) + " >/dev/null", "FAT32"},
        {"a FAT32 partition",
         "truncate -s 40M " + Q(img) +
             " && printf 'label: dos\\nstart=2048, type=c\\n' | sfdisk -q " + Q(img),
         "FAT32"},
        {"zeros", "truncate -s 1M " + Q(img), "no DOS disk"},
        {"a text file", "printf 'hello' > " + Q(img), "no DOS disk"},
        {"only a Linux partition",
         "truncate -s 20M " + Q(img) +
             " && printf 'label: dos\\nstart=2048, type=83\\n' | sfdisk -q " + Q(img),
         "no FAT12 or FAT16 partition"},
        {"a FAT type with no FAT in it",
         "truncate -s 20M " + Q(img) +
             " && printf 'label: dos\\nstart=2048, type=6\\n' | sfdisk -q " + Q(img),
         "holds no FAT"},
        {"a partition past the end (an image cut short)",
         "truncate -s 40M " + Q(img) +
             " && printf 'label: dos\\nstart=2048, type=6\\n' | sfdisk -q " + Q(img) +
             " && truncate -s 20M " + Q(img),
         "past the end"},
    };
    for (const Case& c : cases) {
        MustSh("rm -f " + Q(img) + " && " + c.make);
        const std::string refusal = Refusal(img);
        EXPECT_NE(refusal.find(c.says), std::string::npos) << c.name << ": " << refusal;
        EXPECT_EQ(refusal.find('\n'), std::string::npos) << c.name << ": " << refusal;
        EXPECT_NE(refusal.find(img.string()), std::string::npos) << c.name << ": " << refusal;
    }
}

}  // namespace
