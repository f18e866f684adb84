// A command killed at any moment leaves its disk as it was before or as the
// command leaves it, with a clean FAT: every kind of start and every admin
// command, killed with SIGKILL (with every tool it runs) after a random delay
// up to a little past the time it takes. The delays are seeded; the seed is
// printed, and DESKWARD_DISK_SEED replays a run (DESKWARD_DISK_KILL_ROUNDS
// sets how many kills each command gets).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>

#include "tests/disk/loop_device.h"
#include "tests/disk/machine_disk.h"

namespace disktest {
namespace {

unsigned Seed() {
    static const unsigned seed = [] {
        const char* given = std::getenv("DESKWARD_DISK_SEED");
        unsigned s = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                           : std::random_device{}();
        std::cout << "kill delays seeded with DESKWARD_DISK_SEED=" << s << "\n";
        return s;
    }();
    return seed;
}

int Rounds() {
    const char* given = std::getenv("DESKWARD_DISK_KILL_ROUNDS");
    return given ? std::max(1, std::atoi(given)) : 6;
}

struct KillCase {
    const char* name;
    std::vector<Command> before;  // what the machine went through, run on a directory
    Command command;              // the command that is killed
};

std::vector<KillCase> KillCases() {
    return {
        {"LockStart", {}, LockStart()},
        {"LockStartAgain", {LockStart()}, LockStart()},
        {"OwnerStart", {LockStart()}, OwnerStart()},
        {"OwnerExit", {LockStart()}, OwnerExit()},
        {"KeysRunOut", {LockStart()}, KeysRunOut()},
        {"UsersAdd", {LockStart()}, AddAccount()},
        {"UsersChange", {LockStart()}, ChangeAccount()},
        {"UsersRemove", {LockStart(), AddAccount()}, RemoveAccount()},
        {"ProtectAdd", {LockStart()}, ProtectFile()},
        {"ProtectRemove", {LockStart()}, UnprotectLine()},
    };
}

// Kills a command in rounds on an image file, or on a loop device over it.
void KillRounds(const KillCase& c, bool onLoopDevice) {
    TempDir work;
    Volume old = ImageWithHistory(work, c.before, "old.img");

    // The command run to its end gives the new disk.
    std::filesystem::copy_file(old.image, work / "new.img");
    std::optional<LoopDevice> freshLoop;
    if (onLoopDevice) {
        freshLoop.emplace(work / "new.img");
        if (!freshLoop->attached()) GTEST_SKIP() << freshLoop->whyNot();
    }
    Volume fresh{onLoopDevice ? std::filesystem::path(freshLoop->device()) : work / "new.img",
                 old.offset, old.bytes};
    auto started = std::chrono::steady_clock::now();
    ToolResult whole = Deskward(On(c.command, fresh.image.string()), c.command.input);
    long took = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - started)
                    .count();
    if (onLoopDevice && whole.exitCode == 2 && RefusedAsUnsupported(whole.err))
        GTEST_SKIP() << "this deskward changes no block device yet: " << whole.err;
    ASSERT_EQ(whole.exitCode, c.command.exitCode) << whole.err;
    ASSERT_FALSE(SameBytes(old.image, fresh.image)) << c.command.what << " changed nothing";
    ASSERT_EQ(FsckProblems(fresh), "");
    // On a device the disk is judged after a command that settles it: the
    // owner's level set to what it is. On a machine never started that command
    // makes the user file, so the old and the new disk are taken as that
    // command leaves them too.
    const std::vector<std::string> settleArgs = {"change", "0", "--level", "0"};
    auto settle = [&](const std::string& device) {
        std::vector<std::string> args = {"users", device};
        args.insert(args.end(), settleArgs.begin(), settleArgs.end());
        ToolResult r = Deskward(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
    };
    if (onLoopDevice) settle(fresh.image.string());
    Tree newTree = ReadVolumeTree(fresh);
    Tree oldTree;
    if (onLoopDevice) {
        std::filesystem::copy_file(old.image, work / "old-settled.img");
        LoopDevice loop(work / "old-settled.img");
        ASSERT_TRUE(loop.attached()) << loop.whyNot();
        settle(loop.device());
        oldTree = ReadVolumeTree(Volume{loop.device(), old.offset, old.bytes});
    }

    std::mt19937 delays(Seed() ^ std::hash<std::string>{}(c.name) ^ onLoopDevice);
    std::uniform_int_distribution<long> delay(0, took + took / 5);
    int sawOld = 0, sawNew = 0;
    for (int round = 0; round < Rounds(); ++round) {
        long after = delay(delays);
        SCOPED_TRACE("killed after " + std::to_string(after) + " us of " + std::to_string(took) +
                     " (seed " + std::to_string(Seed()) + ", round " + std::to_string(round) + ")");
        std::filesystem::remove(work / "disk.img");
        std::filesystem::copy_file(old.image, work / "disk.img");
        std::optional<LoopDevice> loop;
        if (onLoopDevice) {
            loop.emplace(work / "disk.img");
            ASSERT_TRUE(loop->attached()) << loop->whyNot();
        }
        Volume disk{onLoopDevice ? std::filesystem::path(loop->device()) : work / "disk.img",
                    old.offset, old.bytes};
        int code = DeskwardKilledAfter(On(c.command, disk.image.string()), c.command.input, after);
        if (code != -1) {
            EXPECT_EQ(code, c.command.exitCode);
        }
        auto judge = [&] {
            bool wasOld = false;
            EXPECT_EQ(
                OldOrNew(disk, old.image, newTree, &wasOld, onLoopDevice ? &oldTree : nullptr), "");
            std::cout << c.name << (onLoopDevice ? " on a loop device" : "") << " round " << round
                      << ": " << after << " us of " << took << ", "
                      << (code == -1 ? "killed" : "ended " + std::to_string(code)) << ", "
                      << (wasOld ? "old" : "not old") << "\n";
            ++(wasOld ? sawOld : sawNew);
        };
        // An image is old or new the moment the command dies; a device may need
        // the next command that changes it to replay or drop what the killed
        // one had begun (one that only looks leaves the device as it is).
        if (onLoopDevice) {
            settle(disk.image.string());
        } else {
            judge();
        }
        // Nothing is left holding the disk: the next command gets it.
        ToolResult next = Deskward({"status", disk.image.string()});
        EXPECT_EQ(next.exitCode, 0) << next.err;
        // Nor is anything left in the temporary folder: the work folder went too.
        EXPECT_TRUE(WorkFoldersGone()) << DeskwardTemporaryFolder();
        if (onLoopDevice) judge();
    }
    std::cout << c.name << ": " << sawOld << " kills left the old disk, " << sawNew
              << " the new one\n";
}

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

class KilledCommand : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledCommand, LeavesTheImageOldOrNewWithACleanFat) {
    DISKTEST_NEEDS_IMAGES();
    KillRounds(GetParam(), false);
}

TEST_P(KilledCommand, LeavesALoopDeviceOldOrNewWithACleanFat) {
    DISKTEST_NEEDS_IMAGES();
    KillRounds(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Commands, KilledCommand, ::testing::ValuesIn(KillCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KilledInit, LeavesNoImageOrAWholeOne) {
    DISKTEST_NEEDS_INIT_IMAGE();
    TempDir work;
    std::mt19937 delays(Seed());
    const std::vector<std::string> args = {"init",   "--image", (work / "lab.img").string(),
                                           "--size", "16M",     "--owner-password-stdin"};
    auto started = std::chrono::steady_clock::now();
    ToolResult whole = Deskward(args, "OWNER1\n");
    long took = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - started)
                    .count();
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    std::uniform_int_distribution<long> delay(0, took + took / 5);
    for (int round = 0; round < Rounds(); ++round) {
        long after = delay(delays);
        SCOPED_TRACE("killed after " + std::to_string(after) + " us of " + std::to_string(took));
        std::filesystem::remove(work / "lab.img");
        DeskwardKilledAfter(args, "OWNER1\n", after);
        if (!std::filesystem::exists(work / "lab.img")) continue;
        // A whole image: it has its partition and a clean FAT holding the machine.
        ToolResult status = Deskward({"status", (work / "lab.img").string()});
        EXPECT_EQ(status.exitCode, 0) << status.err;
        EXPECT_NE(status.out.find(": unlocked"), std::string::npos) << status.out;
        Volume made = FirstPartition(work / "lab.img");
        EXPECT_EQ(FsckProblems(made), "");
        EXPECT_EQ(Shell("mdir " + made.drive() + " ::/WINDOWS/WIN.INI").exitCode, 0);
    }
}

}  // namespace
}  // namespace disktest
