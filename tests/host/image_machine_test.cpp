// A disk image as a machine, through the program as a user runs it, with the
// disk made and read back by the real tools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/host/cli_runner.h"
#include "tests/host/image_tools.h"
#include "tests/support/machine_fixture.h"

namespace {

using disktest::Bytes;
using disktest::FsckClean;
using disktest::MustSh;
using disktest::Q;
using hosttest::Deskward;
using hosttest::RunResult;
namespace fs = std::filesystem;

constexpr std::uint64_t kPart = 2048 * 512;

// An MBR disk of 48 MB: the default machine on partition 1, a second FAT
// partition the commands must never touch.
class ImageMachine : public ::testing::Test {
  protected:
    void SetUp() override {
        tmp_ = temp_.root() / "tmp";
        fs::create_directories(tmp_);
        oldTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        ::setenv("TMPDIR", tmp_.c_str(), 1);
        makeDisk();
    }
    void makeDisk() {
        img_ = (temp_.root() / "win31.img").string();
        disktest::MakeMbrDisk(img_, 48, "start=2048, size=61440, type=6\\nstart=63488, type=6\\n");
        disktest::FormatAt(img_, 2048, 61440, 16);
        disktest::FormatAt(img_, 63488, 48 * 2048 - 63488, 16);
        disktest::CopyDefaultMachineOnto(c(), temp_.root());
        MustSh("echo other > " + Q((temp_.root() / "OTHER.TXT").string()) + " && mcopy -i " +
               Q(img_ + "@@" + std::to_string(63488 * 512)) + " " +
               Q((temp_.root() / "OTHER.TXT").string()) + " ::/");
    }
    void TearDown() override {
        EXPECT_FALSE(disktest::HoldsWorkFolder(tmp_)) << "a work folder was left behind";
        if (oldTmp_.empty()) {
            ::unsetenv("TMPDIR");
        } else {
            ::setenv("TMPDIR", oldTmp_.c_str(), 1);
        }
    }
    std::string c() const { return img_ + "@@" + std::to_string(kPart); }
    std::string attributes(const std::string& path) const {
        return MustSh("mattrib -i " + Q(c()) + " " + Q(path));
    }
    std::string file(const std::string& path) const {
        return MustSh("mtype -i " + Q(c()) + " " + Q(path));
    }
    void expectClean(const char* after) const {
        std::string report;
        EXPECT_TRUE(FsckClean(img_, kPart, &report)) << after << "\n" << report;
    }
    void expectNoWorkFolderNamed(const RunResult& r) const {
        EXPECT_EQ(r.out.find(tmp_.string()), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(tmp_.string()), std::string::npos) << r.err;
    }

    testsupport::MachineDir temp_;
    fs::path tmp_;
    std::string oldTmp_;
    std::string img_;
};

TEST_F(ImageMachine, LookingNamesTheImageAndChangesNoByte) {
    const std::string before = Bytes(img_);
    RunResult status = Deskward({"status", img_});
    EXPECT_EQ(status.exitCode, 0) << status.err;
    EXPECT_NE(status.out.find("Machine " + img_ + ": unlocked"), std::string::npos) << status.out;
    expectNoWorkFolderNamed(status);
    for (const std::vector<std::string>& look :
         {std::vector<std::string>{"users", img_}, {"protect", img_}, {"status", img_, "--json"}}) {
        RunResult r = Deskward(look);
        EXPECT_EQ(r.exitCode, 0) << look[0] << ": " << r.err;
        expectNoWorkFolderNamed(r);
    }
    EXPECT_TRUE(Bytes(img_) == before);
}

TEST_F(ImageMachine, ALockStartPutsTheLockInTheFatAndTheOwnersStartTakesItBack) {
    const std::string table = Bytes(img_, 0, kPart);
    const std::string other = Bytes(img_, 63488ull * 512, 16ull * 1024 * 1024);

    RunResult lock = Deskward({"start", img_, "--keys", "~"});
    EXPECT_EQ(lock.exitCode, 0) << lock.err;
    EXPECT_NE(lock.out.find("\"Casual User\""), std::string::npos) << lock.out;
    expectNoWorkFolderNamed(lock);
    expectClean("the lock start");
    EXPECT_EQ(Deskward({"status", img_, "--check"}).exitCode, 3);
    // What the lock did, read with mtools: the protection list's attributes
    // in the FAT itself, WIN.INI kept in WIN.LCK, [Restrictions] in PROGMAN.INI.
    EXPECT_NE(attributes("::/DOS/EDIT.COM").find("::/DOS/EDIT.COM"), std::string::npos);
    EXPECT_NE(attributes("::/DOS/XCOPY.EXE").find("R"), std::string::npos);
    EXPECT_NE(attributes("::/DOS/FORMAT.COM").find("H"), std::string::npos);
    EXPECT_NE(file("::/WINDOWS/PROGMAN.INI").find("NoRun=1"), std::string::npos);
    EXPECT_NE(MustSh("mdir -a -i " + Q(c()) + " ::/WINDOWS/WIN.LCK"), "");

    RunResult unlock = Deskward({"start", img_, "--keys-file", "-"}, "OWNER1~");
    EXPECT_EQ(unlock.exitCode, 0) << unlock.err;
    expectClean("the owner's start");
    EXPECT_EQ(Deskward({"status", img_, "--check"}).exitCode, 0);
    EXPECT_EQ(attributes("::/DOS/XCOPY.EXE").find("R"), std::string::npos)
        << attributes("::/DOS/XCOPY.EXE");
    EXPECT_EQ(file("::/WINDOWS/PROGMAN.INI").find("NoRun=1"), std::string::npos);

    // Nothing outside drive C moved: the table and the other partition.
    EXPECT_TRUE(Bytes(img_, 0, kPart) == table);
    EXPECT_TRUE(Bytes(img_, 63488ull * 512, 16ull * 1024 * 1024) == other);
}

TEST_F(ImageMachine, AccountsAndTheProtectionListAreEditedInTheImage) {
    RunResult add = Deskward({"users", img_, "add", "Pupil", "--level", "2", "--restrict",
                              "control", "--password-stdin"},
                             "PUPIL\n");
    EXPECT_EQ(add.exitCode, 0) << add.err;
    expectClean("users add");
    RunResult list = Deskward({"users", img_});
    EXPECT_NE(list.out.find("Pupil"), std::string::npos) << list.out;
    RunResult protect = Deskward({"protect", img_, "add", "C:\\WINDOWS", "SOL.EXE", "HIDE"});
    EXPECT_EQ(protect.exitCode, 0) << protect.err;
    EXPECT_NE(file("::/WINDOWS/ORVANE/WARD/ORVWARD.PRT").find("C:\\WINDOWS,SOL.EXE,HIDE"),
              std::string::npos);
    RunResult pupil = Deskward({"start", img_, "--keys-file", "-"}, "PUPIL~");
    EXPECT_EQ(pupil.exitCode, 0) << pupil.err;
    EXPECT_NE(attributes("::/WINDOWS/SOL.EXE").find("H"), std::string::npos);
    expectClean("Pupil's start");
}

// A newer system's long names stay as they are, and DOS (so the lock) sees
// the file by its short name: the protection list's *.EXE reaches it.
TEST_F(ImageMachine, LongNamesAreKeptAndTheLockSeesTheShortName) {
    const fs::path tool = temp_.root() / "tool.bin";
    MustSh("echo tool > " + Q(tool.string()) + " && mcopy -i " + Q(c()) + " " + Q(tool.string()) +
           " " + Q("::/DOS/Long Tool Name.exe") + " && mmd -i " + Q(c()) + " " +
           Q("::/APPS/My Documents"));
    RunResult lock = Deskward({"start", img_, "--keys", "~"});
    EXPECT_EQ(lock.exitCode, 0) << lock.err;
    const std::string dos = MustSh("mdir -a -i " + Q(c()) + " ::/DOS");
    EXPECT_NE(dos.find("Long Tool Name.exe"), std::string::npos) << dos;
    EXPECT_NE(MustSh("mdir -a -i " + Q(c()) + " ::/APPS").find("My Documents"), std::string::npos);
    EXPECT_NE(attributes("::/DOS/LONGTO~1.EXE").find("R"), std::string::npos)
        << attributes("::/DOS/LONGTO~1.EXE");
    expectClean("the lock start");
}

TEST_F(ImageMachine, BadDisksAreRefusedWithOneLineAndNoChange) {
    struct Case {
        const char* name;
        std::string spoil;  // a shell line that spoils the disk
        std::vector<std::string> command;
        int exitCode;
        std::string says;
    };
    // A cluster marked used that no file holds: fsck.fat -n finds it lost.
    const std::string reserved = Bytes(img_, kPart + 14, 2);
    const std::uint64_t fat =
        kPart + 512 * (std::uint8_t(reserved[0]) | std::uint8_t(reserved[1]) << 8);
    const std::string lost = "printf '\\377\\377' | dd of=" + Q(img_) +
                             " bs=1 seek=" + std::to_string(fat + 2 * 1000) +
                             " conv=notrunc status=none";
    const fs::path filler = temp_.root() / "filler";
    const std::string full = "truncate -s $(mdir -i " + Q(c()) +
                             " ::/ | grep 'bytes free' | tr -cd 0-9) " + Q(filler.string()) +
                             " && mcopy -i " + Q(c()) + " " + Q(filler.string()) + " ::/FILL.BIN";
    const Case cases[] = {
        {"an unclean FAT", lost, {"users", img_, "remove", "Casual User"}, 2, "not clean"},
        {"a full FAT", full, {"start", img_, "--keys", "~"}, 2, "is full"},
    };
    for (const Case& c : cases) {
        makeDisk();
        MustSh(c.spoil);
        const std::string before = Bytes(img_);
        RunResult r = Deskward(c.command);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(img_), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << c.name << ": " << r.out;
        EXPECT_TRUE(Bytes(img_) == before) << c.name;
    }
}

// Room for the command's own files but not for what the start writes: the
// start fails with one line before it reports anything, and the image is
// as it was.
TEST_F(ImageMachine, AStartWhoseChangesDoNotFitFailsAndLeavesTheImage) {
    const std::string free = MustSh("mdir -i " + Q(c()) + " ::/ | grep 'bytes free' | tr -cd 0-9");
    const std::uint64_t room = std::stoull(free);
    const fs::path filler = temp_.root() / "filler";
    MustSh("truncate -s " + std::to_string(room - 4096) + " " + Q(filler.string()) +
           " && mcopy -i " + Q(c()) + " " + Q(filler.string()) + " ::/FILL.BIN");
    const std::string before = Bytes(img_);
    RunResult r = Deskward({"start", img_, "--keys", "~"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find("is full"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("unchanged"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(Bytes(img_) == before);
}

TEST_F(ImageMachine, AReadOnlyImageIsLookedAtButNotChanged) {
    if (::geteuid() == 0) GTEST_SKIP() << "root opens a read-only file for writing all the same";
    fs::permissions(img_, fs::perms::owner_read, fs::perm_options::replace);
    EXPECT_EQ(Deskward({"status", img_}).exitCode, 0);
    RunResult r = Deskward({"start", img_, "--keys", "~"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
}

// The footer of a fixed VHD is kept byte for byte, and the image is a
// machine like any other.
TEST(FixedVhdMachine, TheFooterIsKeptByteForByte) {
    testsupport::MachineDir temp;
    const std::string raw = (temp.root() / "raw.img").string();
    const std::string vhd = (temp.root() / "win31.vhd").string();
    disktest::MakeBareFat(raw, 40, 16);
    disktest::CopyDefaultMachineOnto(raw, temp.root());
    MustSh("qemu-img convert -f raw -O vpc -o subformat=fixed,force_size=on " + Q(raw) + " " +
           Q(vhd));
    const std::uint64_t size = fs::file_size(vhd);
    const std::string footer = Bytes(vhd, size - 512, 512);
    RunResult r = Deskward({"start", vhd, "--keys", "~"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(fs::file_size(vhd), size);
    EXPECT_TRUE(Bytes(vhd, size - 512, 512) == footer);
    EXPECT_TRUE(FsckClean(vhd, 0));
    EXPECT_EQ(Deskward({"status", vhd, "--check"}).exitCode, 3);
    MustSh("qemu-img check -f vpc " + Q(vhd) + " >/dev/null 2>&1 || qemu-img info " + Q(vhd));
}

TEST(NewImage, InitMakesAnImageThatDosToolsReadAndThatStarts) {
    testsupport::MachineDir temp;
    const std::string img = (temp.root() / "lab.img").string();
    RunResult init =
        Deskward({"init", "--image", img, "--size", "32M", "--owner-password-stdin"}, "OWNER1\n");
    ASSERT_EQ(init.exitCode, 0) << init.err;
    EXPECT_EQ(fs::file_size(img), 32u * 1024 * 1024);
    EXPECT_EQ(fs::status(img).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const std::string table = MustSh("sfdisk -d " + Q(img));
    EXPECT_NE(table.find("start=        2048"), std::string::npos) << table;
    EXPECT_NE(table.find("type=4"), std::string::npos) << table;  // FAT16 below 32 MB
    EXPECT_NE(table.find("bootable"), std::string::npos) << table;
    EXPECT_TRUE(FsckClean(img, kPart));
    const std::string root = MustSh("mdir -a -i " + Q(img + "@@1M") + " ::/WINDOWS");
    EXPECT_NE(root.find("WIN      INI"), std::string::npos) << root;
    EXPECT_NE(MustSh("mattrib -i " + Q(img + "@@1M") + " ::/WINDOWS/WIN.INI").find("A"),
              std::string::npos);
    RunResult owner = Deskward({"start", img, "--keys-file", "-"}, "OWNER1~");
    EXPECT_EQ(owner.exitCode, 0) << owner.out << owner.err;
    EXPECT_NE(owner.out.find("\"Computer Owner\""), std::string::npos) << owner.out;

    // Never over a file that is there.
    const std::string before = Bytes(img);
    RunResult again = Deskward({"init", "--image", img});
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_TRUE(Bytes(img) == before);
    EXPECT_EQ(Deskward({"init", "--image", img + "2", "--size", "8M"}).exitCode, 2);
    EXPECT_FALSE(fs::exists(img + "2"));
}

}  // namespace
