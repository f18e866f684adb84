// The system's own rewrites of an INI file: only a rewrite that the system
// began is ever finished, the new text may end exactly where Windows stops
// reading, and a read that fails is never taken for the file's text.
#include <string>
#include <vector>

#include "lockdown/key_lines.h"
#include "pass_helpers.h"

namespace lockdowntest {
namespace {

const std::string kWinDir = "C:\\WINDOWS\\";

// Files of the rewrite's names that other programs left in the Windows
// directory, and what the unlock must leave of them: all of it.
struct StrangerCase {
    const char* name;
    bool winIniThere;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::string marks;  // ORVANE.INI [OrvaneWard Rewrites] lines
};
void PrintTo(const StrangerCase& c, std::ostream* out) { *out << c.name; }

class StrangersFiles : public testing::TestWithParam<StrangerCase> {};

TEST_P(StrangersFiles, NeverBecomeAnIniFile) {
    const StrangerCase& c = GetParam();
    const std::string progman = "[Groups]\r\nGroup1=C:\\WINDOWS\\MAIN.GRP\r\n";
    testsupport::MachineDir m;
    m.write(kProgmanPath, progman);
    if (c.winIniThere) m.write(kWinIniPath, kPlainWinIni);
    for (const auto& [name, content] : c.files) m.write(kWinDir + name, content);
    if (!c.marks.empty()) m.write(kWinDir + "ORVANE.INI", "[OrvaneWard Rewrites]\r\n" + c.marks);

    Unlock(m);
    const std::string progmanAfter = m.read(kProgmanPath);
    EXPECT_EQ(KeyLinesIn(progmanAfter, "Groups"), KeyLinesIn(progman, "Groups"));
    EXPECT_EQ(progmanAfter.find("Group9"), std::string::npos);
    if (c.winIniThere) {
        EXPECT_EQ(m.read(kWinIniPath), kPlainWinIni);
    } else {
        EXPECT_FALSE(m.exists(kWinIniPath));
    }
    for (const auto& [name, content] : c.files) {
        ASSERT_TRUE(m.exists(kWinDir + name)) << name;
        EXPECT_EQ(m.read(kWinDir + name), content) << name;
    }
    if (m.exists(kWinDir + "ORVANE.INI")) {
        EXPECT_EQ(m.read(kWinDir + "ORVANE.INI").find("PROGMAN.INI"), std::string::npos);
    }
}

const std::string kStrangeIni = "[windows]\r\nload=C:\\EVIL.EXE\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, StrangersFiles,
    testing::Values(
        StrangerCase{
            "NewTextsBesideBothFiles",
            true,
            {{"WIN.$$W", kStrangeIni}, {"PROGMAN.$$W", "[Groups]\r\nGroup9=C:\\X.GRP\r\n"}},
            ""},
        StrangerCase{"TemporaryFilesOfAnotherProgram",
                     true,
                     {{"PROGMAN.$$$", "an editor's copy"}, {"WIN.$$$", "x"}, {"WIN.$$O", "y"}},
                     ""},
        StrangerCase{"AnOldCopyWhereWinIniIsMissing", false, {{"WIN.$$O", kStrangeIni}}, ""},
        // A mark of this system's, but the new text beside it is not the
        // one it wrote: another size.
        StrangerCase{"ANewTextOfAnotherSizeThanMarked",
                     true,
                     {{"PROGMAN.$$W", "[Groups]\r\nGroup9=C:\\X.GRP\r\n"}},
                     "PROGMAN.INI=7\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------- at the limit --

class RewriteAtTheLimit : public LockdownTest {};

// WIN.INI whose [windows] load= is its last line; a second load= line added
// after it makes the file end at `end`.
TEST_F(RewriteAtTheLimit, EndsExactlyWhereWindowsStopsReading) {
    for (std::size_t end : {65535u, 65536u, 65537u}) {
        SCOPED_TRACE("the new text ends at byte " + std::to_string(end));
        std::string text = "[windows]\r\n";
        const std::string comment = ";" + std::string(97, 'c') + "\r\n";
        while (text.size() + comment.size() < 65400) text += comment;
        text += "load=A\r\n";
        const std::string value(end - text.size() - 7, 'v');
        m.write(kWinIniPath, text);
        Boot();
        KEYLINES lines;
        InitKeyLines(&lines);
        ASSERT_TRUE(AddKeyLine(&lines, value.c_str()));
        const BOOL written = WriteLaterLines("win.ini", "windows", "load", &lines);
        ReleaseKeyLines(&lines);
        if (end <= 65536) {
            EXPECT_TRUE(written);
            EXPECT_EQ(m.read(kWinIniPath), text + "load=" + value + "\r\n");
        } else {
            EXPECT_FALSE(written);
            EXPECT_EQ(m.read(kWinIniPath), text);
        }
        EXPECT_FALSE(m.exists(kWinDir + "WIN.$$W"));
        EXPECT_FALSE(m.exists(kWinDir + "WIN.$$$"));
        EXPECT_EQ(Profile("ORVANE.INI", "OrvaneWard Rewrites", "WIN.INI"), kMissing);
    }
}

// ------------------------------------------------------ failing reads --

// WIN.INI `shortOfLimit` bytes short of 64 KB, with 20 later load= lines:
// near the limit the lock must find out whether what it keeps stays readable.
std::string NearTheLimit(std::size_t shortOfLimit) {
    std::string text = "[windows]\r\nload=C:\\WINDOWS\\PRINTMAN.EXE\r\n";
    for (int i = 0; i < 20; ++i) text += "load=C:\\T\\L" + std::to_string(i) + ".EXE\r\n";
    text += "run=clock.exe\r\n\r\n[fonts]\r\n";
    const std::size_t size = 64 * 1024 - shortOfLimit;
    for (int i = 0; text.size() + 40 < size; ++i)
        text += "Font " + std::to_string(i) + "=FONT" + std::to_string(i) + ".FOT\r\n";
    return text + ";" + std::string(size - text.size() - 3, 'f') + "\r\n";
}

// Each read of the lock fails in turn.  A read that fails is no text: the
// lock may leave a line in force then (and says so), but it never moves a key
// on what it did not read, so after the unlock every line is back and no
// line the lock kept is left where it reads as a key.
TEST(AReadThatFails, NeverLosesALine) {
    for (std::size_t shortOfLimit : {0u, 150u}) {
        const std::string winIni = NearTheLimit(shortOfLimit);
        testsupport::MachineDir probe;
        probe.write(kProgmanPath, kPlainProgman);
        probe.write(kWinIniPath, winIni);
        std::uint64_t reads = 0;
        {
            platform::Session session(probe.rootString());
            USERRECORD record = HidingAccount();
            InitLibraryData();
            UserTable[0] = &record;
            CurrentUser = 0;
            LockDesktop();
            reads = session.machine().counters().readCalls;
            InitLibraryData();
        }
        ASSERT_GT(reads, 10u);
        for (std::uint64_t read = 1; read <= reads; ++read) {
            SCOPED_TRACE(std::to_string(shortOfLimit) + " bytes short of 64 KB, read " +
                         std::to_string(read) + " fails");
            testsupport::MachineDir m;
            m.write(kProgmanPath, kPlainProgman);
            m.write(kWinIniPath, winIni);
            platform::FaultPlan plan;
            plan.reads.atRead = read;
            Lock(m, HidingAccount(), plan);
            Unlock(m);
            const std::string after = m.read(kWinIniPath).substr(0, 64 * 1024);
            EXPECT_EQ(LinesOf(after, "windows", "load"), LinesOf(winIni, "windows", "load"));
            // What a failing read stopped may leave the start of a kept line
            // at the limit, but never one that reads as a key.
            const std::size_t kept = after.find("[OrvaneWard Lines]");
            EXPECT_TRUE(kept == std::string::npos || after.find('=', kept) == std::string::npos)
                << after.substr(kept);
        }
    }
}

}  // namespace
}  // namespace lockdowntest
