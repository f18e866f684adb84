// The protection list: how the list is cut into lines, how a line is split
// and read, which files applying and lifting reach, and the WIN.INI exemption.
#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "lockdown_fixture.h"

namespace lockdowntest {
namespace {

// ---------------------------------------------------------- ReadListLine --

std::vector<std::string> Lines(const std::string& data, WORD capacity = PATH_SIZE) {
    // Collects what ReadListLine delivers, call by call, until it returns false. The position
    // carries the progress from one call to the next.
    std::vector<std::string> lines;
    // The buffer is one byte longer than the capacity handed over. That last byte holds '#', and
    // the check after each call shows whether the reader wrote beyond its limit.
    std::vector<char> line(capacity + 1u, '#');
    const char* position = data.data();
    while (ReadListLine(line.data(), capacity, &position, data.data(), data.size())) {
        lines.emplace_back(line.data());
        // One byte of the capacity belongs to the closing NUL, so a capacity of 5 allows 4
        // characters.
        EXPECT_LE(lines.back().size(), capacity - 1u);
        EXPECT_EQ(line[capacity], '#') << "written past the capacity";
        // Ends the loop if the position stops advancing; no case here expects more than three
        // lines.
        if (lines.size() > 100) break;
    }
    return lines;
}

struct LineCase {
    const char* label;
    std::string data;
    std::vector<std::string> lines;
};

// A line counts once its CR is followed by at least one more byte, whatever that byte is, and the
// next line starts two bytes after the CR. So "AB\rCD\r\n" gives AB and then D, the C being taken
// in place of the LF, while a CR as the very last byte completes nothing.
TEST(ReadListLine, CutsTheListAsTheFormatSays) {
    const std::string wide(259, 'W');
    // One character more than fits beside the NUL. Such a line comes back as an empty string,
    // neither cut nor left out, and the line behind it is read as usual.
    const std::string tooWide(260, 'X');
    // The cases with a NUL give std::string an explicit length, since a plain literal would end at
    // that NUL and the bytes behind it would not reach the reader.
    const std::vector<LineCase> cases = {
        {"empty", "", {}},
        {"one byte", "A", {}},
        {"two bytes, no CR", "AB", {}},
        {"one line", "AB\r\n", {"AB"}},
        {"CR as the last byte", "AB\r", {}},
        {"last line without CR", "AB\r\nCD", {"AB"}},
        {"last line with a final CR", "AB\r\nCD\r", {"AB"}},
        {"last line with CR and one byte", "AB\r\nCD\rZ", {"AB", "CD"}},
        {"empty lines are delivered", "AB\r\n\r\nCD\r\n", {"AB", "", "CD"}},
        {"a lone CR swallows a character", "AB\rCD\r\n", {"AB", "D"}},
        {"a NUL ends the list", std::string("AB\r\nC\0D\r\nEF\r\n", 12), {"AB"}},
        {"a NUL right at a line start", std::string("AB\r\n\0\r\n", 7), {"AB"}},
        {"only CR LF", "\r\n", {""}},
        {"259 characters fit", wide + "\r\nAB\r\n", {wide, "AB"}},
        {"260 characters are passed over whole", tooWide + "\r\nAB\r\n", {"", "AB"}},
        {"LF alone is part of the line", "A\nB\r\n", {"A\nB"}},
    };
    for (const LineCase& c : cases) EXPECT_EQ(Lines(c.data), c.lines) << c.label;
}

// Four characters and the NUL fill a capacity of 5. ABCDE would need 6, so it comes back empty and
// F is still found behind it. A capacity of 0 has no room even for the NUL, and no line is
// delivered.
TEST(ReadListLine, HonoursASmallCapacity) {
    EXPECT_EQ(Lines("ABCD\r\nE\r\n", 5), (std::vector<std::string>{"ABCD", "E"}));
    EXPECT_EQ(Lines("ABCDE\r\nF\r\n", 5), (std::vector<std::string>{"", "F"}));
    EXPECT_EQ(Lines("A\r\n", 0), std::vector<std::string>{});
}

// Size 5 covers AB, CR, LF and C. The buffer goes on with the rest of a complete CD line, which
// the reader must not see.
TEST(ReadListLine, StopsAtTheGivenSizeNotAtTheBuffersEnd) {
    const std::string data = "AB\r\nCD\r\n";
    std::vector<std::string> lines;
    char line[PATH_SIZE];
    const char* position = data.data();
    while (ReadListLine(line, PATH_SIZE, &position, data.data(), 5)) lines.emplace_back(line);
    EXPECT_EQ(lines, std::vector<std::string>{"AB"});
    // The call that returns false leaves the position at offset 4, the start of the unfinished
    // line.
    EXPECT_EQ(position, data.data() + 4);
}

// ---------------------------------------------------- ApplyProtectionList --

// A small tree: normal, read-only, hidden and system files and a subdirectory.
class ProtectionListTest : public LockdownTest {
  protected:
    // The last argument holds the DOS attribute bits: 1 read-only, 2 hidden, 4 system, 20h
    // archive. C:\DATA has a file for each of them and one with none, so the values read back show
    // which kinds a search reached. A change here has to be repeated in kTreeAsLaid.
    void LayTree() {
        m.write("C:\\DATA\\A.TXT", "a", 0x20);
        m.write("C:\\DATA\\B.EXE", "b", 0x00);
        m.write("C:\\DATA\\C.EXE", "c", 0x01);
        m.write("C:\\DATA\\H.TXT", "h", 0x02);
        m.write("C:\\DATA\\S.SYS", "s", 0x04);
        m.mkdir("C:\\DATA\\SUB");
        m.write("C:\\DATA\\SUB\\D.TXT", "d", 0x00);
        m.write("C:\\ROOT.TXT", "r", 0x20);
        m.write(kWinIniPath, "[windows]\r\nload=\r\n", 0x20);
        m.write("C:\\WINDOWS\\SYSTEM.INI", "[boot]\r\n", 0x20);
    }
    void List(const std::string& text) { m.write(kListPath, text); }

    // Reads files and directories into one map, so that a comparison also catches a change to a
    // path the list did not name. WIN.INI and SYSTEM.INI are left out; the tests about them read
    // them directly.
    std::map<std::string, unsigned> TreeAttributes() {
        std::map<std::string, unsigned> result;
        for (const char* path : {"C:\\DATA\\A.TXT", "C:\\DATA\\B.EXE", "C:\\DATA\\C.EXE",
                                 "C:\\DATA\\H.TXT", "C:\\DATA\\S.SYS", "C:\\DATA\\SUB",
                                 "C:\\DATA\\SUB\\D.TXT", "C:\\DATA", "C:\\ROOT.TXT"}) {
            result[path] = Attributes(path);
        }
        return result;
    }
};

// Has to cover exactly the paths TreeAttributes reads: the tests compare whole maps, and a path
// that stands on one side alone makes them differ.
const std::map<std::string, unsigned> kTreeAsLaid = {
    {"C:\\DATA\\A.TXT", 0x20},      {"C:\\DATA\\B.EXE", 0x00}, {"C:\\DATA\\C.EXE", 0x01},
    {"C:\\DATA\\H.TXT", 0x02},      {"C:\\DATA\\S.SYS", 0x04}, {"C:\\DATA\\SUB", 0x00},
    {"C:\\DATA\\SUB\\D.TXT", 0x00}, {"C:\\DATA", 0x00},        {"C:\\ROOT.TXT", 0x20},
};

struct ApplyCase {
    const char* line;
    std::map<std::string, unsigned> changed;  // against kTreeAsLaid
};

// GoogleTest finds this function through the namespace of ApplyCase and prints the list line for a
// parameter instead of its raw bytes.
void PrintTo(const ApplyCase& c, std::ostream* out) { *out << c.line; }

class ApplyLineTest : public ProtectionListTest, public testing::WithParamInterface<ApplyCase> {};

TEST_P(ApplyLineTest, SetsWhatTheLineNames) {
    LayTree();
    // The second CR LF adds an empty line. ReadListLine delivers it, and since it names no
    // directory it must change nothing.
    List(std::string(GetParam().line) + "\r\n\r\n");
    Boot();

    ApplyProtectionList(1);

    // Starts from the untouched tree and overlays the named changes, so an empty change map means
    // that the line must leave the whole tree alone.
    std::map<std::string, unsigned> expected = kTreeAsLaid;
    for (const auto& [path, value] : GetParam().changed) expected[path] = value;
    EXPECT_EQ(TreeAttributes(), expected);
}

// The value replaces the old attributes, it is not added to them: A.TXT goes from 20h to 1, not to
// 21h. HIDE counts beside READONLY only when it comes after it, so READONLY,HIDE gives 1 + 2 = 3
// but HIDE,READONLY gives 1. The words need no comma between them and must be in capitals;
// lower-case words give 0. Directory and file names match in either case.
INSTANTIATE_TEST_SUITE_P(
    LineForms, ApplyLineTest,
    testing::Values(
        ApplyCase{"C:\\DATA,A.TXT,READONLY", {{"C:\\DATA\\A.TXT", 1}}},
        ApplyCase{"C:\\DATA,A.TXT,HIDE", {{"C:\\DATA\\A.TXT", 2}}},
        ApplyCase{"C:\\DATA,A.TXT,READONLY,HIDE", {{"C:\\DATA\\A.TXT", 3}}},
        ApplyCase{"C:\\DATA,A.TXT,HIDE,READONLY", {{"C:\\DATA\\A.TXT", 1}}},
        ApplyCase{"C:\\DATA,A.TXT,SYSTEM HIDE READONLY", {{"C:\\DATA\\A.TXT", 1}}},
        ApplyCase{"C:\\DATA,A.TXT,readonly,hide", {{"C:\\DATA\\A.TXT", 0}}},
        ApplyCase{"C:\\DATA,A.TXT,", {{"C:\\DATA\\A.TXT", 0}}},
        ApplyCase{"C:\\DATA,a.txt,HIDE", {{"C:\\DATA\\A.TXT", 2}}},
        ApplyCase{"c:\\data,A.TXT,HIDE", {{"C:\\DATA\\A.TXT", 2}}},
        ApplyCase{"C:\\DATA,*.EXE,READONLY", {{"C:\\DATA\\B.EXE", 1}, {"C:\\DATA\\C.EXE", 1}}},
        ApplyCase{"C:\\DATA,?.TXT,HIDE", {{"C:\\DATA\\A.TXT", 2}}},
        ApplyCase{"C:\\DATA,H.TXT,READONLY", {}},  // hidden: not found when applying
        ApplyCase{"C:\\DATA,S.SYS,HIDE", {}},      // system: not found either
        ApplyCase{"C:\\DATA,SUB,HIDE", {}},        // a subdirectory is never found
        // An empty name: every normal file, and the directory itself.
        ApplyCase{"C:\\DATA,,HIDE",
                  {{"C:\\DATA", 2},
                   {"C:\\DATA\\A.TXT", 2},
                   {"C:\\DATA\\B.EXE", 2},
                   {"C:\\DATA\\C.EXE", 2}}},
        // One comma: no name and no words, so value 0 on the directory and its files.
        ApplyCase{"C:\\DATA,A.TXT", {{"C:\\DATA\\A.TXT", 0}, {"C:\\DATA\\C.EXE", 0}}},
        // A drive: its root's normal files, not the root itself.
        ApplyCase{"C:,,READONLY", {{"C:\\ROOT.TXT", 1}}}, ApplyCase{"C:\\MISSING,,HIDE", {}},
        ApplyCase{"C:\\MISSING,A.TXT,HIDE", {}}, ApplyCase{",A.TXT,READONLY", {}},
        // No comma at all: no directory, so nothing (not the root of the current drive).
        ApplyCase{"ROOT.TXT", {}}, ApplyCase{"C:\\DATA\\A.TXT", {}}));

TEST_F(ProtectionListTest, ADriveRowNeverTouchesTheCurrentDirectory) {
    // "C:" alone names the current directory of drive C, not its root: the
    // drive row reaches the root's files and leaves whatever directory is
    // current as it is.  From the root the two cannot be told apart.
    for (const char* current : {"C:\\", "C:\\DATA"}) {
        SCOPED_TRACE(current);
        LayTree();
        m.writeMachineIni(std::string("[Windows]\r\nCurrentDirectory=") + current + "\r\n");
        List("C:,,HIDE\r\n\r\n");
        Boot();
        ApplyProtectionList(1);
        std::map<std::string, unsigned> expected = kTreeAsLaid;
        expected["C:\\ROOT.TXT"] = 2;
        EXPECT_EQ(TreeAttributes(), expected);
        ApplyProtectionList(0);
        EXPECT_EQ(TreeAttributes(), kTreeAsLaid);
        session.reset();
    }
}

TEST_F(ProtectionListTest, ApplyThenLiftOnTheTree) {
    LayTree();
    List("C:\\DATA,*.*,READONLY,HIDE\r\nC:\\DATA\\SUB,,READONLY\r\n");
    Boot();

    ApplyProtectionList(1);
    std::map<std::string, unsigned> applied = kTreeAsLaid;
    applied["C:\\DATA\\A.TXT"] = 3;
    applied["C:\\DATA\\B.EXE"] = 3;
    applied["C:\\DATA\\C.EXE"] = 3;
    applied["C:\\DATA\\SUB"] = 1;
    applied["C:\\DATA\\SUB\\D.TXT"] = 1;
    EXPECT_EQ(TreeAttributes(), applied);

    // Lifting gives each file and directory back what it had, the archive
    // bit and the read-only bit of C.EXE among it; the hidden H.TXT, which the
    // list never touched, keeps its own.
    ApplyProtectionList(0);
    EXPECT_EQ(TreeAttributes(), kTreeAsLaid);

    // A second lift finds nothing more to give back.
    m.setAttributes("C:\\DATA\\A.TXT", 0x01);
    ApplyProtectionList(0);
    EXPECT_EQ(Attributes("C:\\DATA\\A.TXT"), 0x01u);
}

// The earlier version of the lock kept no record of the former attributes;
// a machine it locked (its NoRun still in [Restrictions]) is lifted as that
// version lifted it: to 0, searching with the line's value, so the hidden
// H.TXT is cleared too and the system file is not.
TEST_F(ProtectionListTest, AMachineTheEarlierVersionLockedIsLiftedToZero) {
    LayTree();
    List("C:\\DATA,*.*,READONLY,HIDE\r\nC:\\DATA\\SUB,,READONLY\r\n");
    Boot();
    ApplyProtectionList(1);
    // What the earlier version leaves: the list applied, no record.
    m.remove("C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.ATR");
    m.write(kProgmanPath, "[Restrictions]\r\nNoRun=1\r\n");
    session.reset();
    Boot();

    ApplyProtectionList(0);
    std::map<std::string, unsigned> lifted = kTreeAsLaid;
    for (const char* path : {"C:\\DATA\\A.TXT", "C:\\DATA\\B.EXE", "C:\\DATA\\C.EXE",
                             "C:\\DATA\\H.TXT", "C:\\DATA\\SUB", "C:\\DATA\\SUB\\D.TXT"}) {
        lifted[path] = 0;
    }
    EXPECT_EQ(TreeAttributes(), lifted);
    // From then on the machine has a record (an empty one): the next lift
    // leaves the owner's attributes alone.
    m.setAttributes("C:\\DATA\\A.TXT", 0x21);
    ApplyProtectionList(0);
    EXPECT_EQ(Attributes("C:\\DATA\\A.TXT"), 0x21u);
}

// Without a record and without the earlier version's lock there is nothing
// to lift: a machine this lock never ran on keeps every attribute.
TEST_F(ProtectionListTest, AMachineNeverLockedKeepsItsAttributesAtTheLift) {
    LayTree();
    List("C:\\DATA,*.*,READONLY,HIDE\r\n");
    m.setAttributes("C:\\DATA\\B.EXE", 0x03);
    Boot();
    ApplyProtectionList(0);
    std::map<std::string, unsigned> expected = kTreeAsLaid;
    expected["C:\\DATA\\B.EXE"] = 0x03;
    EXPECT_EQ(TreeAttributes(), expected);
}

TEST_F(ProtectionListTest, LiftingAReadOnlyLineDoesNotFindHiddenFiles) {
    LayTree();
    List("C:\\DATA,*.TXT,READONLY\r\n");
    m.write(kProgmanPath, "[Restrictions]\r\nNoRun=1\r\n");  // the earlier version's lock
    Boot();
    ApplyProtectionList(0);
    std::map<std::string, unsigned> expected = kTreeAsLaid;
    expected["C:\\DATA\\A.TXT"] = 0;
    EXPECT_EQ(TreeAttributes(), expected);
}

TEST_F(ProtectionListTest, ListsThatEndEarlyOrBadly) {
    struct Case {
        const char* label;
        std::string text;
        std::vector<std::string> reached;  // files that get 1; the others keep 20h
    };
    // In the case with spaces the line has 13 + 250 + 9 = 272 characters, more than the 259 that
    // fit. It is dropped whole, so the part before the limit is not acted on.
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"one byte", "C", {}},
        {"last line without CR", "C:\\DATA,A.TXT,READONLY", {}},
        {"last line with a final CR", "C:\\DATA,A.TXT,READONLY\r", {}},
        {"last line with CR LF", "C:\\DATA,A.TXT,READONLY\r\n", {"C:\\DATA\\A.TXT"}},
        {"a NUL ends the list",
         std::string("C:\\DATA,A.TXT,READONLY\r\n\0C:\\DATA,B.EXE,READONLY\r\n", 50),
         {"C:\\DATA\\A.TXT"}},
        {"a lone CR swallows the next line's first character",
         "C:\\DATA,A.TXT,READONLY\rXC:\\DATA,B.EXE,READONLY\r\n",
         {"C:\\DATA\\A.TXT", "C:\\DATA\\B.EXE"}},
        {"a line of 600 characters is passed over, the next one counts",
         "C:\\DATA," + std::string(585, 'Q') + ",READONLY\r\nC:\\DATA,B.EXE,READONLY\r\n",
         {"C:\\DATA\\B.EXE"}},
        {"a cut line would have named A.TXT",
         "C:\\DATA,A.TXT" + std::string(250, ' ') + ",READONLY\r\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets a machine and a session of its own, without Boot. The session is declared
        // after the directory it runs on and is therefore destroyed before it.
        testsupport::MachineDir fresh;
        fresh.mkdir(kProgramDir);
        fresh.write("C:\\DATA\\A.TXT", "a", 0x20);
        fresh.write("C:\\DATA\\B.EXE", "b", 0x20);
        fresh.write(kListPath, c.text);
        platform::Session caseSession(fresh.rootString());
        ApplyProtectionList(1);
        for (const char* path : {"C:\\DATA\\A.TXT", "C:\\DATA\\B.EXE"}) {
            bool reached = std::find(c.reached.begin(), c.reached.end(), path) != c.reached.end();
            // Both files start at 20h, so an unreached file differs from one that was reached with
            // the value 0.
            EXPECT_EQ(fresh.attributes(path), reached ? 1u : 0x20u) << path;
        }
    }
}

TEST_F(ProtectionListTest, AListOfSixtyFourKilobytesCountsWithItsFirst65535Bytes) {
    LayTree();
    std::string first = "C:\\DATA,A.TXT,READONLY\r\n";
    std::string filler = "C:\\NOWHERE,X.X,HIDE\r\n";
    std::string text = first;
    while (text.size() + filler.size() < 65535 - 10) text += filler;
    // The line that the cut falls into, and one after the cut.
    text += "C:\\DATA,C.EXE,HIDE\r\n";
    text += "C:\\DATA,B.EXE,READONLY\r\n";
    ASSERT_GT(text.size(), 65535u);
    List(text);
    Boot();

    ApplyProtectionList(1);
    EXPECT_EQ(Attributes("C:\\DATA\\A.TXT"), 1u);
    EXPECT_EQ(Attributes("C:\\DATA\\B.EXE"), 0u);
    EXPECT_EQ(Attributes("C:\\DATA\\C.EXE"), 1u) << "the cut line is not taken half";

    ApplyProtectionList(0);
    EXPECT_EQ(Attributes("C:\\DATA\\A.TXT"), 0x20u);
    EXPECT_EQ(Attributes("C:\\DATA\\C.EXE"), 1u);
}

// Only the list's first 65,535 bytes count.  A line whose CR is the last of
// them (byte 65,535) and whose LF is the first byte past them (65,536) ends
// with a CR that is the last byte read: it is not applied, at the lock or at
// the lift.  The line before it is.
TEST_F(ProtectionListTest, ALineWhoseLineEndStraddlesTheLimitIsNotApplied) {
    LayTree();
    const std::string last = "C:\\DATA,B.EXE,READONLY\r";
    const std::string before = "C:\\DATA,A.TXT,READONLY\r\n";
    std::string text = before;
    std::string filler = "C:\\NOWHERE,X.X,HIDE";
    // Pad with one filler line so that the straddling line's CR is at offset 65,534.
    std::size_t fill = 65535 - text.size() - last.size() - 2;
    text += std::string(fill, ' ').replace(0, filler.size(), filler) + "\r\n";
    text += last + "\n";
    text += "C:\\DATA,C.EXE,HIDE\r\n";
    ASSERT_EQ(text[65534], '\r');
    ASSERT_EQ(text[65535], '\n');
    ASSERT_EQ(text.compare(65534 - (last.size() - 1), last.size(), last), 0);
    List(text);
    Boot();
    ApplyProtectionList(1);
    EXPECT_EQ(Attributes("C:\\DATA\\A.TXT"), 1u);
    EXPECT_EQ(Attributes("C:\\DATA\\B.EXE"), 0u) << "the straddling line was applied";
    EXPECT_EQ(Attributes("C:\\DATA\\C.EXE"), 1u) << "a line past the limit was applied";
}

TEST_F(ProtectionListTest, WinIniIsExemptOnlyWhileTheSafeguardIsOn) {
    struct Case {
        // Goes under [OrvaneWard] in the settings file. Printer is the safeguard's switch, and an
        // empty string leaves the key out, which counts as off.
        const char* settings;
        const char* line;
        unsigned winIni;
        unsigned systemIni;
    };
    // The second row shows that the comparison with WIN.INI's path ignores case. SYSTEM.INI is the
    // control: it takes the value whenever the pattern covers it.
    const std::vector<Case> cases = {
        {"Printer=1\r\n", "C:\\WINDOWS,*.INI,READONLY", 0x20, 1},
        {"Printer=1\r\n", "c:\\windows,win.ini,READONLY", 0x20, 0x20},
        {"Printer=0\r\n", "C:\\WINDOWS,*.INI,READONLY", 1, 1},
        {"", "C:\\WINDOWS,WIN.INI,HIDE", 2, 0x20},
        // The exemption compares the path text: another spelling is not exempt.
        {"Printer=1\r\n", "C:\\WINDOWS\\..\\WINDOWS,WIN.INI,READONLY", 1, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + c.line);
        testsupport::MachineDir fresh;
        fresh.mkdir(kProgramDir);
        fresh.write(kWinIniPath, "[windows]\r\n", 0x20);
        fresh.write("C:\\WINDOWS\\SYSTEM.INI", "[boot]\r\n", 0x20);
        fresh.write(kSettingsPath, std::string("[OrvaneWard]\r\n") + c.settings);
        fresh.write(kListPath, std::string(c.line) + "\r\n\r\n");
        platform::Session caseSession(fresh.rootString());
        ApplyProtectionList(1);
        EXPECT_EQ(fresh.attributes(kWinIniPath), c.winIni);
        EXPECT_EQ(fresh.attributes("C:\\WINDOWS\\SYSTEM.INI"), c.systemIni);
    }
}

TEST_F(ProtectionListTest, LiftingSparesWinIniOnlyWhileTheSafeguardIsOn) {
    // WIN.INI and SYSTEM.INI carry the line's attributes, as the list's lock
    // would have left them had WIN.INI not been exempt.
    struct Case {
        const char* settings;
        const char* line;
        unsigned laid;
        unsigned winIni;
        unsigned systemIni;
    };
    const std::vector<Case> cases = {
        {"Printer=1\r\n", "C:\\WINDOWS,*.INI,READONLY", 0x21, 0x21, 0},
        {"Printer=1\r\n", "C:\\WINDOWS,*.INI,READONLY,HIDE", 0x03, 0x03, 0},
        {"Printer=1\r\n", "c:\\windows,win.ini,HIDE", 0x02, 0x02, 0x02},
        {"Printer=7\r\n", "C:\\WINDOWS,,READONLY,HIDE", 0x03, 0x03, 0},
        {"Printer=0\r\n", "C:\\WINDOWS,*.INI,READONLY", 0x21, 0, 0},
        {"", "C:\\WINDOWS,*.INI,READONLY,HIDE", 0x03, 0, 0},
        // Other path text for the same file is not exempt.
        {"Printer=1\r\n", "C:\\WINDOWS\\..\\WINDOWS,*.INI,READONLY", 0x21, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + c.line);
        testsupport::MachineDir fresh;
        fresh.mkdir(kProgramDir);
        fresh.write(kWinIniPath, "[windows]\r\n", c.laid);
        fresh.write("C:\\WINDOWS\\SYSTEM.INI", "[boot]\r\n", c.laid);
        fresh.write(kSettingsPath, std::string("[OrvaneWard]\r\n") + c.settings);
        fresh.write(kListPath, std::string(c.line) + "\r\n\r\n");
        fresh.write(kProgmanPath, "[Restrictions]\r\nNoRun=1\r\n");  // the earlier version's lock
        platform::Session caseSession(fresh.rootString());
        ApplyProtectionList(0);
        EXPECT_EQ(fresh.attributes(kWinIniPath), c.winIni);
        EXPECT_EQ(fresh.attributes("C:\\WINDOWS\\SYSTEM.INI"), c.systemIni);
    }
}

TEST_F(ProtectionListTest, WithTheSafeguardOnWinIniKeepsItsAttributesThroughLockAndLift) {
    Settings("Printer=1\r\n");
    m.write(kWinIniPath, "[windows]\r\n", 0x20);
    m.write("C:\\WINDOWS\\SYSTEM.INI", "[boot]\r\n", 0x20);
    List("C:\\WINDOWS,*.INI,READONLY,HIDE\r\n\r\n");
    Boot();
    ApplyProtectionList(1);
    EXPECT_EQ(Attributes(kWinIniPath), 0x20u);
    EXPECT_EQ(Attributes("C:\\WINDOWS\\SYSTEM.INI"), 3u);
    // Someone made WIN.INI read-only and hidden while the desktop was locked:
    // the lift finds it with the line's value, and leaves it alone all the same.
    m.setAttributes(kWinIniPath, 0x03);
    ApplyProtectionList(0);
    EXPECT_EQ(Attributes(kWinIniPath), 3u);
    EXPECT_EQ(Attributes("C:\\WINDOWS\\SYSTEM.INI"), 0x20u);
}

TEST_F(ProtectionListTest, TheListIsLookedForInTheProgramDirectory) {
    LayTree();
    m.mkdir("C:\\PRODUCT");
    Settings("path=C:\\PRODUCT\r\n");
    m.write("C:\\PRODUCT\\ORVWARD.PRT", "C:\\DATA,A.TXT,READONLY\r\n\r\n");
    // A second list at the usual place names another file. If it were read, B.EXE would become 1.
    m.write(kListPath, "C:\\DATA,B.EXE,READONLY\r\n\r\n");
    Boot();
    ApplyProtectionList(1);
    EXPECT_EQ(Attributes("C:\\DATA\\A.TXT"), 1u);
    EXPECT_EQ(Attributes("C:\\DATA\\B.EXE"), 0u);
}

TEST_F(ProtectionListTest, AMissingListDoesNothing) {
    LayTree();
    Boot();
    ApplyProtectionList(1);
    ApplyProtectionList(0);
    // Covers both calls at once: a lift that wrote anything would show as a 0 on A.TXT or another
    // path that started with a value.
    EXPECT_EQ(TreeAttributes(), kTreeAsLaid);
}

TEST_F(ProtectionListTest, PathsThatWouldNotFitAreSkippedWithoutHarm) {
    LayTree();
    // A directory of 256 characters: with "\*.*" it no longer fits.
    std::string longDir = "C:\\" + std::string(253, 'D');
    // The second line has 250 + 9 = 259 characters, the longest that is still read, and names a
    // directory that does not exist. The last line proves that the walk goes on behind both.
    List(longDir + ",,HIDE\r\n" + longDir.substr(0, 250) + ",*.*,HIDE\r\nC:\\DATA,A.TXT,HIDE\r\n");
    Boot();
    ApplyProtectionList(1);
    EXPECT_EQ(Attributes("C:\\DATA\\A.TXT"), 2u);
}

}  // namespace
}  // namespace lockdowntest
