// The WIN.INI safeguard: the text copy (line ends, long lines, Ctrl-Z, a
// destination that cannot be written or fills up) and the restore from WIN.LCK.
#include <string>
#include <vector>

#include "lockdown/lockdown.h"
#include "lockdown_fixture.h"

namespace lockdowntest {
namespace {

constexpr const char* kSource = "C:\\WINDOWS\\SOURCE.TXT";
constexpr const char* kDestination = "C:\\WINDOWS\\DEST.TXT";

class CopyTextFileTest : public LockdownTest {};

TEST_F(CopyTextFileTest, CopiesTheTextAsTheRuntimeReadsAndWritesIt) {
    struct Case {
        const char* label;
        std::string source;
        std::string destination;
    };
    const std::string longLine(600, 'L');
    const std::vector<Case> cases = {
        {"CR LF lines", "[windows]\r\nload=a\r\n", "[windows]\r\nload=a\r\n"},
        {"empty source", "", ""},
        {"LF line ends become CR LF", "a\nb\n", "a\r\nb\r\n"},
        {"a last line without line end", "a\r\nb", "a\r\nb"},
        {"a line of 600 characters arrives whole", longLine + "\r\nnext\r\n",
         longLine + "\r\nnext\r\n"},
        {"Ctrl-Z ends the source",
         "a\r\nb\x1A"
         "c\r\n",
         "a\r\nb"},
        {"a lone CR is kept", "a\rb\r\n", "a\rb\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::MachineDir fresh;
        fresh.write(kSource, c.source);
        fresh.write(kDestination, "old content that is longer than the new one\r\n");
        platform::Session caseSession(fresh.rootString());
        EXPECT_TRUE(CopyTextFile(kSource, kDestination));
        EXPECT_EQ(fresh.read(kDestination), c.destination);
        EXPECT_EQ(fresh.read(kSource), c.source) << "the source is only read";
    }
}

TEST_F(CopyTextFileTest, AMissingSourceLeavesTheDestinationAlone) {
    m.write(kDestination, "keep\r\n");
    Boot();
    EXPECT_FALSE(CopyTextFile("C:\\WINDOWS\\NONE.TXT", kDestination));
    EXPECT_EQ(m.read(kDestination), "keep\r\n");
    EXPECT_FALSE(CopyTextFile("C:\\WINDOWS\\NONE.TXT", "C:\\WINDOWS\\NEW.TXT"));
    EXPECT_FALSE(m.exists("C:\\WINDOWS\\NEW.TXT"));
}

TEST_F(CopyTextFileTest, AReadOnlyDestinationStaysUnchanged) {
    m.write(kSource, "new\r\n");
    m.write(kDestination, "keep\r\n", 0x01);
    Boot();
    EXPECT_FALSE(CopyTextFile(kSource, kDestination));
    EXPECT_EQ(m.read(kDestination), "keep\r\n");
    EXPECT_EQ(Attributes(kDestination), 1u);
    // The source was closed again: it can be replaced.
    m.write(kSource, "other\r\n");
    EXPECT_TRUE(CopyTextFile(kSource, "C:\\WINDOWS\\NEW.TXT"));
}

TEST_F(CopyTextFileTest, ADestinationThatFailsToOpenOnceIsOpenedAgain) {
    m.write(kSource, "new\r\n");
    m.write(kDestination, "old\r\n");
    Boot();
    // The first open for writing (which empties the file) fails; the second succeeds.
    PlanFault(platform::FaultPlan::Kind::FailOne, 1, 0x1F);
    EXPECT_TRUE(CopyTextFile(kSource, kDestination));
    EXPECT_EQ(m.read(kDestination), "new\r\n");
}

TEST_F(CopyTextFileTest, AFailedOpenOfTheDestinationLeavesACopyOrWhatWasThere) {
    // Opening the destination for writing is the first change: creating it
    // when it is missing, emptying it when it exists.  When it fails, the file
    // is made without emptying it and opened again.  Either the copy is made,
    // or the destination is as it was: missing, or with its old text.
    struct Case {
        const char* label;
        bool existing;
        platform::FaultPlan::Kind kind;
        bool copied;
    };
    const std::vector<Case> cases = {
        {"missing, the first open fails once", false, platform::FaultPlan::Kind::FailOne, true},
        {"existing, the first open fails once", true, platform::FaultPlan::Kind::FailOne, true},
        {"missing, the disk is full", false, platform::FaultPlan::Kind::DiskFull, false},
        {"existing, the disk fails", true, platform::FaultPlan::Kind::FailFromOn, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::MachineDir fresh;
        fresh.write(kSource, "new\r\n");
        if (c.existing) fresh.write(kDestination, "old\r\n");
        platform::Session caseSession(fresh.rootString());
        platform::FaultPlan plan;
        plan.kind = c.kind;
        plan.atChange = 1;
        caseSession.machine().setFault(plan);
        EXPECT_EQ(CopyTextFile(kSource, kDestination), c.copied ? TRUE : FALSE);
        if (c.copied) {
            EXPECT_EQ(fresh.read(kDestination), "new\r\n");
        } else if (c.existing) {
            EXPECT_EQ(fresh.read(kDestination), "old\r\n");
        } else {
            EXPECT_FALSE(fresh.exists(kDestination));
        }
    }
}

TEST_F(CopyTextFileTest, ADestinationThatCannotBeOpenedIsNotCreated) {
    m.write(kSource, "new\r\n");
    Boot();
    EXPECT_FALSE(CopyTextFile(kSource, "C:\\NODIR\\DEST.TXT"));
    EXPECT_FALSE(m.exists("C:\\NODIR"));
}

TEST_F(CopyTextFileTest, AWriteThatFailsPartWayDeletesTheHalfWrittenCopy) {
    std::string big;
    for (int i = 0; i < 2000; ++i) big += "line " + std::to_string(i) + " of the source text\r\n";
    m.write(kSource, big);
    Boot();
    // The first change empties the destination; one of the writes after it fails.
    for (std::uint64_t at : {2u, 3u, 5u}) {
        SCOPED_TRACE(at);
        PlanFault(platform::FaultPlan::Kind::FailOne, at, 0x27);
        EXPECT_FALSE(CopyTextFile(kSource, kDestination));
        EXPECT_FALSE(m.exists(kDestination));
        PlanFault(platform::FaultPlan::Kind::None, 0);
    }
    EXPECT_TRUE(CopyTextFile(kSource, kDestination));
    EXPECT_EQ(m.read(kDestination), big);
}

TEST_F(CopyTextFileTest, AReadOfTheSourceThatFailsPartWayIsAFailedCopy) {
    // The source is read in many pieces; one of them fails.  A copy that
    // stopped there is as short as one whose write failed: it is deleted and
    // the copy reports its failure, never a shortened file as a whole copy.
    std::string big;
    for (int i = 0; i < 2000; ++i) big += "line " + std::to_string(i) + " of the source text\r\n";
    int failed = 0;
    for (std::uint64_t read = 1; read <= 6; ++read) {
        SCOPED_TRACE("read " + std::to_string(read) + " fails");
        testsupport::MachineDir fresh;
        fresh.write(kSource, big);
        platform::Session caseSession(fresh.rootString());
        platform::FaultPlan plan;
        plan.reads.atRead = read;
        caseSession.machine().setFault(plan);
        if (CopyTextFile(kSource, kDestination)) {
            EXPECT_EQ(fresh.read(kDestination), big);
        } else {
            EXPECT_FALSE(fresh.exists(kDestination));
            ++failed;
        }
    }
    EXPECT_GT(failed, 2) << "the failing reads did not fall in the copy";
}

TEST_F(CopyTextFileTest, ASmallCopyWhoseOnlyWriteFailsAtTheCloseIsAFailureToo) {
    m.write(kSource, "[windows]\r\nload=x\r\n");
    Boot();
    // Change 1 empties the destination; change 2 is the buffered write at the close.
    PlanFault(platform::FaultPlan::Kind::FailOne, 2, 0x27);
    EXPECT_FALSE(CopyTextFile(kSource, kDestination));
    EXPECT_FALSE(m.exists(kDestination));
}

TEST_F(CopyTextFileTest, ADiskThatStaysFullIsReported) {
    m.write(kSource, std::string(20000, 'x') + "\r\n");
    Boot();
    PlanFault(platform::FaultPlan::Kind::FailFromOn, 2, 0x27);
    EXPECT_FALSE(CopyTextFile(kSource, kDestination));
}

TEST_F(CopyTextFileTest, PathsOfTwoHundredAndSixtyOrMoreAreRefused) {
    m.write(kSource, "text\r\n");
    Boot();
    std::string longPath = "C:\\WINDOWS";
    while (longPath.size() < 262) longPath += "\\.";
    std::string longSource = longPath + "\\SOURCE.TXT";
    std::string longDestination = longPath + "\\DEST.TXT";
    EXPECT_FALSE(CopyTextFile(longSource.c_str(), kDestination));
    EXPECT_FALSE(CopyTextFile(kSource, longDestination.c_str()));
    EXPECT_FALSE(m.exists(kDestination));
}

class RestoreWinIniTest : public LockdownTest {
  protected:
    void Lay(const std::string& settings, bool withBackup) {
        Settings(settings);
        m.write(kWinIniPath, "[windows]\r\nload=changed\r\n");
        if (withBackup) m.write(kWinLckPath, "[windows]\r\nload=original\r\nrun=x\r\n", 0x07);
    }
};

TEST_F(RestoreWinIniTest, PutsWinIniBackOnlyWithTheSwitchOnAndABackup) {
    struct Case {
        const char* label;
        const char* settings;
        bool backup;
        unsigned winIniAttributes;
        bool restored;
    };
    const std::vector<Case> cases = {
        {"switch off: both files stay", "Printer=0\r\n", true, 0, false},
        {"switch missing: off", "", true, 0, false},
        {"switch on: WIN.INI back, the backup gone", "Printer=1\r\n", true, 0, true},
        {"switch on, no backup: nothing", "Printer=1\r\n", false, 0, false},
        // The owner made WIN.INI read-only: it is made writable for the copy
        // and gets its attributes back, so the backup is used up and the
        // machine ends unlocked.
        {"a read-only WIN.INI is restored and stays read-only", "Printer=1\r\n", true, 1, true},
        {"a hidden system WIN.INI too", "Printer=1\r\n", true, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::MachineDir fresh;
        fresh.write(kSettingsPath, std::string("[OrvaneWard]\r\n") + c.settings);
        fresh.write(kWinIniPath, "[windows]\r\nload=changed\r\n", c.winIniAttributes);
        if (c.backup) fresh.write(kWinLckPath, "[windows]\r\nload=original\r\nrun=x\r\n", 0x07);
        platform::Session caseSession(fresh.rootString());
        EXPECT_EQ(RestoreWinIni(), c.restored ? TRUE : FALSE);
        EXPECT_EQ(fresh.read(kWinIniPath), c.restored ? "[windows]\r\nload=original\r\nrun=x\r\n"
                                                      : "[windows]\r\nload=changed\r\n");
        EXPECT_EQ(fresh.attributes(kWinIniPath) & 7u, c.winIniAttributes);
        EXPECT_EQ(fresh.exists(kWinLckPath), c.backup && !c.restored);
        if (c.backup && !c.restored) {
            EXPECT_EQ(fresh.attributes(kWinLckPath) & 7u, 7u);
        }
    }
}

TEST_F(RestoreWinIniTest, ADiskFullDuringTheCopyBackKeepsTheBackup) {
    // Change 1 clears WIN.LCK's attributes, change 2 empties WIN.INI, change 3
    // is the write into it.  A full disk and a single failed write still let
    // deletions and attribute changes through: WIN.LCK must survive them, and
    // be protected again.  A failing disk fails those too.
    struct Case {
        const char* label;
        platform::FaultPlan::Kind kind;
        std::uint64_t atChange;
        unsigned lckAttributes;
    };
    const std::vector<Case> cases = {
        {"disk full from the emptying on", platform::FaultPlan::Kind::DiskFull, 2, 7},
        {"disk full from the write on", platform::FaultPlan::Kind::DiskFull, 3, 7},
        {"the one write fails", platform::FaultPlan::Kind::FailOne, 3, 7},
        {"a failing disk from the write on", platform::FaultPlan::Kind::FailFromOn, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::MachineDir fresh;
        fresh.write(kSettingsPath, "[OrvaneWard]\r\nPrinter=1\r\n");
        fresh.write(kWinIniPath, "[windows]\r\nload=changed\r\n");
        fresh.write(kWinLckPath, "[windows]\r\nload=original\r\nrun=x\r\n", 0x07);
        platform::Session caseSession(fresh.rootString());
        platform::FaultPlan plan;
        plan.kind = c.kind;
        plan.atChange = c.atChange;
        plan.dosError = 0x27;
        caseSession.machine().setFault(plan);
        EXPECT_FALSE(RestoreWinIni());
        ASSERT_TRUE(fresh.exists(kWinLckPath));
        EXPECT_EQ(fresh.read(kWinLckPath), "[windows]\r\nload=original\r\nrun=x\r\n");
        EXPECT_EQ(fresh.attributes(kWinLckPath), c.lckAttributes);
    }
}

TEST_F(RestoreWinIniTest, AFirstOpenThatFailsOnceStillRestoresAndDeletesTheBackup) {
    Lay("Printer=1\r\n", true);
    Boot();
    // Change 2 is the first open of WIN.INI for writing; the second one succeeds.
    PlanFault(platform::FaultPlan::Kind::FailOne, 2, 0x1F);
    EXPECT_TRUE(RestoreWinIni());
    EXPECT_EQ(m.read(kWinIniPath), "[windows]\r\nload=original\r\nrun=x\r\n");
    EXPECT_FALSE(m.exists(kWinLckPath));
}

// The backup is written under its other name and renamed once whole.  A copy
// that succeeded but whose rename failed is a full, unprotected copy of
// WIN.INI: it must not stay behind, and neither must a copy cut short at any
// other change.
class WinIniBackupTest : public LockdownTest {};

TEST_F(WinIniBackupTest, NoFailedChangeLeavesTheTemporaryCopy) {
    const std::string winIni = "[windows]\r\nload=nag.exe\r\nrun=clock.exe\r\n";
    const std::string temporary = "C:\\WINDOWS\\WINLCK.$$$";
    char winIniPath[PATH_SIZE];
    auto run = [&](std::uint64_t failAt, platform::FsCounters* spent) {
        m.write(kWinIniPath, winIni);
        Boot();
        EXPECT_TRUE(GetWinIniPath(winIniPath));
        if (failAt != 0) PlanFault(platform::FaultPlan::Kind::FailOne, failAt, 0x1F);
        platform::FsCounters before = session->machine().counters();
        BOOL made = MakeWinIniBackup(winIniPath);
        platform::FsCounters after = session->machine().counters();
        if (spent != nullptr) {
            spent->changes = after.changes - before.changes;
            spent->renames = after.renames - before.renames;
        }
        session.reset();
        EXPECT_FALSE(m.exists(temporary)) << "a failure at change " << failAt << " left it";
        EXPECT_EQ(m.read(kWinIniPath), winIni);
        if (made) {
            EXPECT_EQ(m.read(kWinLckPath), winIni);
        } else {
            EXPECT_FALSE(m.exists(kWinLckPath)) << failAt;
        }
        m.remove(kWinLckPath);
        return made;
    };
    platform::FsCounters whole;
    ASSERT_TRUE(run(0, &whole));
    ASSERT_EQ(whole.renames, 1u);
    // The rename is the change before the last one (the backup's protection).
    platform::FsCounters renameFailed;
    EXPECT_FALSE(run(whole.changes - 1, &renameFailed));
    EXPECT_EQ(renameFailed.renames, 1u) << "the failing change was the rename";
    for (std::uint64_t at = 1; at <= whole.changes; ++at) {
        SCOPED_TRACE(at);
        run(at, nullptr);
    }
}

}  // namespace
}  // namespace lockdowntest
