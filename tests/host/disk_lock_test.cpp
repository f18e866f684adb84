// MachineLock on a disk image: a command holds the image against other
// commands and against an emulator started meanwhile, refuses an image that
// an emulator or any other program has open, follows an image replaced by a
// rename, and is never blocked by a holder that died.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "host/command_error.h"
#include "host/lock_holder.h"
#include "host/machine_lock.h"
#include "tests/host/background_process.h"
#include "tests/host/cli_runner.h"

using host::Access;
using host::LockWait;
using host::MachineLock;
using hosttest::BackgroundProcess;
using namespace std::chrono_literals;

namespace {

const LockWait kNoWait{false, 0s};

bool Have(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A 1.44 MB FAT image, as mkfs.fat makes it.
struct DiskImage {
    testsupport::MachineDir folder;
    std::string path = (folder.root() / "disk.img").string();
    DiskImage() {
        if (Have("mkfs.fat")) {
            std::system(("mkfs.fat -C " + hosttest::Quote(path) + " 1440 >/dev/null").c_str());
        }
    }
    bool made() const { return std::filesystem::exists(path); }
    host::FileId id() const {
        struct stat st {};
        stat(path.c_str(), &st);
        return {st.st_dev, st.st_ino};
    }
};

// The error a hold ends in, or nothing when it holds (and is let go at once).
std::optional<host::CommandError> Refusal(const std::string& target, Access access,
                                          const LockWait& wait = kNoWait) {
    try {
        MachineLock lock = MachineLock::Hold(target, access, wait);
        return std::nullopt;
    } catch (const host::CommandError& e) {
        return e;
    }
}

std::vector<std::string> QemuArguments(const std::string& image) {
    return {
        "qemu-system-i386", "-nographic", "-nodefaults", "-drive", "file=" + image + ",format=raw",
        "-monitor",         "none",       "-serial",     "none"};
}

// QEMU run to its end against an image it is expected to refuse: what it said
// on standard error, or nothing when it was still running after a while.
std::optional<std::string> QemuRefusal(const std::string& image) {
    BackgroundProcess qemu(QemuArguments(image));
    int code = 0;
    if (!qemu.waitFor(10s, code)) return std::nullopt;
    return qemu.err();
}

// QEMU sitting in its BIOS with the image as its disk, once its locks are on
// the image; `problem` says why it could not be started.
struct RunningQemu {
    std::unique_ptr<BackgroundProcess> process;
    std::string problem;
    explicit RunningQemu(const DiskImage& image) {
        if (!Have("qemu-system-i386")) {
            problem = "qemu-system-i386 is not installed";
            return;
        }
        process = std::make_unique<BackgroundProcess>(QemuArguments(image.path));
        // QEMU takes and changes its locks in several steps while it opens
        // the image, and gives up when another lock meets it half-way: it is
        // taken as running once its locks have stood unchanged for a while.
        auto deadline = std::chrono::steady_clock::now() + 10s;
        std::size_t locks = 0;
        auto steadySince = std::chrono::steady_clock::now();
        for (;;) {
            int code = 0;
            if (process->waitFor(0ms, code)) {
                problem = "QEMU cannot run here: " + process->err();
                return;
            }
            const auto now = std::chrono::steady_clock::now();
            const std::size_t seen = host::LocksOn(image.id()).size();
            if (seen != locks) {
                locks = seen;
                steadySince = now;
            } else if (locks > 0 && now - steadySince >= 500ms) {
                break;
            }
            if (now > deadline) {
                problem = "QEMU took no steady lock on the image within 10 s";
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
};

// A child of the test that holds the target by MachineLock until it is killed.
struct HoldingChild {
    pid_t pid = -1;
    HoldingChild(const std::string& target, Access access) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            try {
                MachineLock lock = MachineLock::Hold(target, access, kNoWait);
                if (write(ready[1], "h", 1) != 1) _exit(1);
                for (;;) pause();
            } catch (...) {
            }
            _exit(1);
        }
        close(ready[1]);
        char c = 0;
        if (read(ready[0], &c, 1) != 1) ADD_FAILURE() << "the child could not hold " << target;
        close(ready[0]);
    }
    void kill() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~HoldingChild() { kill(); }
};

#define REQUIRE_IMAGE(image) \
    if (!(image).made()) GTEST_SKIP() << "mkfs.fat (dosfstools) is not installed"

}  // namespace

TEST(DiskLock, AChangeHoldsTheImageReadWriteAndQemuStartedMeanwhileFails) {
    DiskImage image;
    REQUIRE_IMAGE(image);
    if (!Have("qemu-system-i386")) GTEST_SKIP() << "qemu-system-i386 is not installed";
    {
        MachineLock lock = MachineLock::Hold(image.path, Access::Change, kNoWait);
        int fd = lock.diskDescriptor();
        ASSERT_GE(fd, 0);
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDWR);
        char sector[512] = {};
        EXPECT_EQ(pread(fd, sector, sizeof sector, 0), 512);
        std::optional<std::string> said = QemuRefusal(image.path);
        ASSERT_TRUE(said.has_value()) << "QEMU ran on an image that a command holds";
        EXPECT_NE(said->find("Failed to lock byte 100"), std::string::npos) << *said;
    }
    {
        // A look holds it too: QEMU would change what the look reads.
        MachineLock lock = MachineLock::Hold(image.path, Access::Look, kNoWait);
        EXPECT_EQ(fcntl(lock.diskDescriptor(), F_GETFL) & O_ACCMODE, O_RDONLY);
        std::optional<std::string> said = QemuRefusal(image.path);
        ASSERT_TRUE(said.has_value()) << "QEMU ran on an image that a look holds";
        EXPECT_NE(said->find("lock"), std::string::npos) << *said;
    }
    // Let go, the image is QEMU's to use.
    RunningQemu qemu(image);
    EXPECT_EQ(qemu.problem, "");
}

TEST(DiskLock, AnImageARunningQemuHasOpenIsRefusedNamingIt) {
    DiskImage image;
    REQUIRE_IMAGE(image);
    RunningQemu qemu(image);
    if (!qemu.problem.empty()) GTEST_SKIP() << qemu.problem;
    for (Access access : {Access::Change, Access::Look}) {
        std::optional<host::CommandError> refusal = Refusal(image.path, access, LockWait{true, 5s});
        ASSERT_TRUE(refusal.has_value()) << "held an image QEMU runs on";
        std::string text = refusal->what();
        EXPECT_EQ(refusal->exitCode, host::kExitUsage);
        EXPECT_NE(text.find("in use by `"), std::string::npos) << text;
        EXPECT_NE(text.find("qemu-system-i386"), std::string::npos) << text;
        EXPECT_NE(text.find("(process " + std::to_string(qemu.process->pid()) + ")"),
                  std::string::npos)
            << text;
    }
}

TEST(DiskLock, AnImageAnotherProgramHasOpenWithoutALockIsRefused) {
    DiskImage image;
    REQUIRE_IMAGE(image);
    // As DOSBox does: the image open, read-only or read-write, and no lock.
    for (const char* redirect : {"3<", "3<>"}) {
        BackgroundProcess user({"sh", "-c",
                                std::string("exec ") + redirect + hosttest::Quote(image.path) +
                                    "; echo ready >&2; exec sleep 60"});
        ASSERT_TRUE(user.waitForErr("ready", 5s));
        // Until sleep has taken the shell's place.
        for (int i = 0; i < 500 && host::ProcessText(user.pid()).find("`sleep") != 0; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        std::optional<host::CommandError> refusal = Refusal(image.path, Access::Look);
        ASSERT_TRUE(refusal.has_value()) << redirect;
        std::string text = refusal->what();
        EXPECT_NE(text.find("`sleep 60` (process " + std::to_string(user.pid()) + ")"),
                  std::string::npos)
            << text;
        user.kill();
        EXPECT_FALSE(Refusal(image.path, Access::Change).has_value());
    }
}

TEST(DiskLock, AProgramThatHasTheDiskOpenForAMomentIsWaitedFor) {
    DiskImage image;
    REQUIRE_IMAGE(image);
    // As udev's probe after a change, or a losetup trying each device: open,
    // read, closed again within a fraction of a second.
    for (Access access : {Access::Look, Access::Change}) {
        BackgroundProcess prober(
            {"sh", "-c", "exec 3<" + hosttest::Quote(image.path) + "; echo ready >&2; sleep 0.3"});
        ASSERT_TRUE(prober.waitForErr("ready", 5s));
        std::optional<host::CommandError> refusal = Refusal(image.path, access);
        EXPECT_FALSE(refusal.has_value()) << refusal->what();
    }
}

TEST(DiskLock, LooksShareWhileAChangeHoldsAlone) {
    DiskImage image;
    REQUIRE_IMAGE(image);
    testsupport::MachineDir machine;
    for (const std::string& target : {image.path, machine.rootString()}) {
        SCOPED_TRACE(target);
        {
            MachineLock look = MachineLock::Hold(target, Access::Look, kNoWait);
            EXPECT_FALSE(Refusal(target, Access::Look).has_value());
            std::optional<host::CommandError> change = Refusal(target, Access::Change);
            ASSERT_TRUE(change.has_value());
            EXPECT_NE(std::string(change->what()).find("is busy: held by"), std::string::npos);
        }
        {
            MachineLock change = MachineLock::Hold(target, Access::Change, kNoWait);
            EXPECT_TRUE(Refusal(target, Access::Look).has_value());
            EXPECT_TRUE(Refusal(target, Access::Change).has_value());
        }
        EXPECT_FALSE(Refusal(target, Access::Change).has_value());
    }
}

TEST(DiskLock, TheHolderIsNamedWaitedForAndNeverBlocksOnceKilled) {
    DiskImage image;
    REQUIRE_IMAGE(image);
    testsupport::MachineDir machine;
    for (const std::string& target : {image.path, machine.rootString()}) {
        SCOPED_TRACE(target);
        HoldingChild holder(target, Access::Change);
        std::optional<host::CommandError> refusal = Refusal(target, Access::Look);
        ASSERT_TRUE(refusal.has_value());
        EXPECT_NE(std::string(refusal->what()).find("(process " + std::to_string(holder.pid) + ")"),
                  std::string::npos)
            << refusal->what();

        // A waiting command says once for what it waits, and holds once the
        // holder is gone, killed as a crash would kill it.
        std::thread killer([&holder] {
            std::this_thread::sleep_for(300ms);
            holder.kill();
        });
        testing::internal::CaptureStderr();
        auto before = std::chrono::steady_clock::now();
        std::optional<host::CommandError> waited =
            Refusal(target, Access::Change, LockWait{true, 20s});
        std::string said = testing::internal::GetCapturedStderr();
        killer.join();
        EXPECT_FALSE(waited.has_value()) << waited->what();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
        EXPECT_NE(said.find("waiting for"), std::string::npos) << said;
        EXPECT_EQ(said.find("waiting for"), said.rfind("waiting for")) << said;
    }
}

TEST(DiskLock, AReplacementIsHeldBeforeItTakesTheNameAndAWaiterFollowsIt) {
    DiskImage image;
    REQUIRE_IMAGE(image);
    std::optional<MachineLock> lock = MachineLock::Hold(image.path, Access::Change, kNoWait);

    // A command that waits meanwhile has the old image open.
    host::FileId waiterHeld;
    std::thread waiter([&] {
        MachineLock second = MachineLock::Hold(image.path, Access::Change, LockWait{true, 20s});
        struct stat st {};
        fstat(second.diskDescriptor(), &st);
        waiterHeld = {st.st_dev, st.st_ino};
    });
    std::this_thread::sleep_for(200ms);

    std::string replacement = image.path + ".new";
    std::filesystem::copy_file(image.path, replacement);
    int fd = open(replacement.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    lock->HoldReplacement(fd);
    ASSERT_EQ(rename(replacement.c_str(), image.path.c_str()), 0);
    close(fd);
    // The name leads to the new image, and it is held.
    EXPECT_TRUE(Refusal(image.path, Access::Look).has_value());
    if (Have("qemu-system-i386")) {
        std::optional<std::string> said = QemuRefusal(image.path);
        ASSERT_TRUE(said.has_value());
        EXPECT_NE(said->find("Failed to lock byte 100"), std::string::npos) << *said;
    }
    lock.reset();
    waiter.join();
    EXPECT_EQ(waiterHeld.inode, image.id().inode) << "the waiter held the image replaced";
}

TEST(DiskLock, WhatIsNeitherADirectoryNorADiskIsRefused) {
    std::optional<host::CommandError> refusal = Refusal("/dev/null", Access::Look);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->exitCode, host::kExitUsage);
    EXPECT_NE(std::string(refusal->what()).find("neither a machine directory nor a disk"),
              std::string::npos);
    EXPECT_TRUE(Refusal("/nonexistent/disk.img", Access::Look).has_value());
}

TEST(DiskLock, AHolderIsNamedWithoutItsPasswords) {
    BackgroundProcess holder({"sh", "-c", "echo ready >&2; read line", "sh", "--owner-password",
                              "SECRET1", "--key=x", "password=SECRET2"});
    ASSERT_TRUE(holder.waitForErr("ready", 5s));
    std::string text = host::ProcessText(holder.pid());
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    EXPECT_NE(text.find("--owner-password *** --key=x password=***"), std::string::npos) << text;
}

// The keys of a start are what it types into the password field: a holder's
// --keys value is as secret as a password, whichever way it is written.
TEST(DiskLock, AHolderIsNamedWithoutTheKeysItTypes) {
    BackgroundProcess holder({"sh", "-c", "echo ready >&2; read line", "sh", "start", "m", "--keys",
                              "OWNER1~", "--keys=PUPIL2~", "--keys-file", "keys.txt"});
    ASSERT_TRUE(holder.waitForErr("ready", 5s));
    std::string text = host::ProcessText(holder.pid());
    EXPECT_EQ(text.find("OWNER1"), std::string::npos) << text;
    EXPECT_EQ(text.find("PUPIL2"), std::string::npos) << text;
    EXPECT_NE(text.find("start m --keys *** --keys=*** --keys-file keys.txt"), std::string::npos)
        << text;
}
