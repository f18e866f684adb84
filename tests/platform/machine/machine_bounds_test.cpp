// What the machine reads and keeps of a file beyond what DOS would read of it,
// and a machine opened only to be looked at.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "crt.h"
#include "dos.h"
#include "platform/machine/host_machine.h"
#include "platform/machine/machine.h"
#include "tests/support/bait_files.h"
#include "tests/support/machine_fixture.h"

namespace {

using platform::Machine;
using platform::OpenMode;

// Opens a Machine directly on a temporary host directory and compares its results and counters
// with the files on the host. Whole-file reads take a byte limit, and a replacement may name the
// offset from which the old content is kept behind the new. The last tests open the machine with
// LookOnly, where reads work, changes fail with the write-protect error and the host tree stays as
// it was.
TEST(Bounds, AReadStopsAtItsLimitWhateverTheFileHolds) {
    testsupport::MachineDir dir;
    dir.write("C:\\BIG.INI", std::string(5000, 'x') + "tail");
    auto machine = Machine::open(dir.rootString());
    std::string content;
    // The file has 5004 bytes. Stopping at the limit counts as success, so a caller cannot tell
    // from the error code that the tail was left out.
    ASSERT_EQ(machine->readWholeFile("C:\\BIG.INI", content, 5000).error, 0u);
    EXPECT_EQ(content, std::string(5000, 'x'));
    ASSERT_EQ(machine->readWholeFile("C:\\BIG.INI", content, 1u << 20).error, 0u);
    EXPECT_EQ(content.size(), 5004u);
    // The stamp gives the full size on the host, whatever limit was used for reading.
    EXPECT_EQ(machine->stamp("C:\\BIG.INI").size, 5004u);
}

TEST(Bounds, ASparseFileOfGigabytesIsReadNoFurtherThanTheLimit) {
    testsupport::MachineDir dir;
    dir.write("C:\\WINDOWS\\PROGMAN.INI", "[Groups]\r\n");
    // Growing a file with truncate adds a hole that reads as zeros, so the 3 GiB take almost no
    // disk space. The LL suffix matters: 3 << 30 does not fit a 32-bit int.
    ASSERT_EQ(::truncate(dir.host("C:\\WINDOWS\\PROGMAN.INI").c_str(), 3LL << 30), 0);
    auto machine = Machine::open(dir.rootString());
    EXPECT_EQ(machine->stamp("C:\\WINDOWS\\PROGMAN.INI").size, 3ull << 30);
    // The counter keeps running, so only the difference across the read is compared.
    const auto read = machine->counters().bytesRead;
    std::string content;
    ASSERT_EQ(machine->readWholeFile("C:\\WINDOWS\\PROGMAN.INI", content, 65536).error, 0u);
    EXPECT_EQ(content.size(), 65536u);
    EXPECT_EQ(content.substr(0, 10), "[Groups]\r\n");
    EXPECT_EQ(machine->counters().bytesRead - read, 65536u);
}

TEST(Bounds, AReplacementKeepsTheTailOfASparseFileWithoutReadingItsHoles) {
    testsupport::MachineDir dir;
    const std::filesystem::path host = dir.host("C:\\WINDOWS\\PROGMAN.INI");
    dir.write("C:\\WINDOWS\\PROGMAN.INI", "[Groups]\r\n");
    {
        // Mode r+ keeps the existing text. Writing at 2 GiB then leaves a hole between the first
        // line and TAIL, and the truncate below adds another one after it.
        std::FILE* f = std::fopen(host.c_str(), "r+");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fseeko(f, 2LL << 30, SEEK_SET), 0);
        std::fputs("TAIL", f);
        std::fclose(f);
    }
    ASSERT_EQ(::truncate(host.c_str(), 3LL << 30), 0);
    auto machine = Machine::open(dir.rootString());
    const auto read = machine->counters().bytesRead;
    const std::string head = "[Groups]\r\nGroup1=C:\\WINDOWS\\MAIN.GRP\r\n";
    // The third argument is the offset in the old file where the kept tail begins: the first 65536
    // bytes give way to the new head.
    ASSERT_EQ(machine->replaceFile("C:\\WINDOWS\\PROGMAN.INI", head, 65536).error, 0u);
    EXPECT_LT(machine->counters().bytesRead - read, 1u << 20);
    struct stat st {};
    ASSERT_EQ(::stat(host.c_str(), &st), 0);
    // The head has 38 bytes, so the tail moves by 38 - 65536 = -65498, towards the start. The cast
    // comes before the subtraction because the unsigned size would wrap.
    const off_t tailAt = static_cast<off_t>(head.size()) - 65536;
    EXPECT_EQ(st.st_size, (3LL << 30) + tailAt);
    // With st_blocks in units of 512 bytes, the bound is 2 MiB for a file of almost 3 GiB, which a
    // copy with its holes filled in would far exceed.
    EXPECT_LT(st.st_blocks, 1 << 12);  // the holes stayed holes
    std::FILE* f = std::fopen(host.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // fread adds no terminator; the zeroed fifth byte ends the string.
    char text[5] = {};
    ASSERT_EQ(fseeko(f, (2LL << 30) + tailAt, SEEK_SET), 0);
    ASSERT_EQ(std::fread(text, 1, 4, f), 4u);
    std::fclose(f);
    EXPECT_EQ(std::string(text), "TAIL");
}

TEST(Bounds, AReplacementKeepsTheOldTailByteForByte) {
    testsupport::MachineDir dir;
    // The length is given because the text contains a NUL, at which a plain C string would end
    // after 15 of its 22 characters.
    std::string tail("past the head\r\n\0\x1a\xff end", 22);
    dir.write("C:\\BIG.INI", "old head|" + tail, _A_HIDDEN);
    auto machine = Machine::open(dir.rootString());
    // "old head|" is 9 characters long, so offset 9 is where the tail starts. The new head has 17,
    // so here the tail moves back by 8 bytes instead of forward.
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
    // The name carries the prefix of the machine's own temporary replacement files, so it looks
    // like one left by an interrupted replacement.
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
    // The three refused calls above are not counted as changes.
    EXPECT_EQ(machine->counters().changes, 0u);
}

TEST(Bounds, NothingOnTheHostChangesWhileAMachineIsLookedAt) {
    testsupport::MachineDir dir;
    dir.writeMachineIni("[Platform]\nAttributeStore=file\n");
    dir.write("C:\\WINDOWS\\WIN.INI", "[windows]\r\nload=\r\n");
    dir.write("C:\\DATA\\A.TXT", "a");
    {
        // An ordinary open is needed first, because the hidden bit can only enter the file store
        // through a machine that may write.
        auto machine = Machine::open(dir.rootString());
        ASSERT_EQ(machine->setAttributes("C:\\DATA\\A.TXT", _A_HIDDEN).error, 0u);
    }
    // What a machine opened to run would tidy: a journal whose last line was
    // cut short, and a leftover replacement.
    {
        std::ofstream journal(dir.root() / ".dosattrib.store", std::ios::app);
        journal << "C/DATA/A.TXT\t0x";
    }
    std::ofstream(
        dir.host("C:\\WINDOWS") /
        (std::string(platform::HostMachine::kReplaceTempPrefix) + "0123456789abcdef-WIN.INI"))
        << "x";
    // Recorded after the whole layout, including the damage, so that any difference found later
    // comes from the LookOnly machine.
    const testsupport::TreeRecord before = testsupport::RecordTree(dir.root());
    {
        auto machine = Machine::open(dir.rootString(), OpenMode::LookOnly);
        std::vector<platform::DosEntry> entries;
        // 0x16 adds hidden (2), system (4) and directory (0x10) entries to the search. That gives
        // three: the two dot entries and the hidden A.TXT.
        ASSERT_EQ(machine->find("C:\\DATA\\*.*", 0x16, entries).error, 0u);
        EXPECT_EQ(entries.size(), 3u);
        unsigned attrs = 0;
        ASSERT_EQ(machine->getAttributes("C:\\DATA\\A.TXT", attrs).error, 0u);
        // The value comes from the complete entry; the cut line after it is passed over without
        // being repaired on disk.
        EXPECT_EQ(attrs, unsigned(_A_HIDDEN));
        std::string content;
        ASSERT_EQ(machine->readWholeFile("C:\\WINDOWS\\WIN.INI", content, 1 << 20).error, 0u);
        int handle = -1;
        ASSERT_EQ(machine->openFile("C:\\DATA\\A.TXT", crt::_O_RDONLY, 0, handle).error, 0u);
        char c = 0;
        std::uint32_t done = 0;
        ASSERT_EQ(machine->readFile(handle, &c, 1, done).error, 0u);
        machine->closeFile(handle);
        EXPECT_TRUE(machine->stamp("C:\\DATA\\A.TXT").exists);
        EXPECT_EQ(machine->replaceFile("C:\\DATA\\B.TXT", "b").error,
                  unsigned(DOSERR_WRITE_PROTECT));
        EXPECT_EQ(machine->makeDirectory("C:\\NEW").error, unsigned(DOSERR_WRITE_PROTECT));
    }
    // The machine's block has ended by now, so anything written while closing it would show up as
    // well.
    EXPECT_EQ(testsupport::Differences(before, testsupport::RecordTree(dir.root())), "");
}

}  // namespace
