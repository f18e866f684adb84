// Fault injection into the machine's changes: one failing change, a failing
// disk from some change on, and a power cut, notably inside replaceFile.  (A
// full disk, which refuses only what needs space, has tests of its own.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "crt.h"
#include "dos.h"
#include "platform/core/session.h"
#include "platform/machine/host_machine.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_fixture.h"

namespace {

using platform::FaultPlan;
using platform::Session;
using testsupport::HostNames;

// A plan's number counts attempted changes, and a refused one uses up its number, so a test can
// aim at an exact step.
TEST(Faults, FailOneFailsOnlyThatChangeAndChangesNothing) {
    testsupport::MachineDir dir;
    dir.write("C:\\A.TXT", "a");
    Session session(dir.rootString());
    auto& m = session.machine();
    m.setFault({FaultPlan::Kind::FailOne, 2, DOSERR_WRITE_PROTECT});
    EXPECT_EQ(m.setAttributes("C:\\A.TXT", _A_HIDDEN).error, 0u);    // change 1
    EXPECT_EQ(m.renameFile("C:\\A.TXT", "C:\\B.TXT").error, 0x13u);  // change 2
    EXPECT_TRUE(dir.exists("C:\\A.TXT"));
    EXPECT_FALSE(dir.exists("C:\\B.TXT"));
    EXPECT_EQ(m.renameFile("C:\\A.TXT", "C:\\B.TXT").error, 0u);  // change 3
    EXPECT_TRUE(dir.exists("C:\\B.TXT"));
    // The refused rename counts too. Three changes were attempted, two of them renames, though
    // only one rename took place.
    EXPECT_EQ(m.counters().changes, 3u);
    EXPECT_EQ(m.counters().renames, 2u);
    EXPECT_EQ(m.counters().attributeChanges, 1u);
}

// Each case runs on a machine of its own, so the number 1 in the plan always means the case's own
// change and no case sees what another left behind.
TEST(Faults, EveryKindOfChangeCanFail) {
    // Each of these is one change; failed, it leaves the machine as it was.
    struct Case {
        const char* what;
        // Returns the DOS error of the change, which must be the very one the plan carries.
        std::function<unsigned(platform::Machine&)> run;
    };
    const Case cases[] = {
        {"attribute", [](platform::Machine& m) { return m.setAttributes("C:\\A.TXT", 7).error; }},
        {"delete", [](platform::Machine& m) { return m.removeFile("C:\\A.TXT").error; }},
        {"rename",
         [](platform::Machine& m) { return m.renameFile("C:\\A.TXT", "C:\\Z.TXT").error; }},
        {"mkdir", [](platform::Machine& m) { return m.makeDirectory("C:\\NEWDIR").error; }},
        {"replace", [](platform::Machine& m) { return m.replaceFile("C:\\A.TXT", "new").error; }},
        {"create",
         [](platform::Machine& m) {
             // The open must fail, so no handle comes back and there is none to close.
             int h = -1;
             return m.openFile("C:\\C.TXT", crt::_O_WRONLY | crt::_O_CREAT, 0, h).error;
         }},
        {"truncate",
         [](platform::Machine& m) {
             // Truncation happens while the file is opened, so the fault comes back from openFile
             // and not from a later write.
             int h = -1;
             return m.openFile("C:\\A.TXT", crt::_O_WRONLY | crt::_O_TRUNC, 0, h).error;
         }},
    };
    for (const auto& c : cases) {
        testsupport::MachineDir dir;
        dir.write("C:\\A.TXT", "old");
        Session session(dir.rootString());
        session.machine().setFault({FaultPlan::Kind::FailOne, 1, DOSERR_DISK_FULL});
        EXPECT_EQ(c.run(session.machine()), unsigned(DOSERR_DISK_FULL)) << c.what;
        EXPECT_EQ(dir.read("C:\\A.TXT"), "old") << c.what;
        // A.TXT starts without attributes; a value other than 0 would mean that the attribute case
        // stored its 7 although it reported a failure.
        EXPECT_EQ(dir.attributes("C:\\A.TXT"), 0u) << c.what;
        // The host's own listing is compared, so a half-made NEWDIR, C.TXT or Z.TXT shows up here,
        // and so does a temporary file left by the failed replacement.
        EXPECT_EQ(HostNames(dir.root() / "C"), (std::vector<std::string>{"A.TXT", "WINDOWS"}))
            << c.what;
    }
}

TEST(Faults, FailingDiskRefusesEveryChangeFromThenOnAndWritesNothing) {
    testsupport::MachineDir dir;
    Session session(dir.rootString());
    auto& m = session.machine();
    int handle = -1;
    ASSERT_EQ(m.openFile("C:\\LOG.TXT", crt::_O_WRONLY | crt::_O_CREAT, 0, handle).error, 0u);
    // Counting starts when the plan is set. The file was created before that, so the write of
    // "first" is change 1 and passes, and the write of "second" is change 2, where the disk begins
    // to fail.
    m.setFault({FaultPlan::Kind::FailFromOn, 2, DOSERR_DISK_FULL});
    std::uint32_t done = 0;
    EXPECT_EQ(m.writeFile(handle, "first", 5, done).error, 0u);
    EXPECT_EQ(m.writeFile(handle, "second", 6, done).error, unsigned(DOSERR_DISK_FULL));
    // A refused write has to report zero bytes itself, since the same variable served the
    // successful write before it.
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(m.writeFile(handle, "third", 5, done).error, unsigned(DOSERR_DISK_FULL));
    // Cutting the file to nothing needs no space but is a change all the same, so it is refused
    // too. Had it gone through, the content check after the close would find an empty file.
    EXPECT_EQ(m.setFileSize(handle, 0).error, unsigned(DOSERR_DISK_FULL));
    m.closeFile(handle);
    EXPECT_EQ(dir.read("C:\\LOG.TXT"), "first");
    EXPECT_EQ(m.replaceFile("C:\\LOG.TXT", "other").error, unsigned(DOSERR_DISK_FULL));
    EXPECT_EQ(dir.read("C:\\LOG.TXT"), "first");
    // Reads still work and are counted, but are not changes.
    auto changes = m.counters().changes;
    // Both counters are taken after the refused replacement, so the differences below come from
    // readWholeFile alone: one open more and no change more.
    auto opens = m.counters().opens;
    std::string content;
    ASSERT_EQ(m.readWholeFile("C:\\LOG.TXT", content, 1u << 20).error, 0u);
    EXPECT_EQ(content, "first");
    EXPECT_EQ(m.counters().changes, changes);
    EXPECT_EQ(m.counters().opens, opens + 1);
    EXPECT_GE(m.counters().bytesRead, 5u);
    // Lifted, the disk takes writes again.
    m.setFault({});
    EXPECT_EQ(m.replaceFile("C:\\LOG.TXT", "other").error, 0u);
}

TEST(Faults, PowerCutInsideReplaceFileLeavesTheOldFileWhole) {
    // The cut is tried at both changes replaceFile makes here. Change 1 puts the new content in a
    // temporary file and change 2 renames it over WIN.INI, so a cut at 1 leaves no temporary file
    // and a cut at 2 leaves a finished one.
    for (std::uint64_t cutAt : {1u, 2u}) {
        testsupport::MachineDir dir;
        dir.write("C:\\WINDOWS\\WIN.INI", "[windows]\r\nload=\r\n", _A_HIDDEN);
        {
            // The session has to end before the host folder is inspected, and before a second
            // session opens the same machine as a restart would.
            Session session(dir.rootString());
            auto& m = session.machine();
            // The plan's error is 0 because a power cut returns no DOS error; it throws PoweredOff
            // out of the call.
            m.setFault({FaultPlan::Kind::PowerCut, cutAt, 0});
            EXPECT_THROW(m.replaceFile("C:\\WINDOWS\\WIN.INI", "[windows]\r\nload=x\r\n"),
                         platform::PoweredOff);
            // Everything after the cut never happens either.
            EXPECT_THROW(m.setAttributes("C:\\WINDOWS\\WIN.INI", 0), platform::PoweredOff);
        }
        EXPECT_EQ(dir.read("C:\\WINDOWS\\WIN.INI"), "[windows]\r\nload=\r\n") << cutAt;
        EXPECT_EQ(dir.attributes("C:\\WINDOWS\\WIN.INI"), unsigned(_A_HIDDEN));
        // Cut before the rename, the new content waits in a file DOS cannot see...
        auto names = HostNames(dir.root() / "C" / "WINDOWS");
        // SYSTEM and WIN.INI are there in both runs. Only the cut at 2 adds a third name, the
        // temporary file.
        EXPECT_EQ(names.size(), cutAt == 2 ? 3u : 2u) << cutAt;
        {
            Session session(dir.rootString());
            std::vector<platform::DosEntry> entries;
            // The mask 0x16 asks for hidden (0x02), system (0x04) and directory (0x10) entries.
            // Without the hidden bit WIN.INI would be missing from the four.
            ASSERT_EQ(session.machine().find("C:\\WINDOWS\\*.*", 0x16, entries).error, 0u);
            EXPECT_EQ(entries.size(), 4u);  // . .. SYSTEM WIN.INI
        }
        // ... and the next start clears it away.
        EXPECT_EQ(HostNames(dir.root() / "C" / "WINDOWS"),
                  (std::vector<std::string>{"SYSTEM", "WIN.INI"}));
    }
}

TEST(Faults, AReplacementReachesTheDiskBeforeItTakesTheOldOnesPlace) {
    testsupport::MachineDir dir;
    dir.write("C:\\WINDOWS\\WIN.INI", "[windows]\r\n");
    Session session(dir.rootString());
    auto& m = session.machine();
    // The power goes off at the rename: the new content was flushed already.
    m.setFault({FaultPlan::Kind::PowerCut, 2, 0});
    EXPECT_THROW(m.replaceFile("C:\\WINDOWS\\WIN.INI", "[windows]\r\nload=x\r\n"),
                 platform::PoweredOff);
    // The count is read after the throw, so a sync made only after the rename could not appear in
    // it.
    EXPECT_EQ(m.counters().syncs, 1u);
    EXPECT_EQ(dir.read("C:\\WINDOWS\\WIN.INI"), "[windows]\r\n");
}

TEST(Faults, AReadFaultFailsTheNthReadOrEveryReadFromItOn) {
    testsupport::MachineDir dir;
    dir.write("C:\\A.TXT", "abcdef");
    Session session(dir.rootString());
    auto& m = session.machine();
    int handle = -1;
    ASSERT_EQ(m.openFile("C:\\A.TXT", crt::_O_RDONLY, 0, handle).error, 0u);
    char buffer[8] = {};
    std::uint32_t done = 0;
    FaultPlan plan;
    // Fails the second read only. An error of 0 selects the default, which arrives as
    // DOSERR_READ_FAULT.
    plan.reads = {2, false, 0};
    m.setFault(plan);
    EXPECT_EQ(m.readFile(handle, buffer, 2, done).error, 0u);
    EXPECT_EQ(std::string(buffer, done), "ab");
    EXPECT_EQ(m.readFile(handle, buffer, 2, done).error, unsigned(DOSERR_READ_FAULT));
    EXPECT_EQ(done, 0u);
    // Only the second failed, and it read nothing: the next goes on from there.
    EXPECT_EQ(m.readFile(handle, buffer, 2, done).error, 0u);
    EXPECT_EQ(std::string(buffer, done), "cd");
    m.closeFile(handle);
    // From the first read on, with an error of the test's own; the other kinds
    // of read fail too, and changes still go through.
    plan.reads = {1, true, DOSERR_GENERAL_FAILURE};
    m.setFault(plan);
    // Starts out filled, to show that a failed read empties the string and leaves no stale text
    // for a caller to take as the file's.
    std::string content = "untouched";
    EXPECT_EQ(m.readWholeFile("C:\\A.TXT", content, 100).error, unsigned(DOSERR_GENERAL_FAILURE));
    EXPECT_EQ(content, "");
    // With the third argument the replacement keeps a tail of the old file and must read it first.
    // That read fails, so the old file stays and no temporary file remains.
    EXPECT_EQ(m.replaceFile("C:\\A.TXT", "new|", 3).error, unsigned(DOSERR_GENERAL_FAILURE));
    EXPECT_EQ(dir.read("C:\\A.TXT"), "abcdef");
    EXPECT_EQ(HostNames(dir.root() / "C"), (std::vector<std::string>{"A.TXT", "WINDOWS"}));
    EXPECT_EQ(m.setAttributes("C:\\A.TXT", _A_HIDDEN).error, 0u);
    EXPECT_EQ(m.replaceFile("C:\\A.TXT", "whole").error, 0u);  // keeps no tail: reads nothing
    // Failed reads count as well: three readFile calls, one readWholeFile and the tail of the
    // refused replacement make five. The attribute change and the whole replacement add none.
    EXPECT_EQ(m.counters().readCalls, 5u);
    // Seen through the C runtime: the stream's error flag.
    m.setFault(plan);
    // Opening is not a read, so fopen succeeds under the same plan and the fault first shows in
    // fgets.
    crt::FILE* f = crt::fopen("C:\\A.TXT", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(crt::fgets(buffer, sizeof(buffer), f), nullptr);
    // fgets returns null at the end of a file too; only the error flag tells a failed read from an
    // empty file.
    EXPECT_TRUE(crt::ferror(f));
    crt::fclose(f);
    m.setFault({});
    EXPECT_EQ(m.readWholeFile("C:\\A.TXT", content, 100).error, 0u);
    EXPECT_EQ(content, "whole");
}

// The sweep runs when a machine opens. It takes a file only if the name begins with the prefix,
// and it goes down through all the folders of the drive.
TEST(Faults, LeftoverReplacementsGoAtAnyDepthAndNothingElseDoes) {
    testsupport::MachineDir dir;
    const std::string prefix = platform::HostMachine::kReplaceTempPrefix;
    auto deep = dir.root() / "C" / "DATA" / "SUB" / "DEEPER";
    std::filesystem::create_directories(deep);
    // A directory named like a leftover must survive, since the sweep removes files only.
    std::filesystem::create_directories(dir.root() / "C" / "DATA" / (prefix + "dir"));
    // The first two files are leftovers, one deep and one at the drive's root, and must go. The
    // last two must stay: a plain name, and one with the prefix not at its start.
    for (const auto& file :
         {deep / (prefix + "1-2-A.INI"), dir.root() / "C" / (prefix + "3-4-B.INI"),
          deep / "KEEP.INI", deep / ("x" + prefix)}) {
        std::ofstream(file) << "x";
    }
    { Session session(dir.rootString()); }
    EXPECT_EQ(HostNames(deep), (std::vector<std::string>{"KEEP.INI", "x" + prefix}));
    EXPECT_EQ(HostNames(dir.root() / "C"), (std::vector<std::string>{"DATA", "WINDOWS"}));
    EXPECT_TRUE(std::filesystem::is_directory(dir.root() / "C" / "DATA" / (prefix + "dir")));
}

// A stamp lets a caller notice that a file changed, so it cannot rest on size and time alone. Here
// four bytes overwrite four others, perhaps within one clock tick, and the stamp must still
// differ.
TEST(Faults, StampChangesWithEveryOwnChange) {
    testsupport::MachineDir dir;
    dir.write("C:\\A.INI", "1234");
    Session session(dir.rootString());
    auto& m = session.machine();
    auto before = m.stamp("C:\\A.INI");
    EXPECT_TRUE(before.exists);
    int handle = -1;
    ASSERT_EQ(m.openFile("C:\\A.INI", crt::_O_WRONLY, 0, handle).error, 0u);
    std::uint32_t done = 0;
    ASSERT_EQ(m.writeFile(handle, "abcd", 4, done).error, 0u);  // same size, same tick
    m.closeFile(handle);
    auto after = m.stamp("C:\\A.INI");
    EXPECT_NE(before, after);
    // Stamps follow DOS names, so another spelling of the case gives an equal stamp for the same
    // file.
    EXPECT_EQ(after, m.stamp("c:\\a.ini"));
    EXPECT_FALSE(m.stamp("C:\\NONE.INI").exists);
}

}  // namespace
