// The work folder goes with the command, however the command ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/disk/work_folder.h"
#include "tests/support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;

bool GoneWithin(const fs::path& path, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (!fs::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !fs::exists(path);
}

TEST(WorkFolder, IsPrivateAndRemovedWithWhatItHolds) {
    fs::path kept;
    {
        host::disk::WorkFolder work("a test");
        kept = work.path();
        struct stat st {};
        ASSERT_EQ(::stat(kept.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        fs::create_directories(kept / "machine" / "C" / "WINDOWS");
        std::ofstream(kept / "machine" / "C" / "WINDOWS" / "WIN.INI") << "[windows]\n";
    }
    EXPECT_FALSE(fs::exists(kept));
}

// Killed with no chance to clean up (SIGKILL to the command's whole process
// group; the terminal dialog's Ctrl+C ends the program with _exit): the
// helper removes the folder, and the half made replacement it was told of,
// but never a file it was told to keep.
TEST(WorkFolder, ACommandKilledLeavesNothingBehind) {
    testsupport::MachineDir temp;
    const fs::path report = temp.root() / "where";
    const fs::path half = temp.root() / ".disk.img.deskward-half";
    const fs::path renamed = temp.root() / ".disk.img.deskward-renamed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);  // a group of its own, killed whole below
        host::disk::WorkFolder work("a test");
        fs::create_directories(fs::path(work.path()) / "machine" / "C" / "DOS");
        std::ofstream(fs::path(work.path()) / "machine" / "C" / "DOS" / "EDIT.COM") << "x";
        std::ofstream(half) << "half an image";
        work.removeIfLeft(half.string());
        std::ofstream(renamed) << "an image in place";
        work.removeIfLeft(renamed.string());
        work.keep(renamed.string());
        std::ofstream(report) << work.path();
        ::kill(0, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::ifstream in(report);
    std::string folder;
    std::getline(in, folder);
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(GoneWithin(folder, std::chrono::seconds(5))) << folder;
    EXPECT_TRUE(GoneWithin(half, std::chrono::seconds(5)));
    EXPECT_TRUE(fs::exists(renamed));
}

// Killed the moment the folder is there, and killed while it is being made:
// whatever the moment, no folder outlives the command. The helper is out of
// the command's group before the folder exists.
TEST(WorkFolder, AKillAtAnyMomentOfItsMakingLeavesNoFolder) {
    testsupport::MachineDir temp;
    const fs::path base = temp.root() / "tmp";
    fs::create_directories(base);
    ::setenv("TMPDIR", base.c_str(), 1);
    for (int round = 0; round < 60; ++round) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::setpgid(0, 0);
            if (round % 2 == 0) {
                host::disk::WorkFolder work("a test");
                ::kill(0, SIGKILL);  // at once, as the helper may not have run yet
            }
            // Killed from outside while the folder is being made.
            for (;;) host::disk::WorkFolder work("a test");
        }
        ::setpgid(child, child);
        if (round % 2 == 1) {
            std::this_thread::sleep_for(std::chrono::microseconds(200 + 97 * round));
            ::kill(-child, SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    ::unsetenv("TMPDIR");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::is_empty(base) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string left;
    for (const auto& entry : fs::directory_iterator(base)) left += entry.path().string() + " ";
    EXPECT_EQ(left, "");
}

}  // namespace
