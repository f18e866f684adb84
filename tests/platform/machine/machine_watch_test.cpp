// What the machine keeps of its directories (listings, descriptors, the
// status and DOS attributes of entries) while it watches them: every change
// the host user makes between two DOS calls is seen by the second, a change
// the machine was asked for is made even where what it kept says it is made
// already only if nothing changed it since, and nothing kept leads outside
// the machine directory.
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dos.h"
#include "platform/machine/directory_cache.h"
#include "platform/machine/directory_watch.h"
#include "platform/machine/machine.h"
#include "platform/machine/no_follow.h"
#include "tests/support/bait_files.h"
#include "tests/support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
using platform::DosEntry;
using platform::Machine;

constexpr unsigned kAll = _A_HIDDEN | _A_SYSTEM | _A_SUBDIR;

std::vector<DosEntry> Find(Machine& m, const std::string& pattern) {
    std::vector<DosEntry> entries;
    m.find(pattern, kAll, entries);
    return entries;
}

const DosEntry* Named(const std::vector<DosEntry>& entries, const std::string& name) {
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const DosEntry& e) { return e.name == name; });
    return it == entries.end() ? nullptr : &*it;
}

// Whether this host can watch directories at all (inotify, and /proc to
// name a directory by its descriptor); where it can, the machine must.
bool HostCanWatch() {
    const int fd = ::inotify_init1(IN_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    struct statfs fs {};
    return ::statfs("/proc/self/fd", &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// A machine that keeps all of C:\DATA: its listing read and each entry's
// status and attributes asked for once.
struct KeptMachine {
    testsupport::MachineDir dir;
    std::unique_ptr<Machine> m;
    KeptMachine() {
        dir.write("C:\\DATA\\F.TXT", "12345", _A_ARCH);
        dir.write("C:\\DATA\\G.TXT", "x");
        dir.mkdir("C:\\DATA\\SUB");
        dir.write("C:\\DATA\\SUB\\IN.TXT", "inner");
        m = Machine::open(dir.rootString());
        Find(*m, "C:\\DATA\\*.*");
        unsigned attrs = 0;
        m->getAttributes("C:\\DATA\\F.TXT", attrs);
    }
    // False (the test skipped) on a host that cannot watch; a machine that
    // does not watch where the host can fails the test.
    bool watching() const {
        if (!HostCanWatch()) return false;
        EXPECT_GT(m->counters().watchReads, 0u) << "the machine does not watch";
        return m->counters().watchReads > 0;
    }
    fs::path host(const std::string& name) const { return dir.root() / "C" / "DATA" / name; }
};

struct OutsideChange {
    const char* what;
    std::function<void(KeptMachine&)> change;
    // What DOS sees of C:\DATA\F.TXT afterwards: its search entry (nullptr
    // name: none) and its attributes (error 2: not there).
    const char* foundAs;
    std::uint32_t size;
    unsigned attributes;
    unsigned error;
};

TEST(Watch, EveryOutsideChangeBetweenTwoCallsIsSeenByTheSecond) {
    const std::vector<OutsideChange> changes = {
        {"attributes",
         [](KeptMachine& k) { testsupport::WriteDosAttributes(k.host("F.TXT"), _A_HIDDEN); },
         "F.TXT", 5, _A_HIDDEN, 0},
        {"content", [](KeptMachine& k) { k.dir.write("C:\\DATA\\F.TXT", "1234567", _A_ARCH); },
         "F.TXT", 7, _A_ARCH, 0},
        {"cut short through a handle of the host",
         [](KeptMachine& k) { ASSERT_EQ(::truncate(k.host("F.TXT").c_str(), 2), 0); }, "F.TXT", 2,
         _A_ARCH, 0},
        {"removed", [](KeptMachine& k) { fs::remove(k.host("F.TXT")); }, nullptr, 0, 0, 2},
        {"renamed away", [](KeptMachine& k) { fs::rename(k.host("F.TXT"), k.host("H.TXT")); },
         nullptr, 0, 0, 2},
        {"another file renamed over it",
         [](KeptMachine& k) { fs::rename(k.host("G.TXT"), k.host("F.TXT")); }, "F.TXT", 1, 0, 0},
        {"replaced by a directory",
         [](KeptMachine& k) {
             fs::remove(k.host("F.TXT"));
             fs::create_directory(k.host("F.TXT"));
         },
         "F.TXT", 0, _A_SUBDIR, 0},
        {"replaced by a link",
         [](KeptMachine& k) {
             fs::remove(k.host("F.TXT"));
             fs::create_symlink("G.TXT", k.host("F.TXT"));
         },
         nullptr, 0, 0, 2},
        // Of two host names for one DOS name, the first in byte order is seen.
        {"a second host name that comes first",
         [](KeptMachine& k) {
             fs::rename(k.host("F.TXT"), k.host("f.txt"));
             k.dir.write("C:\\DATA\\f.txt", "lower", _A_SYSTEM);
             std::ofstream(k.host("F.TXT")) << "upper!";
             testsupport::WriteDosAttributes(k.host("F.TXT"), _A_RDONLY);
         },
         "F.TXT", 6, _A_RDONLY, 0},
    };
    for (const OutsideChange& c : changes) {
        SCOPED_TRACE(c.what);
        KeptMachine k;
        if (!k.watching()) GTEST_SKIP() << "this host cannot watch";
        c.change(k);
        unsigned attrs = 0;
        EXPECT_EQ(k.m->getAttributes("C:\\DATA\\F.TXT", attrs).error, c.error);
        if (c.error == 0) {
            EXPECT_EQ(attrs, c.attributes);
        }
        for (const char* pattern : {"C:\\DATA\\*.*", "C:\\DATA\\F.TXT"}) {
            SCOPED_TRACE(pattern);
            const auto entries = Find(*k.m, pattern);
            const DosEntry* f = Named(entries, "F.TXT");
            if (c.foundAs == nullptr) {
                EXPECT_EQ(f, nullptr);
                continue;
            }
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->size, c.size);
            EXPECT_EQ(f->attributes, c.attributes);
        }
    }
}

TEST(Watch, ANewTimeFromOutsideIsSeenInTheSearch) {
    KeptMachine k;
    if (!k.watching()) GTEST_SKIP() << "this host cannot watch";
    const auto before = Find(*k.m, "C:\\DATA\\F.TXT");
    ASSERT_EQ(before.size(), 1u);
    fs::last_write_time(k.host("F.TXT"),
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    const auto after = Find(*k.m, "C:\\DATA\\F.TXT");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0].dosDate, before[0].dosDate);
}

TEST(Watch, AKeptDirectoryMovedOutOfTheMachineLeadsNowhere) {
    KeptMachine k;
    if (!k.watching()) GTEST_SKIP() << "this host cannot watch";
    unsigned attrs = 0;
    ASSERT_EQ(k.m->getAttributes("C:\\DATA\\SUB\\IN.TXT", attrs).error, 0u);  // kept open
    testsupport::Bait bait;
    fs::rename(k.host("SUB"), bait.root() / "SUB");
    bait.record();
    EXPECT_EQ(k.m->getAttributes("C:\\DATA\\SUB\\IN.TXT", attrs).error, 3u);
    EXPECT_EQ(k.m->setAttributes("C:\\DATA\\SUB\\IN.TXT", _A_HIDDEN).error, 3u);
    EXPECT_EQ(k.m->replaceFile("C:\\DATA\\SUB\\IN.TXT", "new").error, 3u);
    EXPECT_EQ(bait.changes(), "");
    // A directory of the same name made since is the one found.
    k.dir.write("C:\\DATA\\SUB\\IN.TXT", "again");
    EXPECT_EQ(k.m->setAttributes("C:\\DATA\\SUB\\IN.TXT", _A_HIDDEN).error, 0u);
    EXPECT_EQ(k.dir.attributes("C:\\DATA\\SUB\\IN.TXT"), unsigned(_A_HIDDEN));
    EXPECT_EQ(bait.changes(), "");
}

TEST(Watch, AChangeToWhatIsSoAlreadyWritesNothingAndIsStillAChange) {
    KeptMachine k;
    if (!k.watching()) GTEST_SKIP() << "this host cannot watch";
    struct stat before {};
    ASSERT_EQ(::stat(k.host("F.TXT").c_str(), &before), 0);
    const platform::FsCounters counted = k.m->counters();
    ASSERT_EQ(k.m->setAttributes("C:\\DATA\\F.TXT", _A_ARCH).error, 0u);
    // Two host calls, the read of the watch and a look at the file (for a
    // name it may have been given elsewhere); the change is counted and gated
    // like every change.
    EXPECT_EQ(k.m->counters().hostCalls - counted.hostCalls, 2u);
    EXPECT_EQ(k.m->counters().changes - counted.changes, 1u);
    EXPECT_EQ(k.m->counters().attributeChanges - counted.attributeChanges, 1u);
    struct stat after {};
    ASSERT_EQ(::stat(k.host("F.TXT").c_str(), &after), 0);
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    // A fault planned for that change fails it as it would any other.
    k.m->setFault(platform::FaultPlan(platform::FaultPlan::Kind::FailOne, 1, 0x1F));
    EXPECT_EQ(k.m->setAttributes("C:\\DATA\\F.TXT", _A_ARCH).error, 0x1Fu);
}

TEST(Watch, AChangeFromOutsideBeforeTheCallIsWrittenOver) {
    KeptMachine k;
    if (!k.watching()) GTEST_SKIP() << "this host cannot watch";
    testsupport::WriteDosAttributes(k.host("F.TXT"), _A_HIDDEN | _A_ARCH);
    ASSERT_EQ(k.m->setAttributes("C:\\DATA\\F.TXT", _A_ARCH).error, 0u);
    EXPECT_EQ(testsupport::ReadDosAttributes(k.host("F.TXT")), unsigned(_A_ARCH));
}

// The check before a change to what a watched directory kept of a file is
// skipped: the file asked now must be the very file kept, with no other host
// name (a name given and changed through outside would show in neither the
// watch nor, within one tick of the host's clock, the change time), and
// unchanged since.
TEST(Watch, AFileIsStillAsKeptOnlyWithOneHostNameAndTheSameChangeTime) {
    struct stat kept {};
    kept.st_mode = S_IFREG | 0644;
    kept.st_nlink = 1;
    kept.st_ino = 77;
    kept.st_dev = 5;
    kept.st_ctim = {1000, 500};
    const platform::DirectoryCache::Status status = platform::DirectoryCache::StatusOf(kept);
    struct Case {
        const char* what;
        std::function<void(struct stat&)> change;
        bool still;
    };
    for (const Case& c : {
             Case{"as it was", [](struct stat&) {}, true},
             Case{"another host name, the same change time",
                  [](struct stat& st) { st.st_nlink = 2; }, false},
             Case{"another file under the name", [](struct stat& st) { st.st_ino = 78; }, false},
             Case{"another disk", [](struct stat& st) { st.st_dev = 6; }, false},
             Case{"changed a nanosecond later", [](struct stat& st) { st.st_ctim.tv_nsec++; },
                  false},
             Case{"changed a second later", [](struct stat& st) { st.st_ctim.tv_sec++; }, false},
             Case{"a directory now", [](struct stat& st) { st.st_mode = S_IFDIR | 0755; }, false},
         }) {
        struct stat now = kept;
        c.change(now);
        EXPECT_EQ(platform::DirectoryCache::StillAsKept(status, now), c.still) << c.what;
    }
}

TEST(Watch, AFileWithAnotherHostNameIsAskedForAtEveryCall) {
    testsupport::MachineDir dir;
    testsupport::Bait bait;
    const fs::path shared = bait.file("shared.dat", "abc", 0644);
    fs::create_directories(dir.host("C:\\DATA"));
    fs::create_hard_link(shared, dir.host("C:\\DATA\\S.DAT"));
    auto m = Machine::open(dir.rootString());
    ASSERT_EQ(Find(*m, "C:\\DATA\\S.DAT").size(), 1u);
    if (!HostCanWatch()) GTEST_SKIP() << "this host cannot watch";
    ASSERT_GT(m->counters().watchReads, 0u);
    // Changed through the other name, which no watch of the machine's sees.
    std::ofstream(shared, std::ios::app) << "defg";
    testsupport::WriteDosAttributes(shared, _A_SYSTEM);
    const auto entries = Find(*m, "C:\\DATA\\S.DAT");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].size, 7u);
    EXPECT_EQ(entries[0].attributes, unsigned(_A_SYSTEM));
}

TEST(Watch, AFileGivenAnotherNameElsewhereAfterItWasKeptGetsAFileOfItsOwn) {
    KeptMachine k;
    if (!k.watching()) GTEST_SKIP() << "this host cannot watch";
    testsupport::Bait bait;
    const fs::path other = bait.root() / "other.txt";
    fs::create_hard_link(k.host("F.TXT"), other);
    bait.record();
    ASSERT_EQ(k.m->setAttributes("C:\\DATA\\F.TXT", _A_HIDDEN).error, 0u);
    EXPECT_EQ(bait.changes({"other.txt"}), "");
    EXPECT_EQ(testsupport::ReadDosAttributes(other), unsigned(_A_ARCH));
    EXPECT_EQ(k.dir.attributes("C:\\DATA\\F.TXT"), unsigned(_A_HIDDEN));
}

// The watch sees no change made through a host name outside the machine,
// nor that name coming or going: a file given one after it was kept may have
// other attributes by now than the machine last read.  A change to what the
// machine kept is then still made, and it goes to a file of the name's own.
TEST(Watch, AttributesChangedThroughANameOutsideAreWrittenOverInAFileOfItsOwn) {
    struct Case {
        const char* what;
        bool otherNameStays;
    };
    for (const Case& c : {Case{"the other name still there", true},
                          Case{"the other name made and gone again", false}}) {
        SCOPED_TRACE(c.what);
        KeptMachine k;
        if (!k.watching()) GTEST_SKIP() << "this host cannot watch";
        testsupport::Bait bait;
        const fs::path other = bait.root() / "other.txt";
        fs::create_hard_link(k.host("F.TXT"), other);
        testsupport::WriteDosAttributes(other, _A_HIDDEN);
        if (!c.otherNameStays) fs::remove(other);
        bait.record();
        // What the machine kept of F.TXT: _A_ARCH, as asked for.
        ASSERT_EQ(k.m->setAttributes("C:\\DATA\\F.TXT", _A_ARCH).error, 0u);
        EXPECT_EQ(k.dir.attributes("C:\\DATA\\F.TXT"), unsigned(_A_ARCH));
        EXPECT_EQ(bait.changes({"other.txt"}), "");
        EXPECT_EQ(k.dir.read("C:\\DATA\\F.TXT"), "12345");
        if (c.otherNameStays) {
            EXPECT_EQ(testsupport::ReadDosAttributes(other), unsigned(_A_HIDDEN));
        }
    }
}

// A drive whose folder is a folder of another drive: the two ways to it are
// one host directory until the host user moves that folder and makes a new
// one of its name, and from then on each leads where it does by stamps: the
// drive to the folder it opened, the path to the folder of that name now.
TEST(Watch, ADriveInsideAnotherKeepsItsFolderApartFromTheFolderOfItsName) {
    testsupport::MachineDir dir;
    dir.writeMachineIni("[Drives]\nC=C\nD=C/SUB\n");
    dir.write("C:\\SUB\\IN.TXT", "in");
    auto m = Machine::open(dir.rootString());
    unsigned attrs = 0;
    ASSERT_EQ(m->getAttributes("D:\\IN.TXT", attrs).error, 0u);
    ASSERT_EQ(m->getAttributes("C:\\SUB\\IN.TXT", attrs).error, 0u);
    if (!HostCanWatch()) GTEST_SKIP() << "this host cannot watch";
    // One directory both ways: still watched.
    const auto reads = m->counters().watchReads;
    ASSERT_EQ(m->getAttributes("D:\\IN.TXT", attrs).error, 0u);
    EXPECT_GT(m->counters().watchReads, reads);
    fs::rename(dir.host("C:\\SUB"), dir.host("C:\\OLD"));
    dir.write("C:\\SUB\\NEW.TXT", "new");
    // Each way, in either order, as by stamps.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(m->getAttributes("D:\\IN.TXT", attrs).error, 0u);
        EXPECT_EQ(m->getAttributes("C:\\SUB\\IN.TXT", attrs).error, 2u);
        EXPECT_EQ(m->getAttributes("C:\\SUB\\NEW.TXT", attrs).error, 0u);
        EXPECT_EQ(m->getAttributes("D:\\NEW.TXT", attrs).error, 2u);
    }
    ASSERT_EQ(m->replaceFile("C:\\SUB\\NEW.TXT", "written").error, 0u);
    EXPECT_EQ(dir.read("C:\\SUB\\NEW.TXT"), "written");
    EXPECT_FALSE(dir.exists("C:\\OLD\\NEW.TXT"));
}

TEST(Watch, ReportsLostToAFullQueueLeaveNothingTrusted) {
    KeptMachine k;
    if (!k.watching()) GTEST_SKIP() << "this host cannot watch";
    // More reports than the host queues (16384 by default): two files in
    // turn, so that no report folds into the one before it.
    for (int i = 0; i < 20000; ++i) {
        testsupport::WriteDosAttributes(k.host(i % 2 == 0 ? "G.TXT" : "SUB"), i % 7);
    }
    testsupport::WriteDosAttributes(k.host("F.TXT"), _A_SYSTEM);
    unsigned attrs = 0;
    ASSERT_EQ(k.m->getAttributes("C:\\DATA\\F.TXT", attrs).error, 0u);
    EXPECT_EQ(attrs, unsigned(_A_SYSTEM));
    EXPECT_EQ(Named(Find(*k.m, "C:\\DATA\\*.*"), "F.TXT")->attributes, unsigned(_A_SYSTEM));
}

// The reports of a directory watched by two machines of the process go to
// both, whichever reads the host; one that makes no call meanwhile holds
// them.  However many come, it holds no more than the host would queue:
// past that, they are lost as in a full queue, and it trusts nothing kept.
TEST(Watch, AMachineThatMakesNoCallHoldsNoMoreReportsThanTheHostQueues) {
    testsupport::MachineDir dir;
    dir.write("C:\\DATA\\A.TXT", "a");
    dir.write("C:\\DATA\\B.TXT", "b");
    const int fd = platform::OpenHostDirectory(dir.host("C:\\DATA").c_str());
    ASSERT_GE(fd, 0);
    platform::Fd held(fd);
    platform::DirectoryWatch busy, idle;
    if (!busy.active()) GTEST_SKIP() << "this host cannot watch";
    const int watch = busy.add(fd);
    if (watch < 0 && errno == EXDEV) GTEST_SKIP() << "not a file system the machine watches";
    ASSERT_GE(watch, 0);
    ASSERT_EQ(idle.add(fd), watch);
    std::vector<platform::DirectoryWatch::Report> reports;
    for (int i = 0; i < 20000; ++i) {
        // Two files in turn, so that no report folds into the one before it.
        testsupport::WriteDosAttributes(
            dir.host(i % 2 == 0 ? "C:\\DATA\\A.TXT" : "C:\\DATA\\B.TXT"), i % 7);
        if (i % 1000 == 0) busy.read(reports);
    }
    busy.read(reports);
    idle.read(reports);
    EXPECT_LE(reports.size(), 16384u);
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end(),
                            [](const auto& r) { return (r.mask & IN_Q_OVERFLOW) != 0; }));
}

TEST(Watch, MachinesOpenAtOnceSeeEachOthersChanges) {
    KeptMachine k;
    if (!k.watching()) GTEST_SKIP() << "this host cannot watch";
    auto other = Machine::open(k.dir.rootString());
    unsigned attrs = 0;
    ASSERT_EQ(other->getAttributes("C:\\DATA\\F.TXT", attrs).error, 0u);
    ASSERT_EQ(other->setAttributes("C:\\DATA\\F.TXT", _A_HIDDEN).error, 0u);
    ASSERT_EQ(k.m->getAttributes("C:\\DATA\\F.TXT", attrs).error, 0u);
    EXPECT_EQ(attrs, unsigned(_A_HIDDEN));
    // The other closed, its watches go; this one's stay.
    other.reset();
    testsupport::WriteDosAttributes(k.host("F.TXT"), _A_SYSTEM);
    ASSERT_EQ(k.m->getAttributes("C:\\DATA\\F.TXT", attrs).error, 0u);
    EXPECT_EQ(attrs, unsigned(_A_SYSTEM));
}

TEST(Watch, AChildOfForkTrustsNothingKeptAndLeavesItsParentsWatchAlone) {
    KeptMachine k;
    if (!k.watching()) GTEST_SKIP() << "this host cannot watch";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child's machine sees what the host has now, change by change.
        testsupport::WriteDosAttributes(k.host("F.TXT"), _A_HIDDEN);
        unsigned attrs = 0;
        bool seen = k.m->getAttributes("C:\\DATA\\F.TXT", attrs).error == 0 && attrs == _A_HIDDEN;
        testsupport::WriteDosAttributes(k.host("F.TXT"), _A_SYSTEM);
        seen =
            seen && k.m->getAttributes("C:\\DATA\\F.TXT", attrs).error == 0 && attrs == _A_SYSTEM;
        ::_exit(seen ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent's watch still reports: the child's change, and its own.
    unsigned attrs = 0;
    ASSERT_EQ(k.m->getAttributes("C:\\DATA\\F.TXT", attrs).error, 0u);
    EXPECT_EQ(attrs, unsigned(_A_SYSTEM));
    testsupport::WriteDosAttributes(k.host("F.TXT"), _A_RDONLY);
    ASSERT_EQ(k.m->getAttributes("C:\\DATA\\F.TXT", attrs).error, 0u);
    EXPECT_EQ(attrs, unsigned(_A_RDONLY));
    EXPECT_GT(k.m->counters().watchReads, 0u);
}

TEST(Watch, AMachineThatCanNoLongerWatchGoesOnByStamps) {
    KeptMachine k;
    if (!k.watching()) GTEST_SKIP() << "this host cannot watch";
    k.dir.write("C:\\OTHER\\O.TXT", "o");
    // From here on the host refuses to watch (as when its limit of watches is
    // reached): the next directory the machine walks into cannot be watched.
    struct Back {
        ~Back() { platform::UseStepwiseHostCalls(false); }
    } back;
    platform::UseStepwiseHostCalls(true);
    // The rename resolves its source in a kept directory, then its target in
    // one that cannot be watched: everything kept is let go on the way, and
    // the rename still goes where it was asked to.
    ASSERT_EQ(k.m->renameFile("C:\\DATA\\F.TXT", "C:\\OTHER\\F.TXT").error, 0u);
    EXPECT_FALSE(k.dir.exists("C:\\DATA\\F.TXT"));
    EXPECT_EQ(k.dir.read("C:\\OTHER\\F.TXT"), "12345");
    const auto reads = k.m->counters().watchReads;
    // By stamps now, changes from outside are still seen.
    testsupport::WriteDosAttributes(k.host("G.TXT"), _A_HIDDEN);
    unsigned attrs = 0;
    ASSERT_EQ(k.m->getAttributes("C:\\DATA\\G.TXT", attrs).error, 0u);
    EXPECT_EQ(attrs, unsigned(_A_HIDDEN));
    fs::remove(k.host("G.TXT"));
    EXPECT_EQ(k.m->getAttributes("C:\\DATA\\G.TXT", attrs).error, 2u);
    EXPECT_EQ(k.m->counters().watchReads, reads);
}

}  // namespace
