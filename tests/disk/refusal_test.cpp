// Disks that cannot be used are refused with one line naming the disk, and
// the refusal changes nothing: the file byte for byte as it was, its mode
// kept, nothing left beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "tests/disk/machine_disk.h"

namespace disktest {
namespace {

// The free bytes mdir reports for a volume ("  15 470 592 bytes free").
std::uint64_t FreeBytes(const Volume& volume) {
    std::string listing = MustShell("mdir " + volume.drive() + " ::/");
    std::size_t end = listing.find("bytes free");
    std::size_t line = listing.rfind('\n', end);
    std::string digits;
    for (char c : listing.substr(line + 1, end - line - 1))
        if (c >= '0' && c <= '9') digits += c;
    return digits.empty() ? 0 : std::stoull(digits);
}

// A machine that has been started once (so it has its user file), on an image.
std::filesystem::path MachineOnImage(const TempDir& work) {
    ToolResult init =
        Deskward({"init", (work / "reference").string(), "--owner-password-stdin"}, "OWNER1\n");
    EXPECT_EQ(init.exitCode, 0) << init.err;
    ToolResult start = Deskward(On(LockStart(), (work / "reference").string()), LockStart().input);
    EXPECT_EQ(start.exitCode, 0) << start.err;
    Volume v = MakePartitionedImage(work / "win31.img", 16);
    CopyDriveInto(v, work / "reference/C");
    return v.image;
}

enum class Look { Refused, Works, Either };

struct BadDisk {
    const char* name;
    std::function<std::filesystem::path(const TempDir&)> make;
    Look look;                 // what status does with it
    const char* lineMustName;  // what the one line says besides the disk ("" for nothing)
    int exitCode;              // of a refused command
    // Only a command that needs room is refused (an account written over its
    // own record needs none).
    bool onlyWhatNeedsRoom = false;
};

std::vector<BadDisk> BadDisks() {
    return {
        {"Qcow2",
         [](const TempDir& work) {
             MakeQcow2(work / "win31.qcow2", 16);
             return work / "win31.qcow2";
         },
         Look::Refused, "qemu-img convert -O raw", 2},
        {"Vmdk",
         [](const TempDir& work) {
             MustShell("qemu-img create -q -f vmdk " + Quote(work / "win31.vmdk") + " 16M");
             return work / "win31.vmdk";
         },
         Look::Refused, "qemu-img convert -O raw", 2},
        {"Vdi",
         [](const TempDir& work) {
             MustShell("qemu-img create -q -f vdi " + Quote(work / "win31.vdi") + " 16M");
             return work / "win31.vdi";
         },
         Look::Refused, "qemu-img convert -O raw", 2},
        {"DynamicVhd",
         [](const TempDir& work) {
             MustShell("qemu-img create -q -f vpc -o subformat=dynamic " +
                       Quote(work / "win31.vhd") + " 16M");
             return work / "win31.vhd";
         },
         Look::Refused, "qemu-img convert -O raw", 2},
        {"Fat32",
         [](const TempDir& work) {
             Volume v = MakePartitionedImage(work / "win31.img", 40, 32, "0c");
             ToolResult init =
                 Deskward({"init", (work / "m").string(), "--owner-password-stdin"}, "OWNER1\n");
             EXPECT_EQ(init.exitCode, 0) << init.err;
             CopyDriveInto(v, work / "m/C");
             return v.image;
         },
         Look::Refused, "FAT32", 2},
        {"NotFat",
         [](const TempDir& work) {
             MustShell("head -c 4M /dev/urandom > " + Quote(work / "win31.img"));
             return work / "win31.img";
         },
         Look::Refused, "", 2},
        {"TextFile",
         [](const TempDir& work) {
             WriteBytes(work / "win31.img", "[Drives]\nC=C\n");
             return work / "win31.img";
         },
         Look::Refused, "", 2},
        {"PartitionPastTheEnd",
         [](const TempDir& work) {
             std::filesystem::path image = MachineOnImage(work);
             std::filesystem::resize_file(image, 8 * 1024 * 1024);
             return image;
         },
         Look::Refused, "", 2},
        {"DirtyFat",
         [](const TempDir& work) {
             std::filesystem::path image = MachineOnImage(work);
             Volume v{image, kPartitionStart * 512, (16 * 2048 - kPartitionStart) * 512};
             MarkLostCluster(v, 3000);
             EXPECT_NE(FsckProblems(v), "");
             return image;
         },
         Look::Either, "", 2},
        {"FullFat",
         [](const TempDir& work) {
             std::filesystem::path image = MachineOnImage(work);
             Volume v{image, kPartitionStart * 512, 0};
             MustShell("truncate -s " + std::to_string(FreeBytes(v)) + " " +
                       Quote(work / "filler"));
             MustShell("mcopy " + v.drive() + " " + Quote(work / "filler") + " ::/FILLER.BIN");
             EXPECT_EQ(FreeBytes(v), 0u);
             std::filesystem::remove(work / "filler");
             return image;
         },
         Look::Works, "", 2, true},
    };
}

void PrintTo(const BadDisk& bad, std::ostream* out) { *out << bad.name; }

// A disk made read-only by its owner: chmod a-w. Root may still open it for
// writing, and a new image renamed over it needs only its folder, so the
// mode is the owner's word and has to be asked for.
BadDisk ReadOnlyImage() {
    return {"ReadOnlyImage",
            [](const TempDir& work) {
                std::filesystem::path image = MachineOnImage(work);
                std::filesystem::permissions(image, std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::group_read |
                                                        std::filesystem::perms::others_read);
                return image;
            },
            Look::Works, "", 2};
}

class BadDiskRefusal : public ::testing::TestWithParam<BadDisk> {};

// What a folder holds, by name, with each file's mode.
std::map<std::string, unsigned> FolderModes(const std::filesystem::path& dir) {
    std::map<std::string, unsigned> modes;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        modes[entry.path().filename().string()] = st.st_mode;
    }
    return modes;
}

void ExpectRefused(const BadDisk& bad) {
    TempDir work;
    std::filesystem::path image = bad.make(work);
    DISKTEST_NEEDS_IMAGES();
    std::filesystem::remove_all(work / "reference");
    std::filesystem::remove_all(work / "m");
    TempDir keep;
    std::filesystem::copy_file(image, keep / "before");
    auto folderBefore = FolderModes(work.path());

    std::vector<Command> changes = {LockStart()};
    if (!bad.onlyWhatNeedsRoom) changes.insert(changes.end(), {AddAccount(), ProtectFile()});
    if (bad.look == Look::Refused) changes.push_back({"status", {"status", "MACHINE"}, "", 0});
    for (const Command& command : changes) {
        SCOPED_TRACE(command.what);
        ToolResult r = Deskward(On(command, image.string()), command.input);
        EXPECT_EQ(r.exitCode, bad.exitCode) << r.out << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(image.string()), std::string::npos) << r.err;
        if (*bad.lineMustName) {
            EXPECT_NE(r.err.find(bad.lineMustName), std::string::npos) << r.err;
        }
        EXPECT_TRUE(SameBytes(keep / "before", image)) << "the refused disk changed";
        EXPECT_EQ(FolderModes(work.path()), folderBefore) << "something was left beside the disk";
    }
    if (bad.look == Look::Works) {
        ToolResult status = Deskward({"status", image.string()});
        EXPECT_EQ(status.exitCode, 0) << status.err;
        EXPECT_NE(status.out.find("Machine " + image.string() + ": LOCKED"), std::string::npos)
            << status.out;
        EXPECT_TRUE(SameBytes(keep / "before", image)) << "status changed the disk";
    }
}

TEST_P(BadDiskRefusal, OneLineAndNothingChanged) { ExpectRefused(GetParam()); }

// As root too (CI, and whoever changes a block device): root may open the
// image for writing, and a rename over it needs only its folder.
TEST(ReadOnlyDisk, ChangesAreRefusedEvenForRoot) { ExpectRefused(ReadOnlyImage()); }

INSTANTIATE_TEST_SUITE_P(Disks, BadDiskRefusal, ::testing::ValuesIn(BadDisks()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace disktest
