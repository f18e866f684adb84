// DOS paths on the machine: full forms, limits, case, 8.3 visibility, the
// current directory, and drives that are missing or not ready.
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dos.h"
#include "platform/core/session.h"
#include "platform/machine/machine.h"
#include "platform/machine/no_follow.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/printing.h"

namespace {

using platform::Session;

struct FullPathCase {
    const char* current;
    const char* input;
    unsigned error;
    const char* full;
};

void PrintTo(const FullPathCase& c, std::ostream* out) {
    *out << testsupport::Quoted(c.input) << " in " << c.current;
}

class FullPath : public ::testing::TestWithParam<FullPathCase> {};

TEST_P(FullPath, Resolves) {
    const auto& c = GetParam();
    testsupport::MachineDir dir;
    dir.mkdir("C:\\WINDOWS\\SYSTEM");
    dir.writeMachineIni(std::string("[Windows]\nCurrentDirectory=") + c.current + "\n");
    Session session(dir.rootString());
    std::string full = "untouched";
    auto status = session.machine().fullPath(c.input, full);
    EXPECT_EQ(status.error, c.error) << c.input;
    if (c.error == 0) {
        EXPECT_EQ(full, c.full) << c.input;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FullPath,
    ::testing::Values(
        FullPathCase{"C:\\", "c:\\windows\\win.ini", 0, "C:\\WINDOWS\\WIN.INI"},
        FullPathCase{"C:\\", "win.ini", 0, "C:\\WIN.INI"},
        FullPathCase{"C:\\WINDOWS", "win.ini", 0, "C:\\WINDOWS\\WIN.INI"},
        FullPathCase{"C:\\WINDOWS", "system\\a.dll", 0, "C:\\WINDOWS\\SYSTEM\\A.DLL"},
        FullPathCase{"C:\\WINDOWS", "C:b.txt", 0, "C:\\WINDOWS\\B.TXT"},
        FullPathCase{"C:\\WINDOWS", "\\b.txt", 0, "C:\\B.TXT"},
        FullPathCase{"C:\\WINDOWS", "..\\autoexec.bat", 0, "C:\\AUTOEXEC.BAT"},
        FullPathCase{"C:\\WINDOWS", ".\\.\\x", 0, "C:\\WINDOWS\\X"},
        FullPathCase{"C:\\WINDOWS", "c:/windows/system/", 0, "C:\\WINDOWS\\SYSTEM"},
        FullPathCase{"C:\\WINDOWS", "A:x.txt", 0, "A:\\X.TXT"}, FullPathCase{"C:\\", "\\..", 3, ""},
        FullPathCase{"C:\\", "C:\\LONGERNAME\\X", 3, ""},
        FullPathCase{"C:\\", "C:\\FILE.TEXT", 3, ""}, FullPathCase{"C:\\", "C:\\A..B", 3, ""},
        FullPathCase{"C:\\", "C:\\A\\\\B", 3, ""}, FullPathCase{"C:\\", "C:\\A B.TXT", 3, ""},
        FullPathCase{"C:\\", "", 3, ""}, FullPathCase{"C:\\", "1:\\X", 3, ""}));

TEST(Paths, LengthLimitIsTheDosOne) {
    testsupport::MachineDir dir;
    Session session(dir.rootString());
    // "C:\" and 15 components of 8 characters with separators: 3 + 15*9 - 1 = 137.
    std::string at127 = "C:\\";
    while (at127.size() + 9 <= 127) at127 += "ABCDEFGH\\";
    at127 += std::string(127 - at127.size(), 'X').substr(0, 8);
    std::string full;
    ASSERT_EQ(at127.size(), 127u);
    {
        EXPECT_EQ(session.machine().fullPath(at127, full).error, 0u);
        EXPECT_EQ(full.size(), 127u);
    }
    std::string at128 = at127;
    at128.resize(std::min<std::size_t>(at128.size(), 125));
    while (at128.size() < 128) at128 = at128 + "\\ABCDEFGH";
    EXPECT_EQ(session.machine().fullPath(at128, full).error, 3u);
    // Far beyond any buffer: refused, not overrun.
    std::string huge = "C:";
    for (int i = 0; i < 5000; ++i) huge += "\\ABCDEFGH";
    EXPECT_EQ(session.machine().fullPath(huge, full).error, 3u);
    std::filesystem::path host;
    EXPECT_EQ(session.machine().hostPath(huge, host, false).error, 3u);
    EXPECT_EQ(session.machine().replaceFile(huge, "x").error, 3u);
}

TEST(Paths, ComponentsMatchHostNamesWithoutRegardToCase) {
    testsupport::MachineDir dir;
    dir.write("C:\\Progs\\Win.Ini", "[windows]\r\n");
    Session session(dir.rootString());
    std::string content;
    ASSERT_EQ(session.machine().readWholeFile("c:\\PROGS\\win.INI", content, 1u << 20).error, 0u);
    EXPECT_EQ(content, "[windows]\r\n");
    std::filesystem::path host;
    ASSERT_EQ(session.machine().hostPath("C:\\progs\\WIN.INI", host, true).error, 0u);
    EXPECT_EQ(host, dir.root() / "C" / "Progs" / "Win.Ini");
}

TEST(Paths, NamesThatAreNot83AreInvisible) {
    testsupport::MachineDir dir;
    dir.write("C:\\WINDOWS\\Long File Name.txt", "x");
    dir.write("C:\\WINDOWS\\README.TEXT", "x");
    dir.write("C:\\WINDOWS\\.hidden", "x");
    dir.write("C:\\WINDOWS\\OK.TXT", "x");
    Session session(dir.rootString());
    auto& m = session.machine();
    std::vector<platform::DosEntry> entries;
    ASSERT_EQ(m.find("C:\\WINDOWS\\*.*", _A_HIDDEN | _A_SYSTEM | _A_SUBDIR, entries).error, 0u);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "OK.TXT", "SYSTEM"}));
    // A new file of the same 8.3 name as an invisible one does not touch it.
    ASSERT_EQ(m.replaceFile("C:\\WINDOWS\\README.TEX", "new").error, 0u);
    EXPECT_EQ(dir.read("C:\\WINDOWS\\README.TEXT"), "x");
}

TEST(Paths, NewEntriesGetUpperCase83Names) {
    testsupport::MachineDir dir;
    Session session(dir.rootString());
    auto& m = session.machine();
    ASSERT_EQ(m.makeDirectory("c:\\windows\\orvane").error, 0u);
    ASSERT_EQ(m.replaceFile("c:\\windows\\orvane\\orvane.ini", "x").error, 0u);
    int handle = -1;
    ASSERT_EQ(m.openFile("c:\\windows\\orvane\\log.txt", 0x0101 /*create, write*/, 0, handle).error,
              0u);
    m.closeFile(handle);
    EXPECT_TRUE(std::filesystem::is_directory(dir.root() / "C" / "WINDOWS" / "ORVANE"));
    EXPECT_TRUE(std::filesystem::exists(dir.root() / "C" / "WINDOWS" / "ORVANE" / "ORVANE.INI"));
    EXPECT_TRUE(std::filesystem::exists(dir.root() / "C" / "WINDOWS" / "ORVANE" / "LOG.TXT"));
    EXPECT_EQ(m.makeDirectory("C:\\WINDOWS\\ORVANE").error, 5u);
    EXPECT_EQ(m.makeDirectory("C:\\NOPE\\DIR").error, 3u);
}

TEST(Paths, MissingFileAndMissingPathDiffer) {
    testsupport::MachineDir dir;
    Session session(dir.rootString());
    unsigned attrs = 0;
    EXPECT_EQ(session.machine().getAttributes("C:\\WINDOWS\\NONE.INI", attrs).error, 2u);
    EXPECT_EQ(session.machine().getAttributes("C:\\NODIR\\NONE.INI", attrs).error, 3u);
    EXPECT_EQ(session.machine().getAttributes("Q:\\NONE.INI", attrs).error, 0x0Fu);
    dir.write("C:\\FILE.TXT", "x");
    // A file in the middle of a path is not a directory.
    EXPECT_EQ(session.machine().getAttributes("C:\\FILE.TXT\\X", attrs).error, 3u);
}

TEST(Paths, ChangesMadeFromOutsideAreSeen) {
    testsupport::MachineDir dir;
    Session session(dir.rootString());
    auto& m = session.machine();
    unsigned attrs = 0;
    EXPECT_EQ(m.getAttributes("C:\\WINDOWS\\LATE.INI", attrs).error, 2u);
    dir.write("C:\\WINDOWS\\late.ini", "x");
    EXPECT_EQ(m.getAttributes("C:\\WINDOWS\\LATE.INI", attrs).error, 0u);
    dir.remove("C:\\WINDOWS\\late.ini");
    EXPECT_EQ(m.getAttributes("C:\\WINDOWS\\LATE.INI", attrs).error, 2u);
}

TEST(Paths, RepeatedLookupsDoNotRescanDirectories) {
    testsupport::MachineDir dir;
    for (int i = 0; i < 50; ++i) dir.write("C:\\WINDOWS\\F" + std::to_string(i) + ".INI", "x");
    Session session(dir.rootString());
    auto& m = session.machine();
    // Let the directory's last change age past the host clock's granularity.
    std::filesystem::last_write_time(
        dir.root() / "C" / "WINDOWS",
        std::filesystem::file_time_type::clock::now() - std::chrono::seconds(10));
    std::filesystem::last_write_time(
        dir.root() / "C", std::filesystem::file_time_type::clock::now() - std::chrono::seconds(10));
    unsigned attrs = 0;
    ASSERT_EQ(m.getAttributes("C:\\WINDOWS\\F1.INI", attrs).error, 0u);
    auto scans = m.counters().directoryScans;
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(m.getAttributes("C:\\WINDOWS\\F" + std::to_string(i) + ".INI", attrs).error, 0u);
        ASSERT_EQ(m.getAttributes("C:\\WINDOWS\\G" + std::to_string(i) + ".INI", attrs).error, 2u);
    }
    EXPECT_EQ(m.counters().directoryScans, scans);
    // The machine's own changes keep the listing up to date: names it holds
    // need no new reading.  (A name it lacks is asked for again while the
    // directory's last change is within a clock tick, as it is here.)
    ASSERT_EQ(m.replaceFile("C:\\WINDOWS\\F1.INI", "new").error, 0u);
    ASSERT_EQ(m.replaceFile("C:\\WINDOWS\\NEW.INI", "new").error, 0u);
    ASSERT_EQ(m.renameFile("C:\\WINDOWS\\F2.INI", "C:\\WINDOWS\\R2.INI").error, 0u);
    ASSERT_EQ(m.removeFile("C:\\WINDOWS\\F3.INI").error, 0u);
    ASSERT_EQ(m.makeDirectory("C:\\WINDOWS\\SUB").error, 0u);
    ASSERT_EQ(m.setAttributes("C:\\WINDOWS\\SUB", _A_HIDDEN).error, 0u);
    scans = m.counters().directoryScans;
    for (const char* name : {"F1.INI", "NEW.INI", "R2.INI", "F4.INI", "SUB"}) {
        EXPECT_EQ(m.getAttributes(std::string("C:\\WINDOWS\\") + name, attrs).error, 0u) << name;
    }
    EXPECT_EQ(m.counters().directoryScans, scans);
    EXPECT_EQ(m.getAttributes("C:\\WINDOWS\\F2.INI", attrs).error, 2u);
    EXPECT_EQ(m.getAttributes("C:\\WINDOWS\\F3.INI", attrs).error, 2u);
    // A file made from outside in the same clock tick as an own change is still seen.
    ASSERT_EQ(m.replaceFile("C:\\WINDOWS\\F5.INI", "new").error, 0u);
    dir.write("C:\\WINDOWS\\OUTSIDE.INI", "x");
    EXPECT_EQ(m.getAttributes("C:\\WINDOWS\\OUTSIDE.INI", attrs).error, 0u);
}

TEST(Paths, ADirectoryWalkedToOnceIsNotWalkedAgain) {
    testsupport::MachineDir dir;
    for (int i = 0; i < 5; ++i)
        dir.write("C:\\ONE\\TWO\\Three\\F" + std::to_string(i) + ".DAT", "x");
    dir.write("C:\\ONE\\TWO\\OTHER\\G.DAT", "x");
    Session session(dir.rootString());
    auto& m = session.machine();
    unsigned attrs = 0;
    ASSERT_EQ(m.getAttributes("C:\\ONE\\TWO\\THREE\\F0.DAT", attrs).error, 0u);
    // Each further file of that directory: the directory's own listing, the
    // file and its attributes; not the three directories above it.
    for (int i = 1; i < 5; ++i) {
        auto stats = m.counters().stats;
        ASSERT_EQ(
            m.getAttributes("c:\\one\\two\\three\\F" + std::to_string(i) + ".DAT", attrs).error,
            0u);
        EXPECT_LE(m.counters().stats - stats, 3u) << i;
    }
    // Moved from outside: the old path is gone and the new one is found, also
    // when only the case of its host name changed.
    std::filesystem::rename(dir.root() / "C" / "ONE" / "TWO" / "Three",
                            dir.root() / "C" / "ONE" / "TWO" / "FOUR");
    EXPECT_EQ(m.getAttributes("C:\\ONE\\TWO\\THREE\\F1.DAT", attrs).error, 3u);
    EXPECT_EQ(m.getAttributes("C:\\ONE\\TWO\\FOUR\\F1.DAT", attrs).error, 0u);
    std::filesystem::rename(dir.root() / "C" / "ONE" / "TWO" / "FOUR",
                            dir.root() / "C" / "ONE" / "TWO" / "four");
    EXPECT_EQ(m.getAttributes("C:\\ONE\\TWO\\FOUR\\F2.DAT", attrs).error, 0u);
    std::vector<platform::DosEntry> entries;
    ASSERT_EQ(m.find("C:\\ONE\\TWO\\FOUR\\*.DAT", 0, entries).error, 0u);
    EXPECT_EQ(entries.size(), 5u);
    // Renamed by DOS, an upper directory takes the paths below it along.
    ASSERT_EQ(m.renameFile("C:\\ONE\\TWO", "C:\\ONE\\NEW").error, 0u);
    EXPECT_EQ(m.getAttributes("C:\\ONE\\TWO\\OTHER\\G.DAT", attrs).error, 3u);
    EXPECT_EQ(m.getAttributes("C:\\ONE\\NEW\\OTHER\\G.DAT", attrs).error, 0u);
    EXPECT_EQ(m.getAttributes("C:\\ONE\\NEW\\FOUR\\F3.DAT", attrs).error, 0u);
    // A directory made anew where a walked one stood is the one found.
    std::filesystem::remove_all(dir.root() / "C" / "ONE" / "NEW" / "OTHER");
    EXPECT_EQ(m.getAttributes("C:\\ONE\\NEW\\OTHER\\G.DAT", attrs).error, 3u);
    dir.write("C:\\ONE\\NEW\\other\\G.DAT", "y");
    EXPECT_EQ(m.getAttributes("C:\\ONE\\NEW\\OTHER\\G.DAT", attrs).error, 0u);
}

// Sets a host directory's last change well into the past, past the host
// clock's granularity, so that its listing is trusted.
void Age(const std::filesystem::path& directory) {
    std::filesystem::last_write_time(
        directory, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(10));
}

// The two ways the machine knows that what it keeps is still so: a watch on
// the directories it uses, or the directories' stamps (where the host cannot
// watch them, as when the machine makes its host calls step by step).
enum class Knowing { Watched, ByStamps };

class Kept : public ::testing::TestWithParam<Knowing> {
  protected:
    void SetUp() override { platform::UseStepwiseHostCalls(GetParam() == Knowing::ByStamps); }
    void TearDown() override { platform::UseStepwiseHostCalls(false); }
    bool watched() const { return GetParam() == Knowing::Watched; }
    // A watched machine reads its watch at each call, wherever the host can
    // watch (inotify, and /proc to name a directory by its descriptor).
    void requireTheWay(platform::Machine& m) {
        if (!watched()) return;
        const int fd = ::inotify_init1(IN_CLOEXEC);
        struct statfs fs {};
        const bool canWatch =
            fd >= 0 && ::statfs("/proc/self/fd", &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
        if (fd >= 0) ::close(fd);
        if (!canWatch) GTEST_SKIP() << "this host cannot watch";
        ASSERT_GT(m.counters().watchReads, 0u) << "the machine does not watch";
    }
};

void PrintTo(Knowing knowing, std::ostream* out) {
    *out << (knowing == Knowing::Watched ? "watched" : "by stamps");
}

std::string KnowingName(const ::testing::TestParamInfo<Knowing>& info) {
    return info.param == Knowing::Watched ? "Watched" : "ByStamps";
}

TEST_P(Kept, ATrustedListingTellsDirectoriesFromFiles) {
    testsupport::MachineDir dir;
    dir.write("C:\\DATA\\FILE.TXT", "x");
    dir.mkdir("C:\\DATA\\SUB");
    dir.write("C:\\DATA\\SUB\\INNER.TXT", "x");
    const std::filesystem::path data = dir.root() / "C" / "DATA";
    // A link is not there to DOS, whatever it leads to.
    std::filesystem::create_directory_symlink("SUB", data / "LINK");
    Age(dir.root() / "C");
    Age(data);
    Age(data / "SUB");
    Session session(dir.rootString());
    auto& m = session.machine();
    unsigned attrs = 0;
    ASSERT_EQ(m.getAttributes("C:\\DATA\\FILE.TXT", attrs).error, 0u);  // reads the listing
    requireTheWay(m);
    struct Case {
        const char* path;
        unsigned expected;      // after the change to hidden
        std::uint64_t queries;  // host status queries of the change: the listing's stamp
    };
    // Watched, the listing needs no stamp: the watch vouches for it.
    const std::uint64_t stamp = watched() ? 0 : 1;
    EXPECT_EQ(m.setAttributes("C:\\DATA\\LINK", _A_HIDDEN).error, 2u);
    for (const Case& c : {Case{"C:\\DATA\\FILE.TXT", _A_HIDDEN, stamp},
                          Case{"C:\\DATA\\SUB", _A_HIDDEN | _A_SUBDIR, stamp}}) {
        auto stats = m.counters().stats;
        ASSERT_EQ(m.setAttributes(c.path, _A_HIDDEN).error, 0u) << c.path;
        EXPECT_EQ(m.counters().stats - stats, c.queries) << c.path;
        ASSERT_EQ(m.getAttributes(c.path, attrs).error, 0u) << c.path;
        EXPECT_EQ(attrs, c.expected) << c.path;
    }
    // The directory keeps its own listing through the change of its attributes.
    std::vector<platform::DosEntry> entries;
    ASSERT_EQ(m.find("C:\\DATA\\SUB\\*.*", _A_SUBDIR, entries).error, 0u);
    auto scans = m.counters().directoryScans;
    ASSERT_EQ(m.setAttributes("C:\\DATA\\SUB", _A_SYSTEM).error, 0u);
    ASSERT_EQ(m.find("C:\\DATA\\SUB\\*.*", _A_SUBDIR, entries).error, 0u);
    EXPECT_EQ(m.counters().directoryScans, scans);
    // Replaced from outside by an entry of the other kind: seen at once.
    std::filesystem::remove(data / "FILE.TXT");
    std::filesystem::create_directory(data / "FILE.TXT");
    std::filesystem::remove(data / "LINK");
    std::filesystem::remove_all(data / "SUB");
    dir.write("C:\\DATA\\SUB", "now a file");
    Age(data);
    for (const Case& c : {Case{"C:\\DATA\\FILE.TXT", _A_SUBDIR, 0}, Case{"C:\\DATA\\SUB", 0, 0}}) {
        ASSERT_EQ(m.getAttributes(c.path, attrs).error, 0u) << c.path;
        EXPECT_EQ(attrs, c.expected) << c.path;
        ASSERT_EQ(m.setAttributes(c.path, _A_RDONLY).error, 0u) << c.path;
        ASSERT_EQ(m.getAttributes(c.path, attrs).error, 0u) << c.path;
        EXPECT_EQ(attrs, c.expected | _A_RDONLY) << c.path;
    }
    EXPECT_EQ(m.getAttributes("C:\\DATA\\LINK", attrs).error, 2u);
}

TEST_P(Kept, ASearchAsksForEachEntryOnceAndSeesOutsideChanges) {
    testsupport::MachineDir dir;
    for (int i = 0; i < 4; ++i) dir.write("C:\\DATA\\F" + std::to_string(i) + ".DAT", "x");
    Age(dir.root() / "C");
    Age(dir.root() / "C" / "DATA");
    Session session(dir.rootString());
    auto& m = session.machine();
    std::vector<platform::DosEntry> entries;
    ASSERT_EQ(m.find("C:\\DATA\\*.*", 0, entries).error, 0u);  // reads the listing
    requireTheWay(m);
    // Host status queries, by stamps: the listing's stamp once, then each
    // entry's status and attributes once.  Watched: none, the first search
    // having asked for them all.
    struct Case {
        const char* pattern;
        std::size_t found;
    };
    for (const Case& c :
         {Case{"C:\\DATA\\*.DAT", 4}, Case{"C:\\DATA\\F2.DAT", 1}, Case{"C:\\DATA\\NONE.DAT", 0}}) {
        auto stats = m.counters().stats;
        ASSERT_EQ(m.find(c.pattern, 0, entries).error, 0u) << c.pattern;
        EXPECT_EQ(entries.size(), c.found) << c.pattern;
        EXPECT_EQ(m.counters().stats - stats, watched() ? 0 : 1 + 2 * c.found) << c.pattern;
    }
    // What a search reports is the host's state now, named or matched.
    dir.write("C:\\DATA\\F2.DAT", "longer");
    dir.setAttributes("C:\\DATA\\F2.DAT", _A_RDONLY);
    dir.remove("C:\\DATA\\F3.DAT");
    for (const char* pattern : {"C:\\DATA\\F2.DAT", "C:\\DATA\\F?.DAT"}) {
        ASSERT_EQ(m.find(pattern, 0, entries).error, 0u) << pattern;
        auto f2 = std::find_if(entries.begin(), entries.end(),
                               [](const platform::DosEntry& e) { return e.name == "F2.DAT"; });
        ASSERT_NE(f2, entries.end()) << pattern;
        EXPECT_EQ(f2->size, 6u) << pattern;
        EXPECT_EQ(f2->attributes, unsigned(_A_RDONLY)) << pattern;
    }
    EXPECT_EQ(entries.size(), 3u);
    ASSERT_EQ(m.find("C:\\DATA\\F3.DAT", 0, entries).error, 0u);
    EXPECT_TRUE(entries.empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, Kept, ::testing::Values(Knowing::Watched, Knowing::ByStamps),
                         KnowingName);

class NotReady : public ::testing::TestWithParam<UINT> {};

TEST_P(NotReady, FailsWithNotReadyAndCountsPromptsOnlyInModeZero) {
    testsupport::MachineDir dir;
    std::filesystem::create_directories(dir.root() / "D");
    dir.writeMachineIni("[Drives]\nA=\nD=D\n");
    Session session(dir.rootString());
    session.errorMode = GetParam();
    auto& m = session.machine();
    unsigned attrs = 0;
    std::string content;
    EXPECT_EQ(m.getAttributes("A:\\X.TXT", attrs).error, 0x15u);
    EXPECT_EQ(m.replaceFile("A:\\X.TXT", "x").error, 0x15u);
    EXPECT_EQ(m.readWholeFile("A:\\X.TXT", content, 1u << 20).error, 0x15u);
    m.setDriveNotReady('d', true);
    EXPECT_EQ(m.replaceFile("D:\\X.TXT", "x").error, 0x15u);
    m.setDriveNotReady('D', false);
    EXPECT_EQ(m.replaceFile("D:\\X.TXT", "x").error, 0u);
    EXPECT_EQ(session.criticalErrorPrompts, GetParam() == 0 ? 4 : 0);
}

INSTANTIATE_TEST_SUITE_P(ErrorModes, NotReady, ::testing::Values(0, SEM_FAILCRITICALERRORS));

}  // namespace
