// A disk the kernel itself uses (mounted, or behind a loop device) shows in
// no process's descriptors: it is refused all the same, naming the use.
// Needs root and loop devices; skipped with the reason where there are none.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/host/cli_runner.h"
#include "tests/host/image_tools.h"

namespace {

namespace fs = std::filesystem;
using disktest::Q;
using hosttest::Deskward;
using hosttest::RunResult;

// A loop device over `file`, detached at the end ("" when none could be made).
struct Loop {
    std::string device;
    explicit Loop(const std::string& file) {
        disktest::Shell made = disktest::Sh("losetup -f --show " + Q(file));
        if (made.exitCode == 0) device = made.out.substr(0, made.out.find('\n'));
    }
    ~Loop() {
        if (!device.empty()) disktest::Sh("losetup -d " + Q(device));
    }
};

void ExpectRefused(const std::vector<std::string>& args, const std::string& use) {
    RunResult r = Deskward(args);
    EXPECT_EQ(r.exitCode, 2) << args[0] << " " << args[1] << ": " << r.out << r.err;
    EXPECT_NE(r.err.find(use), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("unmount or detach it first"), std::string::npos) << r.err;
}

TEST(KernelUse, ADiskBehindALoopDeviceOrMountedIsRefusedNamingIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root";
    const disktest::LoopDevicesHeld held;
    testsupport::MachineDir temp;
    const std::string img = (temp.root() / "lab.img").string();
    RunResult init =
        Deskward({"init", "--image", img, "--size", "16M", "--owner-password-stdin"}, "OWNER1\n");
    ASSERT_EQ(init.exitCode, 0) << init.err;
    const std::string before = disktest::Bytes(img);
    {
        // The image file attached to a loop device: a change would go into a
        // new file that the loop device never reads.
        Loop loop(img);
        if (loop.device.empty()) GTEST_SKIP() << "no loop device here";
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"status", img}, {"start", img, "--keys", "~"}}) {
            ExpectRefused(args, "is attached to " + loop.device);
        }
        // A loop device over that loop device: the device is in use too.
        Loop over(loop.device);
        ASSERT_FALSE(over.device.empty());
        ExpectRefused({"status", loop.device}, "is attached to " + over.device);
    }
    EXPECT_TRUE(disktest::Bytes(img) == before);
    EXPECT_EQ(Deskward({"status", img, "--check"}).out, "unlocked\n");

    // A device with a file system mounted from it (any file system: the
    // refusal comes before anything is read).
    const std::string other = (temp.root() / "other.img").string();
    const fs::path mountPoint = temp.root() / "mnt";
    fs::create_directories(mountPoint);
    ASSERT_EQ(
        disktest::Sh("truncate -s 8M " + Q(other) + " && mkfs.ext4 -q -F " + Q(other)).exitCode, 0);
    Loop mounted(other);
    ASSERT_FALSE(mounted.device.empty());
    if (disktest::Sh("mount " + Q(mounted.device) + " " + Q(mountPoint.string())).exitCode != 0) {
        GTEST_SKIP() << "this machine allows no mount of a loop device";
    }
    ExpectRefused({"status", mounted.device}, "is mounted at " + mountPoint.string());
    ::umount2(mountPoint.c_str(), MNT_DETACH);
}

}  // namespace
