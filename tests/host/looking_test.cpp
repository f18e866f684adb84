// Commands that only look change nothing on the host, not even the tidying a
// machine gets when it is opened to run: a leftover of an atomic replacement
// (a power cut between writing the new file and renaming it) stays where it
// is, and the attribute journal is not compacted.  A command that changes the
// machine does both, which shows that the leftover and the journal planted
// here are ones the machine would tidy.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/machine/attribute_store.h"
#include "platform/machine/host_machine.h"
#include "platform/machine/no_follow.h"
#include "platform/machine/temporary_names.h"
#include "tests/host/cli_runner.h"

namespace fs = std::filesystem;

namespace {

TEST(Looking, CommandsThatOnlyLookSweepAndCompactNothing) {
    hosttest::InitedMachine m("OWNER1");
    // The machine keeps its attributes in its own journal from now on; a
    // journal with many more lines than live entries is one an opening
    // machine compacts.
    m.write("machine.ini", "[Platform]\nAttributeStore=file\n");
    std::string journal;
    for (int i = 0; i < 200; ++i)
        journal += "C/WINDOWS/WIN.INI\t0x" + std::string(i % 2 ? "20" : "21") + "\n";
    const fs::path store = m.host(platform::AttributeStore::kStoreFileName);
    m.write(platform::AttributeStore::kStoreFileName, journal);
    // Named as the machine names a replacement of WIN.INI while it is written.
    const std::string leftoverName =
        platform::UnpredictableName(platform::HostMachine::kReplaceTempPrefix, "-WIN.INI");
    const fs::path leftover = m.host("C/WINDOWS/" + leftoverName);
    m.write("C/WINDOWS/" + leftoverName, "half a new WIN.INI");

    const std::vector<std::vector<std::string>> looking = {
        {"status", m.dir()},
        {"status", m.dir(), "--json"},
        {"status", m.dir(), "--check"},
        {"users", m.dir()},
        {"users", m.dir(), "list", "--json"},
        {"protect", m.dir()},
        {"protect", m.dir(), "list", "--json"},
    };
    for (const auto& args : looking) {
        hosttest::RunResult r = hosttest::Deskward(args);
        EXPECT_EQ(r.exitCode, 0) << args[0] << ": " << r.err;
        EXPECT_TRUE(fs::exists(leftover))
            << args[0] << " " << (args.size() > 2 ? args[2] : "") << " swept it";
        EXPECT_EQ(hosttest::ReadHostFile(store), journal)
            << args[0] << " " << (args.size() > 2 ? args[2] : "") << " compacted the journal";
    }

    // A command that edits the machine opens it to run: it tidies both.
    ASSERT_EQ(hosttest::Deskward({"protect", m.dir(), "add", "C:\\DOS", "*.COM"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(leftover)) << "the leftover was no leftover the machine would sweep";
    EXPECT_LT(hosttest::ReadHostFile(store).size(), journal.size())
        << "the journal was none to compact";
}

}  // namespace
