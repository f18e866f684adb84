// What the lock moves aside and the unlock brings back, through the lock and
// unlock passes on small machines: values of any length, and every line of a
// key that a file holds more than once, near the 64 KB that Windows reads
// too.  Each case is a round trip: the lock's state is checked while locked,
// and the machine after the unlock.
#include "lockdown/moved_keys.h"

#include <functional>
#include <string>
#include <vector>

#include "pass_helpers.h"
#include "tests/support/printing.h"

namespace lockdowntest {
namespace {

// --------------------------------------------------------- long values --

struct LengthCase {
    std::size_t length;
};
void PrintTo(const LengthCase& c, std::ostream* out) { *out << c.length << " characters"; }

class LongValues : public testing::TestWithParam<LengthCase> {};

TEST_P(LongValues, AreMovedWholeAndComeBackWhole) {
    // Around the first buffer's size, and far beyond it.  While a value
    // moves, both of its copies stand in the file for a moment: they must fit
    // in the 64 KB that Windows reads, or the value stays where it is.
    const std::size_t length = GetParam().length;
    const std::string group = "C:\\" + std::string(length - 7, 'G') + ".GRP";
    const std::string line(length, 'L');
    testsupport::MachineDir m;
    const std::string progman = "[Groups]\r\nGroup1=" + group + "\r\nGroup2=C:\\WINDOWS\\B.GRP\r\n";
    const std::string winIni = "[windows]\r\nload=" + line + "\r\nrun=" + line + "x\r\n";
    m.write(kProgmanPath, progman);
    m.write(kWinIniPath, winIni);

    Lock(m, HidingAccount());
    // Compared whole, not printed: the values are long.
    using Lines = std::vector<std::string>;
    EXPECT_TRUE(LinesOf(m.read(kProgmanPath), "Groups", "Group1").empty());
    EXPECT_TRUE(LinesOf(m.read(kProgmanPath), "OrvaneWard", "GROUP1") == Lines{group});
    EXPECT_TRUE(LinesOf(m.read(kWinIniPath), "OrvaneWard", "load") == Lines{line});
    EXPECT_TRUE(LinesOf(m.read(kWinIniPath), "OrvaneWard", "run") == Lines{line + "x"});
    EXPECT_TRUE(LinesOf(m.read(kWinIniPath), "windows", "load").empty());
    EXPECT_TRUE(LinesOf(m.read(kWinIniPath), "windows", "run").empty());

    Unlock(m);
    EXPECT_TRUE(LinesOf(m.read(kProgmanPath), "Groups", "GROUP1") == Lines{group});
    EXPECT_EQ(LinesOf(m.read(kProgmanPath), "Groups", "Group2"), Lines{"C:\\WINDOWS\\B.GRP"});
    EXPECT_TRUE(LinesOf(m.read(kWinIniPath), "windows", "load") == Lines{line});
    EXPECT_TRUE(LinesOf(m.read(kWinIniPath), "windows", "run") == Lines{line + "x"});
    EXPECT_TRUE(m.read(kProgmanPath).find("[OrvaneWard]\r\nGROUP") == std::string::npos);
    EXPECT_TRUE(LinesOf(m.read(kWinIniPath), "OrvaneWard", "load").empty());
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongValues,
                         testing::Values(LengthCase{1021}, LengthCase{1022}, LengthCase{1023},
                                         LengthCase{1024}, LengthCase{1500}, LengthCase{9000},
                                         LengthCase{15000}));

// ---------------------------------------------------------- later lines --

struct LaterLinesCase {
    const char* name;
    std::string progman;
    std::string winIni;
};
void PrintTo(const LaterLinesCase& c, std::ostream* out) { *out << c.name; }

class LaterLines : public testing::TestWithParam<LaterLinesCase> {};

// Every line of a moved key leaves its section while locked, so no later line
// comes into force, and every line is back after the unlock, in order.
TEST_P(LaterLines, EveryLineGoesWhileLockedAndComesBack) {
    const LaterLinesCase& c = GetParam();
    testsupport::MachineDir m;
    m.write(kProgmanPath, c.progman);
    m.write(kWinIniPath, c.winIni);

    Lock(m, HidingAccount());
    const std::string lockedProgman = m.read(kProgmanPath);
    const std::string lockedWinIni = m.read(kWinIniPath);
    for (const char* key : {"Group1", "Group4"})
        EXPECT_TRUE(LinesOf(lockedProgman, "Groups", key).empty()) << key << lockedProgman;
    for (const char* key : {"load", "run"})
        EXPECT_TRUE(LinesOf(lockedWinIni, "windows", key).empty()) << key << lockedWinIni;
    // What Program Manager reads of the other groups is untouched.
    EXPECT_EQ(LinesOf(lockedProgman, "Groups", "Group2"), LinesOf(c.progman, "Groups", "Group2"));

    Unlock(m);
    const std::string progman = m.read(kProgmanPath);
    const std::string winIni = m.read(kWinIniPath);
    for (const char* key : {"Group1", "Group2", "Group4"})
        EXPECT_EQ(LinesOf(progman, "Groups", key), LinesOf(c.progman, "Groups", key)) << key << "\n"
                                                                                      << progman;
    for (const char* key : {"load", "run"})
        EXPECT_EQ(LinesOf(winIni, "windows", key), LinesOf(c.winIni, "windows", key)) << key;
    // What lies past the 64 KB that Windows reads is kept as it was.
    for (const auto& [before, now] : {std::pair{&c.progman, &progman}, {&c.winIni, &winIni}}) {
        if (before->size() <= 64 * 1024) continue;
        const std::size_t tail = before->size() - 64 * 1024;
        EXPECT_TRUE(now->size() >= tail &&
                    now->compare(now->size() - tail, tail, *before, 64 * 1024, tail) == 0);
    }
    ExpectNothingParked(progman);
    ExpectNothingParked(winIni);
}

// Comment lines past what Windows reads, up to `size` bytes.
std::string PaddedTo(std::string text, std::size_t size) {
    text += "\r\n[Padding]\r\n";
    const std::string line = ";" + std::string(98, 'p') + "\r\n";
    while (text.size() < size) text += line;
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Files, LaterLines,
    testing::Values(
        // As a setup program left it (KB Q82392): two groups under Group4.
        LaterLinesCase{
            "TwoGroup4Lines",
            "[Settings]\r\nOrder= 2 1 4\r\n\r\n[Groups]\r\nGroup1=C:\\WINDOWS\\MAIN.GRP\r\n"
            "Group2=C:\\WINDOWS\\ACCESSOR.GRP\r\nGroup4=C:\\WINDOWS\\STARTUP.GRP\r\n"
            "Group4=C:\\WINDOWS\\CPSDOS.GRP\r\n",
            kPlainWinIni},
        LaterLinesCase{"ThreeLinesWithOthersBetween",
                       "[Groups]\r\nGroup4=C:\\A.GRP\r\nGroup2=C:\\B.GRP\r\ngroup4 = C:\\C.GRP\r\n"
                       "Group4=C:\\D.GRP\r\n\r\n[Restrictions]\r\nNoRun=0\r\n",
                       kPlainWinIni},
        LaterLinesCase{"AnEmptyLaterLineAndNoLineEndAtTheEnd",
                       "[Groups]\r\nGroup1=C:\\MAIN.GRP\r\nGroup1=\r\nGroup1=C:\\OLD.GRP",
                       kPlainWinIni},
        LaterLinesCase{
            "SecondLoadAndRunLines", kPlainProgman,
            "[windows]\r\nload=nag.exe\r\nBeep=yes\r\nload=C:\\EVIL.EXE\r\n"
            "run=clock.exe\r\nrun=C:\\ALSO.EXE\r\nrun=\r\n[Desktop]\r\nPattern=(None)\r\n"},
        LaterLinesCase{"ASecondLoadLineInAWinIniOver64KB", kPlainProgman,
                       [] {
                           std::string text =
                               "[windows]\r\nload=nag.exe\r\nload=C:\\EVIL.EXE\r\n"
                               "run=clock.exe\r\n[fonts]\r\n";
                           for (int i = 0; text.size() < 70 * 1024; ++i)
                               text += "Font " + std::to_string(i) + "=FONT.FOT\r\n";
                           return text + "[Beyond]\r\nload=C:\\NEVER.EXE\r\n";
                       }()},
        // Read up to where Windows stops, however large the file is.
        LaterLinesCase{"AWinIniOver1MB", kPlainProgman,
                       PaddedTo("[windows]\r\nload=nag.exe\r\nload=C:\\EVIL.EXE\r\n"
                                "run=clock.exe\r\nrun=C:\\ALSO.EXE\r\n",
                                1100 * 1024)},
        LaterLinesCase{"AProgmanIniOver1MB",
                       PaddedTo("[Groups]\r\nGroup1=C:\\WINDOWS\\MAIN.GRP\r\n"
                                "Group2=C:\\WINDOWS\\ACCESSOR.GRP\r\n"
                                "Group4=C:\\WINDOWS\\STARTUP.GRP\r\n"
                                "Group4=C:\\WINDOWS\\CPSDOS.GRP\r\n",
                                1100 * 1024),
                       kPlainWinIni},
        LaterLinesCase{"ALaterLoadLineInASecondWindowsSectionIsNotRead", kPlainProgman,
                       "[windows]\r\nload=nag.exe\r\n[Desktop]\r\nPattern=(None)\r\n"
                       "[windows]\r\nload=C:\\UNREAD.EXE\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A WIN.INI that ends just short of the 64 KB that Windows reads: what the
// lock keeps aside lands near the limit, and each write it makes moves the
// text after it.  Where the kept lines would not all stay in what Windows
// reads, every line stays where it is and the first is left empty, its value
// parked; either way no load= is in force while locked, and after the unlock
// every line stands in [windows] again, nothing of the lock is left in what
// Windows reads, and the rest of the file is as it was.
TEST(LaterLinesNearTheLimit, AreNeitherLostNorLeftBehind) {
    for (int count : {3, 20}) {
        for (std::size_t shortOfLimit = 0; shortOfLimit <= 240; shortOfLimit += 15) {
            SCOPED_TRACE(std::to_string(count) + " later lines, the file " +
                         std::to_string(shortOfLimit) + " bytes short of 64 KB");
            std::string winIni = "[windows]\r\nload=C:\\WINDOWS\\PRINTMAN.EXE\r\n";
            for (int i = 0; i < count; ++i)
                winIni += "load=C:\\T\\L" + std::to_string(i) + ".EXE\r\n";
            winIni += "run=clock.exe\r\n\r\n[fonts]\r\n";
            const std::size_t size = 64 * 1024 - shortOfLimit;
            for (int i = 0; winIni.size() + 40 < size; ++i)
                winIni += "Font " + std::to_string(i) + " (TrueType)=FONT" + std::to_string(i) +
                          ".FOT\r\n";
            winIni += ";" + std::string(size - winIni.size() - 3, 'f') + "\r\n";
            testsupport::MachineDir m;
            m.writeMachineIni("[Windows]\r\nDebug=1\r\n");
            m.write(kProgmanPath, kPlainProgman);
            m.write(kWinIniPath, winIni);

            const std::string trace = Lock(m, HidingAccount());
            const std::string locked = m.read(kWinIniPath).substr(0, 64 * 1024);
            EXPECT_EQ(trace.find("Not applied"), std::string::npos) << trace;
            std::vector<std::string> standing = LinesOf(locked, "windows", "load");
            if (!standing.empty()) {
                EXPECT_EQ(standing[0], "");
                standing[0] = "C:\\WINDOWS\\PRINTMAN.EXE";
                EXPECT_EQ(standing, LinesOf(winIni, "windows", "load"));
            }

            Unlock(m);
            const std::string after = m.read(kWinIniPath);
            const std::string read = after.substr(0, 64 * 1024);
            EXPECT_EQ(LinesOf(read, "windows", "load"), LinesOf(winIni, "windows", "load"));
            EXPECT_EQ(read.find("load "), std::string::npos) << "a kept line is left behind";
            EXPECT_NE(after.find(winIni.substr(winIni.find("[fonts]"))), std::string::npos);
        }
    }
}

TEST(LaterLinesNearTheLimitPowerCut, NoLineIsLostWhereverThePowerGoesOff) {
    // A file where the lock keeps the later lines and then has to put the key
    // back (they would not stay in what Windows reads), and parks the first
    // value alone: the power goes off at each of its changes in turn, and the
    // unlock at the next start brings every line back.
    std::string winIni = "[windows]\r\nload=C:\\WINDOWS\\PRINTMAN.EXE\r\n";
    for (int i = 0; i < 3; ++i) winIni += "load=C:\\T\\L" + std::to_string(i) + ".EXE\r\n";
    winIni += "\r\n[fonts]\r\n";
    for (int i = 0; winIni.size() + 80 < 64 * 1024; ++i)
        winIni += "Font " + std::to_string(i) + "=FONT" + std::to_string(i) + ".FOT\r\n";
    winIni += ";" + std::string(64 * 1024 - 45 - winIni.size() - 3, 'f') + "\r\n";
    auto lay = [&](testsupport::MachineDir& m) {
        m.write(kProgmanPath, kPlainProgman);
        m.write(kWinIniPath, winIni);
    };
    PassChanges changes = ChangesOfPasses(lay, HidingAccount());
    ASSERT_GT(changes.lock, 8u);
    changes.unlock = 0;  // the lock's changes alone
    AtEachPowerCut(lay, HidingAccount(), changes, [&](testsupport::MachineDir& m) {
        const std::string read = m.read(kWinIniPath).substr(0, 64 * 1024);
        EXPECT_EQ(LinesOf(read, "windows", "load"), LinesOf(winIni, "windows", "load"));
        // A cut in the middle of putting things back may leave the start of
        // a kept line at the limit, but never one that reads as a key.
        const std::size_t kept = read.find("[OrvaneWard Lines]");
        EXPECT_TRUE(kept == std::string::npos || read.find('=', kept) == std::string::npos)
            << read.substr(kept);
    });
}

// A WIN.INI whose [windows] holds load= twice: the first line near its start,
// the second starting `at` bytes into the file, so that the 64 KB that
// Windows reads ends inside it; comments in between, and more of the file
// after it, which Windows never reads.
std::string WithACutLoadLine(std::size_t at) {
    std::string text = "[windows]\r\nload=C:\\EVIL.EXE\r\nrun=clock.exe\r\nBeep=yes\r\n";
    const std::string comment = ";" + std::string(60, 'p') + "\r\n";
    while (text.size() + comment.size() <= at) text += comment;
    text += ";" + std::string(at - text.size() - 3, 'q') + "\r\n";
    return text +
           "load=C:\\TOOLS\\SECOND.EXE /a /b\r\nDoubleClickSpeed=452\r\n[Past]\r\nload=x\r\n";
}

// What the profile functions read of [windows] load, as Windows does.
std::string LoadInForce(testsupport::MachineDir& m) {
    platform::Session session(m.rootString());
    char value[64];
    GetProfileString("windows", "load", kMissing, value, sizeof(value));
    return value;
}

// The second load= line is cut by the limit: it cannot be moved whole, and
// once the first line were gone the part of it that Windows reads would be in
// force.  While locked no load= is in force, and every byte of the cut line
// and of what follows it stays; after the unlock every line is as it was.
TEST(ALaterLineCutByTheLimit, IsOutOfForceWhileLockedAndComesBackWhole) {
    for (std::size_t at : {65510u, 65526u, 65531u, 65535u}) {
        SCOPED_TRACE("the second load= line at byte " + std::to_string(at));
        const std::string winIni = WithACutLoadLine(at);
        const std::string cutAndAfter = winIni.substr(at);
        ASSERT_EQ(cutAndAfter.rfind("load=C:", 0), 0u);
        testsupport::MachineDir m;
        m.writeMachineIni("[Windows]\r\nDebug=1\r\n");
        m.write(kProgmanPath, kPlainProgman);
        m.write(kWinIniPath, winIni);

        const std::string trace = Lock(m, HidingAccount());
        EXPECT_EQ(trace.find("Not applied"), std::string::npos) << trace;
        EXPECT_TRUE(LoadInForce(m) == "" || LoadInForce(m) == kMissing) << LoadInForce(m);
        const std::string locked = m.read(kWinIniPath);
        EXPECT_NE(locked.find(cutAndAfter), std::string::npos);
        EXPECT_EQ(LinesOf(locked.substr(0, 64 * 1024), "windows", "run"),
                  std::vector<std::string>{});

        Unlock(m);
        const std::string after = m.read(kWinIniPath);
        EXPECT_EQ(LoadInForce(m), "C:\\EVIL.EXE");
        EXPECT_EQ(LinesOf(after, "windows", "load"), LinesOf(winIni, "windows", "load"));
        EXPECT_EQ(LinesOf(after, "windows", "run"), LinesOf(winIni, "windows", "run"));
        EXPECT_NE(after.find(cutAndAfter), std::string::npos);
        EXPECT_EQ(LinesOf(after, "windows", "Beep"), std::vector<std::string>{"yes"});
        ExpectNothingParked(after);
    }
}

TEST(ALaterLineCutByTheLimitPowerCut, NoLineIsLostWhereverThePowerGoesOff) {
    const std::string winIni = WithACutLoadLine(65526);
    auto lay = [&](testsupport::MachineDir& m) {
        m.write(kProgmanPath, kPlainProgman);
        m.write(kWinIniPath, winIni);
    };
    AtEachPowerCut(
        lay, HidingAccount(), ChangesOfPasses(lay, HidingAccount()),
        [&](testsupport::MachineDir& m) {
            const std::string after = m.read(kWinIniPath);
            EXPECT_EQ(LoadInForce(m), "C:\\EVIL.EXE");
            EXPECT_EQ(LinesOf(after, "windows", "load"), LinesOf(winIni, "windows", "load"));
            EXPECT_EQ(LinesOf(after, "windows", "run"), LinesOf(winIni, "windows", "run"));
            EXPECT_NE(after.find(winIni.substr(65526)), std::string::npos);
            ExpectNothingParked(after);
        });
}

TEST(LaterLinesPowerCut, NoLineIsLostWhereverThePowerGoesOff) {
    // The power goes off at each change of the lock in turn, then at each
    // change of the unlock after a whole lock; a sound unlock afterwards
    // brings every line back, each exactly once.
    const std::string progman =
        "[Groups]\r\nGroup1=C:\\MAIN.GRP\r\nGroup4=C:\\STARTUP.GRP\r\nGroup4=C:\\CPSDOS.GRP\r\n"
        "Group4=C:\\THIRD.GRP\r\n";
    const std::string winIni =
        "[windows]\r\nload=nag.exe\r\nload=C:\\EVIL.EXE\r\nrun=clock.exe\r\n";
    auto lay = [&](testsupport::MachineDir& m) {
        m.write(kProgmanPath, progman);
        m.write(kWinIniPath, winIni);
    };
    auto expectWhole = [&](testsupport::MachineDir& m) {
        std::string p = m.read(kProgmanPath), w = m.read(kWinIniPath);
        for (const char* key : {"Group1", "Group4"})
            EXPECT_EQ(LinesOf(p, "Groups", key), LinesOf(progman, "Groups", key)) << key << "\n"
                                                                                  << p;
        for (const char* key : {"load", "run"})
            EXPECT_EQ(LinesOf(w, "windows", key), LinesOf(winIni, "windows", key)) << key << "\n"
                                                                                   << w;
        ExpectNothingParked(p);
        ExpectNothingParked(w);
        // Every rewrite that a cut stopped is finished: neither its files
        // nor its mark are left.
        for (const char* name : {"PROGMAN", "WIN"}) {
            for (const char* extension : {".$$$", ".$$W", ".$$O"})
                EXPECT_FALSE(m.exists(std::string("C:\\WINDOWS\\") + name + extension))
                    << name << extension;
        }
        const std::string family = "C:\\WINDOWS\\ORVANE.INI";
        EXPECT_TRUE(!m.exists(family) || m.read(family).find("Rewrites") == std::string::npos)
            << m.read(family);
    };
    const PassChanges changes = ChangesOfPasses(lay, HidingAccount());
    ASSERT_GT(changes.lock, 8u);
    ASSERT_GT(changes.unlock, 8u);
    AtEachPowerCut(lay, HidingAccount(), changes, expectWhole);
}

// ------------------------------------------------ leftovers of a park --

class LeftoverOfAParkCutShort : public LockdownTest {};

// WIN.INI where an earlier park of load= was cut short after it kept two
// later lines: they stand in [OrvaneWard Lines], and load= is not parked.
// They must go before this park keeps its own lines; where a deletion of
// them fails, load= is not parked at all, so the unlock never gives the
// strays back as load='s own lines.
TEST_F(LeftoverOfAParkCutShort, WhoseClearingFailsStopsThePark) {
    for (const std::string own : {"", "load=C:\\OWN.EXE\r\n"}) {
        for (std::uint64_t failing : {1u, 2u}) {
            SCOPED_TRACE((own.empty() ? "no later line of its own" : "a later line of its own") +
                         std::string(", deletion ") + std::to_string(failing) + " fails");
            const std::string winIni = "[windows]\r\nload=nag.exe\r\n" + own +
                                       "run=\r\n\r\n[OrvaneWard Lines]\r\nload 2=C:\\STRAY2.EXE\r\n"
                                       "load 3=C:\\STRAY3.EXE\r\n";
            m.write(kWinIniPath, winIni);
            Boot();
            PlanFault(platform::FaultPlan::Kind::FailOne, failing);
            EXPECT_FALSE(ParkKey("win.ini", "windows", "load", "load", TRUE));
            PlanFault(platform::FaultPlan::Kind::None, 0);
            EXPECT_EQ(Profile("win.ini", "windows", "load"), "nag.exe");
            EXPECT_EQ(Profile("win.ini", "OrvaneWard", "load"), kMissing);

            UnlockDesktop(2);
            const std::string after = m.read(kWinIniPath);
            EXPECT_EQ(LinesOf(after, "windows", "load"), LinesOf(winIni, "windows", "load"))
                << after;
            ExpectNothingParked(after);
        }
    }
}

}  // namespace
}  // namespace lockdowntest
