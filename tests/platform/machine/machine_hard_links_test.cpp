// A file that has another host name (a hard link from outside the machine)
// is never changed in place: a change through DOS first gives the machine's
// name a file of its own, so nothing of it reaches the other name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "crt.h"
#include "dos.h"
#include "platform/machine/directory_watch.h"
#include "platform/machine/machine.h"
#include "tests/support/bait_files.h"
#include "tests/support/machine_fixture.h"

namespace {

using platform::Machine;

// Opens the shared program with the given flags, writes the text if there is any, and returns the
// first DOS error, or 0. An empty text skips the write, for flags such as _O_TRUNC that already
// make the change at the open.
unsigned WriteThroughHandle(Machine& m, int flags, const std::string& text) {
    int handle = -1;
    if (unsigned error = m.openFile("C:\\DOS\\DEBUG.EXE", flags, 0, handle).error) return error;
    std::uint32_t done = 0;
    // The error is kept until the handle is closed, so a failed write leaves no handle open.
    unsigned error = text.empty() ? 0 : m.writeFile(handle, text.data(), text.size(), done).error;
    m.closeFile(handle);
    return error;
}

// One way of changing the linked file through DOS, with the state the machine's name must have
// afterwards. The function returns the DOS error, 0 on success.
struct Change {
    const char* what;
    std::function<unsigned(Machine&)> run;
    const char* content;  // what the machine's name holds afterwards
    unsigned attributes;  // and its DOS attributes
    // Only the attributes change: kept in the store by name, they need no
    // file of the name's own.
    bool attributesOnly = false;
};

class HardLinks : public ::testing::TestWithParam<bool> {};  // the attribute store in a file

// Every change runs on a new machine with a new shared file, because after one change the two
// names may no longer be the same file.
TEST_P(HardLinks, AChangeThroughDosNeverReachesTheOtherName) {
    // Each case that changes the content ends with the archive attribute set, while the attribute
    // case ends with exactly the bits it asked for. The write in place covers only the first two
    // bytes, so "MZ shared program" becomes "XX shared program".
    const std::vector<Change> changes = {
        {"attributes",
         [](Machine& m) {
             return m.setAttributes("C:\\DOS\\DEBUG.EXE", _A_RDONLY | _A_HIDDEN).error;
         },
         "MZ shared program", _A_RDONLY | _A_HIDDEN, true},
        {"a write in place", [](Machine& m) { return WriteThroughHandle(m, crt::_O_WRONLY, "XX"); },
         "XX shared program", _A_ARCH},
        {"a write at the end",
         [](Machine& m) { return WriteThroughHandle(m, crt::_O_WRONLY | crt::_O_APPEND, "!"); },
         "MZ shared program!", _A_ARCH},
        {"truncation",
         [](Machine& m) { return WriteThroughHandle(m, crt::_O_WRONLY | crt::_O_TRUNC, ""); }, "",
         _A_ARCH},
        {"a change of size",
         [](Machine& m) {
             int handle = -1;
             if (unsigned e = m.openFile("C:\\DOS\\DEBUG.EXE", crt::_O_RDWR, 0, handle).error)
                 return e;
             unsigned error = m.setFileSize(handle, 2).error;
             m.closeFile(handle);
             return error;
         },
         "MZ", _A_ARCH},
        {"a replacement",
         [](Machine& m) { return m.replaceFile("C:\\DOS\\DEBUG.EXE", "new").error; }, "new",
         _A_ARCH},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        testsupport::MachineDir dir;
        // The store is chosen in machine.ini, which therefore has to be written before the machine
        // opens.
        if (GetParam()) dir.writeMachineIni("[Platform]\nAttributeStore=file\n");
        testsupport::Bait bait;
        const auto shared = bait.file("shared.exe", "MZ shared program", 0755);
        std::filesystem::create_directories(dir.host("C:\\DOS"));
        // A hard link cannot cross file systems, so the bait and the machine must lie on the same
        // one.
        std::filesystem::create_hard_link(shared, dir.host("C:\\DOS\\DEBUG.EXE"));
        struct stat before {};
        ASSERT_EQ(::stat(shared.c_str(), &before), 0);
        // Recorded only after the link is made, since making it already changes the shared file's
        // link count and change time.
        bait.record();
        {
            auto m = Machine::open(dir.rootString());
            ASSERT_EQ(c.run(*m), 0u);
            unsigned attrs = 0;
            ASSERT_EQ(m->getAttributes("C:\\DOS\\DEBUG.EXE", attrs).error, 0u);
            EXPECT_EQ(attrs, c.attributes);
            // No leftover beside it.
            std::vector<platform::DosEntry> entries;
            ASSERT_EQ(m->find("C:\\DOS\\*.*", 0x16, entries).error, 0u);
            // The three entries are ".", ".." and DEBUG.EXE.
            EXPECT_EQ(entries.size(), 3u);
        }
        // Counted on the host as well, where a temporary file that DOS does not list would still
        // show.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.host("C:\\DOS")),
                                std::filesystem::directory_iterator()),
                  1);
        // The other name keeps its content, mode, attributes and times; only
        // its link count and change time say that it lost a name.
        EXPECT_EQ(bait.changes({"shared.exe"}), "");
        // Extended attributes belong to the file and not to a name, so setting them would reach
        // the other name unless the machine's name had its own file. Only an attribute change with
        // the store in a file leaves the link in place: two links and the same inode. In every
        // other case the shared file is down to one link and the inodes differ.
        const bool ownFile = !(c.attributesOnly && GetParam());
        struct stat after {};
        ASSERT_EQ(::stat(shared.c_str(), &after), 0);
        EXPECT_EQ(after.st_nlink, ownFile ? 1u : 2u);
        struct stat own {};
        ASSERT_EQ(::stat(dir.host("C:\\DOS\\DEBUG.EXE").c_str(), &own), 0);
        EXPECT_EQ(own.st_ino != before.st_ino, ownFile);
        // The separate file takes over the host mode of the shared one, here with its execute
        // bits.
        EXPECT_EQ(own.st_mode & 0777, 0755u);
        EXPECT_EQ(dir.read("C:\\DOS\\DEBUG.EXE"), c.content);  // last: a read moves the access time
    }
}

TEST_P(HardLinks, TheOwnCopyKeepsTheFileAsItWasAndItsHoles) {
    testsupport::MachineDir dir;
    if (GetParam()) dir.writeMachineIni("[Platform]\nAttributeStore=file\n");
    testsupport::Bait bait;
    const auto shared = bait.file("sparse.dat", "", 0640);
    {
        // 64 MB with one block of data in the middle.
        std::FILE* f = std::fopen(shared.c_str(), "r+");
        ASSERT_NE(f, nullptr);
        std::fseek(f, 32 << 20, SEEK_SET);
        std::fputs("data in a hole", f);
        std::fclose(f);
        // Extends the file to 64 MB without writing, so the space after the text is a hole like
        // the space before it.
        ASSERT_EQ(::truncate(shared.c_str(), 64 << 20), 0);
    }
    std::filesystem::create_hard_link(shared, dir.host("C:\\SPARSE.DAT"));
    struct stat before {};
    ASSERT_EQ(::stat(shared.c_str(), &before), 0);
    auto m = Machine::open(dir.rootString());
    // With extended attributes this makes the copy that the checks below examine. With the store
    // in a file the link stays, and the same checks look at the shared file itself.
    ASSERT_EQ(m->setAttributes("C:\\SPARSE.DAT", _A_HIDDEN).error, 0u);
    struct stat own {};
    ASSERT_EQ(::stat(dir.host("C:\\SPARSE.DAT").c_str(), &own), 0);
    EXPECT_EQ(own.st_size, before.st_size);
    // The modification time must survive to the nanosecond, because an attribute change is not a
    // change of content.
    EXPECT_EQ(own.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(own.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // Blocks are counted in units of 512 bytes, so the allowance of 8 is 4 KB. A copy that wrote
    // out the holes would take about 131072 blocks.
    EXPECT_LE(own.st_blocks, before.st_blocks + 8);  // the holes stayed holes
    int handle = -1;
    ASSERT_EQ(m->openFile("C:\\SPARSE.DAT", crt::_O_RDONLY, 0, handle).error, 0u);
    std::int64_t at = 0;
    ASSERT_EQ(m->seekFile(handle, 32 << 20, 0, at).error, 0u);
    // One byte longer than the 14 that are read, and zeroed, so the text ends in a null.
    char text[15] = {};
    std::uint32_t done = 0;
    ASSERT_EQ(m->readFile(handle, text, 14, done).error, 0u);
    EXPECT_EQ(std::string(text), "data in a hole");
    m->closeFile(handle);
}

TEST_P(HardLinks, ReadingOrRemovingTheMachinesNameChangesNothingOfTheOtherName) {
    testsupport::MachineDir dir;
    if (GetParam()) dir.writeMachineIni("[Platform]\nAttributeStore=file\n");
    testsupport::Bait bait;
    const auto shared = bait.file("shared.ini", "[windows]\r\n", 0600, _A_HIDDEN);
    std::filesystem::create_hard_link(shared, dir.host("C:\\WINDOWS\\WIN.INI"));
    bait.record();
    auto m = Machine::open(dir.rootString());
    std::string content;
    ASSERT_EQ(m->readWholeFile("C:\\WINDOWS\\WIN.INI", content, 1 << 20).error, 0u);
    EXPECT_EQ(content, "[windows]\r\n");
    // No file is named as an exception here: a read may not even alter the link count.
    EXPECT_EQ(bait.changes(), "");
    ASSERT_EQ(m->removeFile("C:\\WINDOWS\\WIN.INI").error, 0u);
    // Removal takes away only the machine's name, so the shared file may differ by the lost link
    // and nothing else.
    EXPECT_EQ(bait.changes({"shared.ini"}), "");
}

// A change to the attributes a file has already is still a change through
// DOS: a file with another host name gets a file of its own under the
// machine's name, whatever the machine kept of it and however it knows.
TEST(HardLinksKept, AChangeToTheValueThereAlreadyStillGivesTheNameAFileOfItsOwn) {
    struct Case {
        const char* what;
        bool linkedAfterTheSearch;  // else: from before the machine opened
    };
    for (bool watched : {true, false}) {
        for (const Case& c : {Case{"another name from the start", false},
                              Case{"another name given after the search", true}}) {
            SCOPED_TRACE(std::string(c.what) + (watched ? ", watched" : ", by stamps"));
            testsupport::MachineDir dir;
            dir.mkdir("C:\\DATA");
            testsupport::Bait bait;
            const auto shared = bait.file("shared.txt", "12345", 0644, _A_ARCH);
            const auto name = dir.host("C:\\DATA\\F.TXT");
            if (!c.linkedAfterTheSearch)
                std::filesystem::create_hard_link(shared, name);
            else
                std::filesystem::copy_file(shared, name);
            if (c.linkedAfterTheSearch) testsupport::WriteDosAttributes(name, _A_ARCH);
            platform::UseDirectoryWatch(watched);
            auto m = Machine::open(dir.rootString());
            platform::UseDirectoryWatch(true);
            // Everything the machine may keep of it asked for: its search
            // entry (status and attributes) and its attributes.
            std::vector<platform::DosEntry> entries;
            ASSERT_EQ(m->find("C:\\DATA\\*.*", 0x16, entries).error, 0u);
            unsigned attrs = 0;
            ASSERT_EQ(m->getAttributes("C:\\DATA\\F.TXT", attrs).error, 0u);
            ASSERT_EQ(attrs, unsigned(_A_ARCH));
            if (c.linkedAfterTheSearch) {
                std::filesystem::remove(shared);
                std::filesystem::create_hard_link(name, shared);
            }
            bait.record();
            struct stat before {};
            ASSERT_EQ(::stat(shared.c_str(), &before), 0);
            ASSERT_EQ(before.st_nlink, 2u);
            ASSERT_EQ(m->setAttributes("C:\\DATA\\F.TXT", _A_ARCH).error, 0u);
            struct stat own {};
            struct stat other {};
            ASSERT_EQ(::stat(name.c_str(), &own), 0);
            ASSERT_EQ(::stat(shared.c_str(), &other), 0);
            EXPECT_NE(own.st_ino, before.st_ino) << "the name has no file of its own";
            EXPECT_EQ(other.st_nlink, 1u);
            EXPECT_EQ(dir.attributes("C:\\DATA\\F.TXT"), unsigned(_A_ARCH));
            EXPECT_EQ(bait.changes({"shared.txt"}), "");
            EXPECT_EQ(dir.read("C:\\DATA\\F.TXT"), "12345");
        }
    }
}

// Runs each test twice, first with the attributes kept as extended attributes and then with the
// store in a file. The names tell the two runs apart in the output.
INSTANTIATE_TEST_SUITE_P(Stores, HardLinks, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "StoreFile" : "ExtendedAttributes");
                         });

}  // namespace
