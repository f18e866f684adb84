// A disk image as a machine, through the program as a user runs it, with the
// disk made and read back by the real tools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/host/background_process.h"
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
    // Drive C picked by its number: partition 2 holds a file, not Windows.
    RunResult other = Deskward({"status", img_, "--partition", "2"});
    EXPECT_EQ(other.exitCode, 2);
    EXPECT_NE(other.err.find("'" + img_ + "' is not a machine"), std::string::npos) << other.err;
    expectNoWorkFolderNamed(other);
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

// What a disk holds, read back with mtools alone: each file's bytes and each
// entry's attributes, by path below the root.
hosttest::Snapshot ReadBack(const std::string& mtoolsImage, const fs::path& scratch) {
    const fs::path out = scratch / "read-back";
    MustSh("rm -rf " + Q(out.string()) + " && mkdir " + Q(out.string()) + " && mcopy -s -m -n -i " +
           Q(mtoolsImage) + " ::/ " + Q(out.string() + "/"));
    hosttest::Snapshot files;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        hosttest::Entry e;
        e.directory = entry.is_directory();
        if (!e.directory) e.bytes = hosttest::ReadHostFile(entry.path());
        files[fs::relative(entry.path(), out).string()] = e;
    }
    std::istringstream lines(MustSh("mattrib -/ -i " + Q(mtoolsImage) + " ::/"));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t at = line.find("::/");
        if (at == std::string::npos || line.size() == at + 3) continue;
        unsigned bits = 0;
        for (char c : line.substr(0, at)) {
            bits |= c == 'R' ? 1 : c == 'H' ? 2 : c == 'S' ? 4 : c == 'A' ? 0x20 : 0;
        }
        files[line.substr(at + 3)].attributes = bits;
    }
    return files;
}

// The directory machine's drive C the same way (directories carry no
// attributes of their own there unless DOS set some).
hosttest::Snapshot DriveC(const fs::path& machine) {
    hosttest::Snapshot files = hosttest::TakeSnapshot(machine / "C");
    for (auto& [path, entry] : files) entry.attributes &= 0x27;
    return files;
}

// The same start on an image and on a machine directory leaves the same
// files, bytes and attributes, module swap included (the login log holds
// the time of the start, so only its lines are compared without it).
TEST_F(ImageMachine, AStartLeavesInTheImageWhatItLeavesInAMachineDirectory) {
    const fs::path machine = temp_.root() / "made";  // the machine the image was filled from
    auto expectSame = [&](const char* after) {
        hosttest::Snapshot image = ReadBack(c(), temp_.root());
        hosttest::Snapshot folder = DriveC(machine);
        const std::string log = "WINDOWS/ORVANE/WARD/ORVWARD.LOG";
        for (auto* files : {&image, &folder}) {
            if (files->count(log)) (*files)[log].bytes = std::to_string((*files)[log].bytes.size());
        }
        for (const auto& [path, entry] : folder) {
            auto there = image.find(path);
            if (there == image.end()) {
                ADD_FAILURE() << after << ": " << path << " is not in the image";
                continue;
            }
            EXPECT_TRUE(there->second.bytes == entry.bytes) << after << ": " << path;
            EXPECT_EQ(there->second.attributes, entry.attributes) << after << ": " << path;
        }
        for (const auto& [path, entry] : image) {
            EXPECT_TRUE(folder.count(path)) << after << ": " << path << " is only in the image";
        }
    };
    for (const std::string& target : {img_, machine.string()}) {
        RunResult lock = Deskward({"start", target, "--keys", "~"});
        EXPECT_EQ(lock.exitCode, 0) << target << ": " << lock.err;
    }
    expectSame("the lock start");
    for (const std::string& target : {img_, machine.string()}) {
        RunResult owner = Deskward({"start", target, "--keys-file", "-"}, "OWNER1~");
        EXPECT_EQ(owner.exitCode, 0) << target << ": " << owner.err;
    }
    expectSame("the owner's start");
    expectClean("both starts");
}

// Killed at any moment (SIGKILL, as a crash), a lock start leaves the image
// as it was or wholly locked, its FAT clean, no new image half made beside it
// and no work folder.
TEST_F(ImageMachine, AStartKilledAtAnyMomentLeavesTheImageOldOrNew) {
    const std::string old = Bytes(img_);
    const std::string original = (temp_.root() / "original.img").string();
    MustSh("cp " + Q(img_) + " " + Q(original));
    int olds = 0;
    int news = 0;
    for (int delay = 0; delay <= 600; delay += 60) {
        MustSh("cp " + Q(original) + " " + Q(img_));
        {
            hosttest::BackgroundProcess start({DESKWARD_BINARY, "start", img_, "--keys", "~"},
                                              {"TMPDIR=" + tmp_.string()});
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            start.kill();
        }
        const bool same = Bytes(img_) == old;
        (same ? olds : news)++;
        if (!same) {
            EXPECT_EQ(Deskward({"status", img_, "--check"}).exitCode, 3) << delay << " ms";
        }
        std::string report;
        EXPECT_TRUE(FsckClean(img_, kPart, &report)) << delay << " ms\n" << report;
        for (const auto& entry : fs::directory_iterator(temp_.root())) {
            EXPECT_EQ(entry.path().filename().string().find(".deskward-"), std::string::npos)
                << delay << " ms: " << entry.path();
        }
        for (int wait = 0; wait < 50 && disktest::HoldsWorkFolder(tmp_); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_FALSE(disktest::HoldsWorkFolder(tmp_)) << delay << " ms";
    }
    // Both ends were met: kills before the rename and after it.
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0);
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

// A FAT with a little room left: the start meets a full disk inside the
// start, as it would on the real machine, instead of filling the roomy work
// folder and failing only at the write-back.  What did not fit (the user
// file) is not made; what went through is in the image, the FAT clean.
TEST_F(ImageMachine, AStartOnANearlyFullFatMeetsTheFullDiskInsideTheStart) {
    const std::string free = MustSh("mdir -i " + Q(c()) + " ::/ | grep 'bytes free' | tr -cd 0-9");
    const std::uint64_t room = std::stoull(free);
    const fs::path filler = temp_.root() / "filler";
    MustSh("truncate -s " + std::to_string(room - 4096) + " " + Q(filler.string()) +
           " && mcopy -i " + Q(c()) + " " + Q(filler.string()) + " ::/FILL.BIN");
    RunResult r = Deskward({"start", img_, "--keys", "~", "--json"});
    EXPECT_NE(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.exitCode, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("\"exitCode\""), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("is full"), std::string::npos) << r.err;
    expectClean("a start on a nearly full FAT");
    EXPECT_NE(disktest::Sh("mdir -a -i " + Q(c()) + " ::/WINDOWS/ORVANE/WARD/ORVWARD.CFG").exitCode,
              0)
        << "a user file larger than the room left was written";
}

// Read-only for root too: the image's owner took its write permission away.
TEST_F(ImageMachine, AReadOnlyImageIsLookedAtButNotChanged) {
    fs::permissions(img_, fs::perms::owner_read | fs::perms::group_read, fs::perm_options::replace);
    const std::string before = Bytes(img_);
    EXPECT_EQ(Deskward({"status", img_}).exitCode, 0);
    for (const std::vector<std::string>& change :
         {std::vector<std::string>{"start", img_, "--keys", "~"},
          {"users", img_, "remove", "Casual User", "--force"},
          {"protect", img_, "remove", "1"}}) {
        RunResult r = Deskward(change);
        EXPECT_EQ(r.exitCode, 2) << change[0] << ": " << r.out << r.err;
        EXPECT_NE(r.err.find("'" + img_ + "' is read-only"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_TRUE(Bytes(img_) == before);
    EXPECT_EQ(fs::status(img_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read);
}

// An emulator's disk is often reached through a symbolic link: the lock goes
// into the file the link leads to, and the link stays a link. A file of two
// names (hard links) is refused: a new image could take the place of one only.
TEST_F(ImageMachine, AnImageThroughALinkIsLockedWhereItLives) {
    const std::string link = (temp_.root() / "emulator.img").string();
    fs::create_symlink(img_, link);
    RunResult lock = Deskward({"start", link, "--keys", "~"});
    EXPECT_EQ(lock.exitCode, 0) << lock.out << lock.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Deskward({"status", img_, "--check"}).out, "locked\n");
    EXPECT_NE(attributes("::/DOS/XCOPY.EXE").find("R"), std::string::npos);
    expectClean("a start through a link");

    const std::string second = (temp_.root() / "second-name.img").string();
    fs::create_hard_link(img_, second);
    const std::string before = Bytes(img_);
    RunResult refused = Deskward({"users", second, "remove", "Casual User", "--force"});
    EXPECT_EQ(refused.exitCode, 2) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("has 2 names (hard links)"), std::string::npos) << refused.err;
    EXPECT_TRUE(Bytes(img_) == before);
    EXPECT_EQ(fs::hard_link_count(img_), 2u);
    EXPECT_EQ(Deskward({"status", second, "--check"}).out, "locked\n");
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

namespace {

// A real block device where the machine lets the tests attach a loop device.
TEST(LoopDevice, ABlockDeviceIsLockedAndUnlockedThroughItsJournal) {
    const disktest::LoopDevicesHeld held;
    testsupport::MachineDir temp;
    const std::string img = (temp.root() / "cf-card.img").string();
    disktest::MakeMbrDisk(img, 40, "start=2048, type=6\\n");
    disktest::FormatAt(img, 2048, 40 * 2048 - 2048, 16);
    disktest::CopyDefaultMachineOnto(img + "@@1M", temp.root());
    disktest::Shell attach = disktest::Sh("losetup -f --show " + Q(img));
    if (attach.exitCode != 0) GTEST_SKIP() << "no loop device here: " << attach.out;
    const std::string loop = attach.out.substr(0, attach.out.find('\n'));
    struct Detach {
        std::string loop;
        ~Detach() { disktest::Sh("losetup -d " + Q(loop)); }
    } detach{loop};
    const std::string home = (temp.root() / "home").string();
    fs::create_directories(home);
    const std::string env = "HOME=" + Q(home) + " ";
    auto run = [&](const std::string& args, const std::string& input = "") {
        return disktest::Sh("printf %s " + Q(input) + " | " + env + Q(DESKWARD_BINARY) + " " +
                            args);
    };
    disktest::Shell lock = run("start " + Q(loop) + " --keys '~'");
    EXPECT_EQ(lock.exitCode, 0) << lock.out;
    EXPECT_EQ(run("status " + Q(loop) + " --check").out, "locked\n");
    MustSh("blockdev --flushbufs " + Q(loop));
    EXPECT_TRUE(FsckClean(img, kPart));
    EXPECT_NE(MustSh("mattrib -i " + Q(img + "@@1M") + " ::/DOS/XCOPY.EXE").find("R"),
              std::string::npos);
    EXPECT_TRUE(fs::is_empty(fs::path(home) / ".local" / "state" / "deskward" / "journals"));
    disktest::Shell owner = run("start " + Q(loop) + " --keys-file -", "OWNER1~");
    EXPECT_EQ(owner.exitCode, 0) << owner.out;
    EXPECT_EQ(run("status " + Q(loop) + " --check").out, "unlocked\n");
    MustSh("blockdev --flushbufs " + Q(loop));
    EXPECT_TRUE(FsckClean(img, kPart));

    // Write-protected, the device opens for writing all the same: it is
    // refused before anything is written, the journal included.
    disktest::Shell readOnly = disktest::Sh("losetup -r -f --show " + Q(img));
    ASSERT_EQ(readOnly.exitCode, 0) << readOnly.out;
    const Detach detachReadOnly{readOnly.out.substr(0, readOnly.out.find('\n'))};
    const std::string before = Bytes(img);
    disktest::Shell refused = run("start " + Q(detachReadOnly.loop) + " --keys '~'");
    EXPECT_EQ(refused.exitCode, 2) << refused.out;
    EXPECT_NE(refused.out.find("is read-only"), std::string::npos) << refused.out;
    EXPECT_EQ(run("status " + Q(detachReadOnly.loop) + " --check").out, "unlocked\n");
    EXPECT_TRUE(Bytes(img) == before);
    EXPECT_TRUE(fs::is_empty(fs::path(home) / ".local" / "state" / "deskward" / "journals"));
}

}  // namespace
