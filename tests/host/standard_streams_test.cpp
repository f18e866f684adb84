// A command run with its standard streams closed: no file it opens takes
// their numbers, so nothing it says can land in the disk or the machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/host/cli_runner.h"
#include "tests/host/image_tools.h"

namespace {

namespace fs = std::filesystem;
using hosttest::Quote;

// Runs a shell script; what it printed.
std::string Script(const std::string& text) {
    const std::string out = testing::TempDir() + "/streams-script.out";
    const int status = std::system(("( " + text + " ) > " + Quote(out) + " 2>&1").c_str());
    EXPECT_EQ(status, 0) << text;
    return hosttest::ReadHostFile(out);
}

TEST(StandardStreams, ClosedOnesAreNeverTheNumbersOfTheDisksFiles) {
    testsupport::MachineDir temp;
    const std::string img = (temp.root() / "lab.img").string();
    const std::string deskward = Quote(DESKWARD_BINARY);
    hosttest::RunResult init = hosttest::Deskward(
        {"init", "--image", img, "--size", "16M", "--owner-password-stdin"}, "OWNER1\n");
    ASSERT_EQ(init.exitCode, 0) << init.err;
    fs::copy_file(img, img + ".twin");

    // A start waiting for its keys, with standard output and error closed:
    // what its numbers 0 to 2 lead to (the keys' file is opened first).
    const std::string fifo = (temp.root() / "keys").string();
    const std::string seen = Script(
        "mkfifo " + Quote(fifo) + " && exec 7<>" + Quote(fifo) + "; " + deskward + " start " +
        Quote(img) + " --keys-file " + Quote(fifo) + " 7>&- >&- 2>&- & pid=$!; sleep 1; " +
        "for n in 0 1 2; do echo \"$n $(readlink /proc/$pid/fd/$n)\"; done; " +
        "printf '~' >&7; exec 7>&-; wait $pid; echo \"exit $?\"");
    EXPECT_NE(seen.find("1 /dev/null\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("2 /dev/null\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("exit 0\n"), std::string::npos) << seen;

    // The same start with its streams open leaves the same disk: nothing it
    // said went into the image.
    hosttest::RunResult twin = hosttest::Deskward({"start", img + ".twin", "--keys", "~"});
    ASSERT_EQ(twin.exitCode, 0) << twin.err;
    hosttest::RunResult a = hosttest::Deskward({"status", img, "--check"});
    hosttest::RunResult b = hosttest::Deskward({"status", img + ".twin", "--check"});
    EXPECT_EQ(a.out, "locked\n");
    EXPECT_TRUE(disktest::FsckClean(img, 1024 * 1024));
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(hosttest::Deskward({"users", img, "list"}).out,
              hosttest::Deskward({"users", img + ".twin", "list"}).out);

    // An admin command with every stream closed does its work and says it
    // succeeded.
    const std::string done = Script(deskward + " users " + Quote(img) +
                                    " change 1 --level 2 <&- >&- 2>&-; echo \"exit $?\"");
    EXPECT_EQ(done, "exit 0\n");
    EXPECT_NE(
        hosttest::Deskward({"users", img, "list"}).out.find("Casual User                     2"),
        std::string::npos);
}

}  // namespace
