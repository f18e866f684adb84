// A restricted login on a real full disk: a small ext4 file system on a loop
// device, filled to the last block or the last inode by a user's own files.
// The lock keeps room of its own, so it is still made whole; and where even
// that room is gone, the restricted account gets no desktop while the owner
// can still log in.  Needs root and a loop device; skipped with the reason
// where the machine has neither.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/host/cli_runner.h"
#include "tests/support/machine_fixture.h"

using hosttest::Deskward;
using hosttest::RunResult;

namespace {

namespace fs = std::filesystem;

// A fresh ext4 file system of `megabytes` with `inodes` inodes, mounted on a
// loop device for the life of the object.
class LoopDisk {
  public:
    LoopDisk(int megabytes, int inodes) {
        image_ = temp_.root() / "disk.img";
        mountPoint_ = temp_.root() / "mnt";
        fs::create_directories(mountPoint_);
        if (geteuid() != 0) {
            problem_ = "a loop mount needs root";
            return;
        }
        std::string make = "truncate -s " + std::to_string(megabytes) + "M " +
                           hosttest::Quote(image_.string()) + " && mkfs.ext4 -q -F -m 0 -N " +
                           std::to_string(inodes) + " " + hosttest::Quote(image_.string()) +
                           " >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) {
            problem_ = "mkfs.ext4 is not available";
            return;
        }
        std::string mount = "mount -o loop " + hosttest::Quote(image_.string()) + " " +
                            hosttest::Quote(mountPoint_.string()) + " >/dev/null 2>&1";
        if (std::system(mount.c_str()) != 0) {
            problem_ = "this machine allows no loop mount";
            return;
        }
        mounted_ = true;
    }
    ~LoopDisk() {
        if (mounted_) umount2(mountPoint_.c_str(), MNT_DETACH);
    }
    const std::string& problem() const { return problem_; }
    fs::path at(const std::string& relative) const { return mountPoint_ / relative; }

  private:
    testsupport::MachineDir temp_;
    fs::path image_;
    fs::path mountPoint_;
    std::string problem_;
    bool mounted_ = false;
};

// Fills the disk with a user's files in a folder of drive C: first every
// inode that is left, then the blocks.  What one more file or byte would need
// is refused afterwards.
void FillDisk(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    ASSERT_FALSE(error) << error.message();
    for (int i = 0;; ++i) {
        std::ofstream small(folder / ("F" + std::to_string(i)));
        if (!small) break;
    }
    // The files that do exist take the blocks: one large, then byte by byte.
    {
        std::ofstream big(folder / "F0", std::ios::binary);
        std::string block(4096, 'f');
        while (big.write(block.data(), block.size())) {
        }
    }
    {
        std::ofstream tail(folder / "F1", std::ios::binary);
        for (int i = 0; i < 65536 && tail.put('t'); ++i) tail.flush();
    }
    std::ofstream probe(folder / "PROBE");
    EXPECT_FALSE(probe && probe.put('x') && probe.flush()) << "the disk is not full";
}

std::string Check(const std::string& machine) {
    RunResult status = Deskward({"status", machine, "--check"});
    return std::to_string(status.exitCode) + " " + status.out;
}

TEST(FullDisk, ARestrictedLoginIsLockedWholeOrGetsNoDesktop) {
    LoopDisk disk(4, 512);
    if (!disk.problem().empty()) GTEST_SKIP() << disk.problem();
    const std::string machine = disk.at("machine").string();
    ASSERT_EQ(Deskward({"init", machine, "--owner-password-stdin"}, "OWNER1\n").exitCode, 0);
    // The owner's first start makes the user file and the lock's room.
    ASSERT_EQ(Deskward({"start", machine, "--keys", "OWNER1~"}).exitCode, 0);
    FillDisk(disk.at("machine/C/FULL"));

    // The casual user on the full disk: the lock spends its own room and
    // stands whole, every piece in force.
    RunResult casual = Deskward({"start", machine, "--keys", "~", "--json"});
    EXPECT_EQ(casual.exitCode, 0) << casual.out << casual.err;
    EXPECT_EQ(Check(machine), "3 locked\n");

    // The owner takes it back, on the same full disk.
    ASSERT_EQ(Deskward({"start", machine, "--keys", "OWNER1~"}).exitCode, 0);
    EXPECT_EQ(Check(machine), "0 unlocked\n");

    // Someone took the lock's room as well (it is made again only where
    // there is room): the restricted account gets no desktop, only the
    // password dialog again, where its keys run out.
    for (const fs::path& entry : fs::directory_iterator(disk.at("machine/C/WINDOWS/ORVANE/WARD"))) {
        if (entry.filename().string().rfind("ORVWARD.RS", 0) == 0) fs::remove(entry);
    }
    FillDisk(disk.at("machine/C/MORE"));
    RunResult refused = Deskward({"start", machine, "--keys", "~"});
    EXPECT_EQ(refused.exitCode, 5) << refused.out << refused.err;
    // No desktop was handed over, so Program Manager is left nothing to start.
    EXPECT_EQ(refused.out.find("Left to Program Manager"), std::string::npos) << refused.out;
    // A second try of the casual user's password at that dialog opens nothing.
    EXPECT_EQ(Deskward({"start", machine, "--keys", "~~"}).exitCode, 5);

    // The owner can always still log in, there or at the next start.
    RunResult owner = Deskward({"start", machine, "--keys", "~OWNER1~"});
    EXPECT_EQ(owner.exitCode, 0) << owner.out << owner.err;
    EXPECT_EQ(Check(machine), "0 unlocked\n");
}

}  // namespace

namespace {

// A command on a disk image whose temporary folder fills up while it brings
// the disk in: it fails saying that the temporary folder is full (not that
// the disk could not be read), and the image and the folder are as before.
TEST(FullDisk, AFullTemporaryFolderIsNamedAndTheImageKept) {
    LoopDisk disk(4, 256);
    if (!disk.problem().empty()) GTEST_SKIP() << disk.problem();
    testsupport::MachineDir temp;
    const std::string img = (temp.root() / "lab.img").string();
    RunResult init =
        Deskward({"init", "--image", img, "--size", "16M", "--owner-password-stdin"}, "OWNER1\n");
    ASSERT_EQ(init.exitCode, 0) << init.err;
    const std::string before = hosttest::ReadHostFile(img);

    // All but 200 KB of the small file system taken by a file of the user's.
    const fs::path tmp = disk.at("tmp");
    fs::create_directories(tmp);
    struct statvfs room {};
    ASSERT_EQ(::statvfs(tmp.c_str(), &room), 0);
    const std::uint64_t left = std::uint64_t(room.f_bavail) * room.f_frsize;
    ASSERT_GT(left, 200u * 1024);
    {
        std::ofstream filler(disk.at("filler"), std::ios::binary);
        filler << std::string(left - 200 * 1024, 'x');
        ASSERT_TRUE(filler.good());
    }
    const std::string run = "TMPDIR=" + hosttest::Quote(tmp.string()) + " " +
                            hosttest::Quote(DESKWARD_BINARY) + " start " + hosttest::Quote(img) +
                            " --keys '~' > /dev/null 2> " +
                            hosttest::Quote((temp.root() / "err").string());
    const int status = std::system(run.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string err = hosttest::ReadHostFile(temp.root() / "err");
    EXPECT_NE(err.find("the work folder's file system is full"), std::string::npos) << err;
    EXPECT_NE(err.find("set TMPDIR to a folder with room"), std::string::npos) << err;
    EXPECT_TRUE(hosttest::ReadHostFile(img) == before);
    bool empty = false;
    for (int i = 0; i < 100 && !(empty = fs::is_empty(tmp)); ++i) ::usleep(50 * 1000);
    EXPECT_TRUE(empty) << "a work folder was left in the full temporary folder";
}

}  // namespace
