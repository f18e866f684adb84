// What a command changed, told from two snapshots of a drive folder, and
// written into a FAT volume made and read back with mtools.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/command_error.h"
#include "host/disk/volume_import.h"
#include "host/disk/write_back.h"
#include "tests/host/image_tools.h"
#include "tests/support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
using disktest::MustSh;
using disktest::Q;
using host::disk::Compare;
using host::disk::TakeSnapshot;

class WriteBack : public ::testing::Test {
  protected:
    void SetUp() override {
        drive_ = temp_.root() / "C";
        fs::create_directories(drive_ / "WINDOWS" / "SYSTEM");
        fs::create_directories(drive_ / "OLD" / "SUB");
        Put("WINDOWS/WIN.INI", "[windows]\r\n");
        Put("WINDOWS/SYSTEM/A.MOD", std::string(5000, 'a'));
        Put("WINDOWS/SYSTEM/B.DLL", std::string(3000, 'b'));
        Put("OLD/SUB/GONE.TXT", "gone");
        Put("KEEP.TXT", "keep");
        volume_ = (temp_.root() / "volume.fat").string();
        disktest::MakeBareFat(volume_, 4, 12);
        MustSh("cd " + Q(drive_.string()) + " && mcopy -s -m -i " + Q(volume_) + " * ::/");
        before_ = TakeSnapshot(drive_.string());
    }
    void Put(const std::string& path, const std::string& bytes) {
        std::ofstream(drive_ / path, std::ios::binary) << bytes;
    }
    void SetAttributes(const std::string& path, const char* value) {
        ASSERT_EQ(
            ::lsetxattr((drive_ / path).c_str(), "user.DOSATTRIB", value, std::strlen(value), 0),
            0);
    }
    void writeBack() {
        const auto after = TakeSnapshot(drive_.string(), nullptr, &before_);
        host::disk::WriteBack(Compare(before_, after), after, drive_.string(), volume_,
                              temp_.root().string(), "test.img");
    }
    std::string listing() const {
        return MustSh("mdir -/ -a -b -i " + Q(volume_) + " ::/ | LC_ALL=C sort");
    }

    testsupport::MachineDir temp_;
    fs::path drive_;
    std::string volume_;
    host::disk::Snapshot before_;
};

TEST_F(WriteBack, OnlyWhatChangedIsFoundAndWritten) {
    // The module swap of a lock: a file renamed aside, another in its place.
    fs::rename(drive_ / "WINDOWS/SYSTEM/A.MOD", drive_ / "WINDOWS/SYSTEM/A.LCK");
    fs::rename(drive_ / "WINDOWS/SYSTEM/B.DLL", drive_ / "WINDOWS/SYSTEM/A.MOD");
    Put("WINDOWS/WIN.INI", "[windows]\r\nload=\r\n");
    Put("WINDOWS/NEW.LCK", "new");
    SetAttributes("KEEP.TXT", "0x21");
    fs::remove_all(drive_ / "OLD");
    fs::create_directories(drive_ / "APPS" / "NEW");

    const auto after = TakeSnapshot(drive_.string(), nullptr, &before_);
    const auto d = Compare(before_, after);
    EXPECT_EQ(d.deletedDirectories, std::vector<std::string>{"OLD"});
    EXPECT_TRUE(d.deletedFiles.empty());
    EXPECT_EQ(d.newDirectories, (std::vector<std::string>{"APPS", "APPS/NEW"}));
    using Move = std::pair<std::string, std::string>;
    EXPECT_EQ(d.moves, (std::vector<Move>{{"WINDOWS/SYSTEM/A.MOD", "WINDOWS/SYSTEM/A.LCK"},
                                          {"WINDOWS/SYSTEM/B.DLL", "WINDOWS/SYSTEM/A.MOD"}}));
    EXPECT_EQ(d.writtenFiles, (std::vector<std::string>{"WINDOWS/NEW.LCK", "WINDOWS/WIN.INI"}));
    // (The test's new files carry no attributes, not DOS's archive bit: that
    // too is an attribute to set.)
    EXPECT_EQ(d.attributeChanges,
              (std::vector<std::string>{"KEEP.TXT", "WINDOWS/NEW.LCK", "WINDOWS/WIN.INI"}));

    host::disk::WriteBack(d, after, drive_.string(), volume_, temp_.root().string(), "test.img");
    EXPECT_EQ(listing(),
              "::/APPS/\n::/APPS/NEW/\n::/KEEP.TXT\n::/WINDOWS/\n::/WINDOWS/NEW.LCK\n"
              "::/WINDOWS/SYSTEM/\n::/WINDOWS/SYSTEM/A.LCK\n::/WINDOWS/SYSTEM/A.MOD\n"
              "::/WINDOWS/WIN.INI\n");
    EXPECT_EQ(MustSh("mtype -i " + Q(volume_) + " ::/WINDOWS/SYSTEM/A.MOD"),
              std::string(3000, 'b'));
    EXPECT_EQ(MustSh("mtype -i " + Q(volume_) + " ::/WINDOWS/SYSTEM/A.LCK"),
              std::string(5000, 'a'));
    EXPECT_NE(MustSh("mattrib -i " + Q(volume_) + " ::/KEEP.TXT").find("A    R"),
              std::string::npos);
    EXPECT_EQ(disktest::Sh("fsck.fat -n " + Q(volume_)).exitCode, 0);
}

// A directory renamed where it stands: its files move with it, the old
// directory goes after them, and a file takes the old directory's name.
TEST_F(WriteBack, ADirectoryRenamedTakesItsFilesAlong) {
    fs::rename(drive_ / "OLD", drive_ / "NEW");
    fs::rename(drive_ / "KEEP.TXT", drive_ / "OLD");
    writeBack();
    EXPECT_EQ(listing(),
              "::/NEW/\n::/NEW/SUB/\n::/NEW/SUB/GONE.TXT\n::/OLD\n::/WINDOWS/\n"
              "::/WINDOWS/SYSTEM/\n::/WINDOWS/SYSTEM/A.MOD\n::/WINDOWS/SYSTEM/B.DLL\n"
              "::/WINDOWS/WIN.INI\n");
    EXPECT_EQ(MustSh("mtype -i " + Q(volume_) + " ::/NEW/SUB/GONE.TXT"), "gone");
    EXPECT_EQ(MustSh("mtype -i " + Q(volume_) + " ::/OLD"), "keep");
    EXPECT_EQ(disktest::Sh("fsck.fat -n " + Q(volume_)).exitCode, 0);
}

// Attributes reach the entries that changed and no other: where every entry
// of a directory takes the same value they go in one call for the
// directory, which must still leave the directory itself, its neighbours and
// what lies deeper alone.
TEST_F(WriteBack, AttributesReachTheChangedEntriesAndNoOther) {
    SetAttributes("WINDOWS/SYSTEM/A.MOD", "0x21");  // the whole of SYSTEM
    SetAttributes("WINDOWS/SYSTEM/B.DLL", "0x21");
    SetAttributes("WINDOWS/WIN.INI", "0x21");  // SYSTEM beside it keeps its own
    SetAttributes("OLD/SUB", "0x12");          // OLD's only entry, GONE.TXT below it
    SetAttributes("KEEP.TXT", "0x21");
    writeBack();
    EXPECT_EQ(MustSh("mattrib -/ -i " + Q(volume_) + " ::/"),
              "             ::/\n"
              "  A    R     ::/KEEP.TXT\n"
              "             ::/OLD\n"
              "      H      ::/OLD/SUB\n"
              "  A          ::/OLD/SUB/GONE.TXT\n"
              "             ::/WINDOWS\n"
              "             ::/WINDOWS/SYSTEM\n"
              "  A    R     ::/WINDOWS/SYSTEM/A.MOD\n"
              "  A    R     ::/WINDOWS/SYSTEM/B.DLL\n"
              "  A    R     ::/WINDOWS/WIN.INI\n");
}

// Where most changed entries of a directory take one value, the rest of the
// directory, changed or not, ends as it should all the same.
TEST_F(WriteBack, AttributesOfAMostlyChangedDirectoryLeaveTheRestAsItWas) {
    fs::create_directories(drive_ / "APPS" / "SUB");
    for (const char* name : {"ONE.EXE", "TWO.EXE", "THREE.EXE", "FOUR.HLP"}) {
        Put(std::string("APPS/") + name, name);
    }
    MustSh("cd " + Q(drive_.string()) + " && mcopy -s -m -i " + Q(volume_) + " APPS ::/");
    before_ = TakeSnapshot(drive_.string());
    for (const char* name : {"ONE.EXE", "TWO.EXE", "THREE.EXE"}) {
        SetAttributes(std::string("APPS/") + name, "0x21");
    }
    SetAttributes("APPS/FOUR.HLP", "0x02");
    writeBack();
    EXPECT_EQ(MustSh("mattrib -/ -i " + Q(volume_) + " ::/APPS"),
              "             ::/APPS\n"
              "      H      ::/APPS/FOUR.HLP\n"
              "  A    R     ::/APPS/ONE.EXE\n"
              "  A    R     ::/APPS/THREE.EXE\n"
              "  A    R     ::/APPS/TWO.EXE\n"
              "             ::/APPS/SUB\n");
}

TEST_F(WriteBack, WhatDoesNotFitFailsWithOneLineNamingTheDisk) {
    Put("BIG.BIN", std::string(5 * 1024 * 1024, 'x'));
    try {
        writeBack();
        ADD_FAILURE() << "a file larger than the volume was written back";
    } catch (const host::CommandError& e) {
        const std::string what = e.what();
        EXPECT_EQ(e.exitCode, host::kExitFailed);
        EXPECT_NE(what.find("'test.img' is full"), std::string::npos) << what;
        EXPECT_NE(what.find("'test.img' is unchanged"), std::string::npos) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
}

}  // namespace
