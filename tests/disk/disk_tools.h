// Runs the real disk tools (mtools, dosfstools, sfdisk, qemu-img) and the
// built deskward program for the disk tests, in one pinned environment: the
// same time zone for every tool, so that a time written by one is read back
// unchanged by another.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace disktest {

struct ToolResult {
    int exitCode = -1;  // -1 when the command did not exit by itself
    std::string out;
    std::string err;
};

// A word for the shell, quoted.
std::string Quote(const std::string& word);
std::string Quote(const std::filesystem::path& path);

// Runs a shell command line with TZ=UTC and the mtools checks of the drive
// geometry off (an image made by mkfs.fat has none for mtools to match).
ToolResult Shell(const std::string& commandLine, const std::string& input = "");
// As Shell, but a failure of the command fails the test at once.
std::string MustShell(const std::string& commandLine);

// deskward, run as a user runs it on a disk. The clock of the run is fixed
// at the start of a known minute, so that two runs of the same command leave
// the same login times in the files they write.
ToolResult Deskward(const std::vector<std::string>& args, const std::string& input = "");

// The command line of Deskward, for running it as a child that a test kills.
std::vector<std::string> DeskwardArgv(const std::vector<std::string>& args);
// The same for a run under strace: LeakSanitizer cannot work under ptrace,
// so a sanitized build checks no leaks there.
std::vector<std::string> DeskwardArgvUnderTrace(const std::vector<std::string>& args);
// The environment every disk command runs in (added to the test's own).
std::vector<std::string> PinnedEnvironment();

// The temporary folder of every deskward these tests run (TMPDIR), where its
// work folders are made; whether it is empty again within `limit` (the helper
// of a killed command removes the work folder a moment after it died).
const std::filesystem::path& DeskwardTemporaryFolder();
bool WorkFoldersGone(std::chrono::milliseconds limit = std::chrono::seconds(10));

// Runs deskward as a child in a process group of its own, with `input` on its
// standard input, and kills the whole group with SIGKILL after `delay`
// microseconds unless it has ended by then. Returns its exit code, or -1 when
// it was killed.
int DeskwardKilledAfter(const std::vector<std::string>& args, const std::string& input,
                        long delayMicroseconds);

// Whether the built deskward takes disk images: `status` on a floppy holding
// the default machine shows that machine (disk_images.cpp).
bool DeskwardTakesImages();
// Whether its init makes new images (offers --image).
bool DeskwardInitMakesImages();

// A private temporary directory, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// The bytes of a host file ("" when it cannot be read).
std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace disktest

// Skips a test that needs deskward to take disk images, with the reason.
#define DISKTEST_NEEDS_IMAGES()                                                            \
    do {                                                                                   \
        if (!::disktest::DeskwardTakesImages())                                            \
            GTEST_SKIP() << "this deskward takes no disk image yet (status of one fails)"; \
    } while (0)
#define DISKTEST_NEEDS_INIT_IMAGE()                                                          \
    do {                                                                                     \
        if (!::disktest::DeskwardInitMakesImages())                                          \
            GTEST_SKIP() << "this deskward makes no new image yet (init offers no --image)"; \
    } while (0)
