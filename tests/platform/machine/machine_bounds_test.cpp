// What the machine reads and keeps of a file beyond what DOS would read of it,
// and a machine opened only to be looked at.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dos.h"
#include "platform/machine/host_machine.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_fixture.h"

namespace {

using platform::Machine;
using platform::OpenMode;

TEST(Bounds, AReadStopsAtItsLimitWhateverTheFileHolds) {
    testsupport::MachineDir dir;
    dir.write("C:\\BIG.INI", std::string(5000, 'x') + "tail");
    auto machine = Machine::open(dir.rootString());
    std::string content;
    ASSERT_EQ(machine->readWholeFile("C:\\BIG.INI", content, 5000).error, 0u);
    EXPECT_EQ(content, std::string(5000, 'x'));
    ASSERT_EQ(machine->readWholeFile("C:\\BIG.INI", content, 1u << 20).error, 0u);
    EXPECT_EQ(content.size(), 5004u);
    EXPECT_EQ(machine->stamp("C:\\BIG.INI").size, 5004u);
}

TEST(Bounds, AReplacementKeepsTheOldTailByteForByte) {
    testsupport::MachineDir dir;
    std::string tail("past the head\r\n\0\x1a\xff end", 22);
    dir.write("C:\\BIG.INI", "old head|" + tail, _A_HIDDEN);
    auto machine = Machine::open(dir.rootString());
    ASSERT_EQ(machine->replaceFile("C:\\BIG.INI", "new, longer head|", 9).error, 0u);
    EXPECT_EQ(dir.read("C:\\BIG.INI"), "new, longer head|" + tail);
    EXPECT_EQ(dir.attributes("C:\\BIG.INI"), unsigned(_A_HIDDEN | _A_ARCH));
    // Without a tail the new content stands alone; a tail offset past the
    // end keeps nothing.
    ASSERT_EQ(machine->replaceFile("C:\\BIG.INI", "alone").error, 0u);
    EXPECT_EQ(dir.read("C:\\BIG.INI"), "alone");
    ASSERT_EQ(machine->replaceFile("C:\\BIG.INI", "again", 100).error, 0u);
    EXPECT_EQ(dir.read("C:\\BIG.INI"), "again");
}

TEST(Bounds, AMachineOpenedToLookChangesNothing) {
    testsupport::MachineDir dir;
    dir.write("C:\\A.TXT", "a");
    const std::filesystem::path leftover =
        dir.host("C:\\WINDOWS") /
        (std::string(platform::HostMachine::kReplaceTempPrefix) + "1-1-WIN.INI");
    dir.write("C:\\WINDOWS\\WIN.INI", "[windows]\r\n");
    std::filesystem::copy_file(dir.host("C:\\WINDOWS\\WIN.INI"), leftover);
    auto machine = Machine::open(dir.rootString(), OpenMode::LookOnly);
    EXPECT_TRUE(std::filesystem::exists(leftover));  // no sweep
    std::string content;
    ASSERT_EQ(machine->readWholeFile("C:\\A.TXT", content, 10).error, 0u);
    EXPECT_EQ(content, "a");
    EXPECT_EQ(machine->setAttributes("C:\\A.TXT", _A_RDONLY).error, unsigned(DOSERR_WRITE_PROTECT));
    EXPECT_EQ(machine->replaceFile("C:\\A.TXT", "b").error, unsigned(DOSERR_WRITE_PROTECT));
    EXPECT_EQ(machine->removeFile("C:\\A.TXT").error, unsigned(DOSERR_WRITE_PROTECT));
    EXPECT_EQ(dir.read("C:\\A.TXT"), "a");
    EXPECT_EQ(dir.attributes("C:\\A.TXT"), 0u);
    EXPECT_EQ(machine->counters().changes, 0u);
}

}  // namespace
