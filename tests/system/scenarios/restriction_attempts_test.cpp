// Attempts to keep a restriction from being applied, each through whole
// starts: the pupil logs in (groups 3 and 4 hidden, load= and run= moved
// aside, Control and DOS restricted), the lock is looked at, then the owner
// logs in and the machine must be as it was laid out.  Where a restriction
// cannot be applied, the debugging version of Windows shows which.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "deskward.h"
#include "platform/core/session.h"
#include "scenario_machine.h"

namespace scenariotest {
namespace {

// The non-empty lines of an INI text, trimmed and in lower case, sorted: the
// file's content without regard to where a line stands or how a key is spelled.
std::vector<std::string> LinesIn(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        std::size_t b = line.find_first_not_of(" \t"), e = line.find_last_not_of(" \t");
        if (b != std::string::npos) {
            line = line.substr(b, e - b + 1);
            for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            lines.push_back(line);
        }
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// How many lines of a key stand in the first section of a name (Windows and
// Program Manager read the first of them only).
int LinesOfKey(const std::string& text, const std::string& section, const std::string& key) {
    int count = 0;
    bool inSection = false, seen = false;
    for (std::string line : [&] {
             std::vector<std::string> raw;
             std::size_t at = 0;
             while (at < text.size()) {
                 std::size_t end = text.find_first_of("\r\n", at);
                 if (end == std::string::npos) end = text.size();
                 raw.push_back(text.substr(at, end - at));
                 at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
             }
             return raw;
         }()) {
        for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!line.empty() && line[0] == '[') {
            bool named = line == "[" + section + "]";
            inSection = named && !seen;
            seen = seen || named;
        } else if (inSection && line.rfind(key + "=", 0) == 0) {
            ++count;
        }
    }
    return count;
}

struct Attempt {
    const char* name;
    bool safeguard;
    std::string winIni;   // empty: the standard one
    std::string progman;  // empty: the standard one
    // Anything else the machine holds before the pupil's start.
    std::function<void(testsupport::MachineDir&)> lay;
    // Checks while locked: the lock and what the trace said.
    std::function<void(testsupport::MachineDir&, const host::StartOutcome&)> locked;
    // Attributes WIN.INI keeps through both starts.
    unsigned winIniAttributes;
    // Whether the pupil gets a desktop: a lock that cannot be made whole
    // hands it to the owner only (the keys then run out at that dialog).
    bool handedOver = true;
};
void PrintTo(const Attempt& a, std::ostream* out) { *out << a.name; }

class RestrictionAttempt : public testing::TestWithParam<Attempt> {};

TEST_P(RestrictionAttempt, IsAppliedWhileLockedOrTracedAndEverythingComesBack) {
    const Attempt& a = GetParam();
    testsupport::MachineDir m;
    MachineShape shape;
    shape.safeguard = a.safeguard;
    shape.winIni = a.winIni;
    shape.progmanIni = a.progman;
    LayMachine(m, shape);
    m.writeMachineIni("[Windows]\r\nDebug=1\r\n");
    if (a.lay) a.lay(m);
    const std::string winIni = m.read("C:\\WINDOWS\\WIN.INI");
    const std::string progman = m.read("C:\\WINDOWS\\PROGMAN.INI");

    host::StartOutcome pupil = Start(m, std::string(kPupilPassword) + "~");
    if (a.handedOver) {
        ASSERT_EQ(pupil.result, 1);
    } else {
        EXPECT_FALSE(pupil.result.has_value());
        EXPECT_TRUE(pupil.poweredOff) << "the pupil's start went past the owner's dialog";
        EXPECT_FALSE(pupil.shellStarted);
        EXPECT_NE(pupil.debugOutput.find("Lock not whole"), std::string::npos) << pupil.debugOutput;
    }
    ASSERT_EQ(pupil.currentUser, 2);
    a.locked(m, pupil);
    EXPECT_EQ(m.attributes("C:\\WINDOWS\\WIN.INI") & 7u, a.winIniAttributes);

    host::StartOutcome owner = Start(m, std::string(kOwnerPassword) + "~");
    ASSERT_EQ(owner.result, 1);
    EXPECT_EQ(owner.currentUser, 0);
    // Every line comes back; the lock's keys leave the empty headers of
    // [OrvaneWard] and [Restrictions] behind, as they always did, and the
    // record of the restriction keys its lasting marker.
    auto withoutEmptyHeaders = [](std::vector<std::string> lines, const std::string& before) {
        const std::vector<std::string> was = LinesIn(before);
        for (const char* header :
             {"[orvaneward]", "[restrictions]", "[orvaneward restrictions]", "recorded=1"}) {
            if (std::count(was.begin(), was.end(), header) == 0) {
                lines.erase(std::remove(lines.begin(), lines.end(), header), lines.end());
            }
        }
        return lines;
    };
    std::vector<std::string> progmanNow =
        withoutEmptyHeaders(LinesIn(m.read("C:\\WINDOWS\\PROGMAN.INI")), progman);
    std::vector<std::string> winNow =
        withoutEmptyHeaders(LinesIn(m.read("C:\\WINDOWS\\WIN.INI")), winIni);
    EXPECT_TRUE(progmanNow == LinesIn(progman)) << m.read("C:\\WINDOWS\\PROGMAN.INI");
    EXPECT_TRUE(winNow == LinesIn(winIni)) << "WIN.INI differs";
    EXPECT_FALSE(m.exists("C:\\WINDOWS\\WIN.LCK"));
    EXPECT_EQ(ReadDisk(m).modules, UnlockedModules());
    EXPECT_EQ(m.attributes("C:\\WINDOWS\\WIN.INI") & 7u, a.winIniAttributes);
    EXPECT_EQ(owner.debugOutput.find("Not unlocked"), std::string::npos) << owner.debugOutput;
}

// A lock that cannot be made whole (a blocker module missing) gives the
// restricted account no desktop: the password dialog comes back, the pupil's
// password opens nothing there, and the owner who logs in gets the machine
// unlocked in the same start.
TEST(LockNotWhole, TheDialogComesBackForTheOwnerOnly) {
    testsupport::MachineDir m;
    LayMachine(m);
    m.writeMachineIni("[Windows]\r\nDebug=1\r\n");
    m.remove("C:\\WINDOWS\\SYSTEM\\ORVGATE2.DLL");

    host::StartOutcome start = Start(
        m, std::string(kPupilPassword) + "~~" + "{BS}{BS}{BS}{BS}{BS}" + kOwnerPassword + "~");
    EXPECT_EQ(start.result, 1);
    EXPECT_EQ(start.currentUser, 0);
    EXPECT_TRUE(start.shellStarted);
    EXPECT_NE(start.debugOutput.find("Lock not whole"), std::string::npos) << start.debugOutput;
    DiskState disk = ReadDisk(m);
    EXPECT_TRUE(disk.restrictions.empty()) << "the owner's desktop is unlocked";
    EXPECT_TRUE(disk.parkedGroups.empty());
    EXPECT_EQ(disk.modules.at("WINOLDAP.MOD"), "winoldap");
    EXPECT_EQ(disk.windows.count("LOAD"), 1u);
    for (const auto& [path, attributes] : disk.listed) {
        EXPECT_EQ(attributes & 3u, 0u) << path << " keeps the lock's attributes";
    }
}

// The lock as the pupil's account asks for it.
void ExpectPupilsLock(testsupport::MachineDir& m, const host::StartOutcome& outcome) {
    const std::string win = m.read("C:\\WINDOWS\\WIN.INI");
    const std::string progman = m.read("C:\\WINDOWS\\PROGMAN.INI");
    EXPECT_EQ(LinesOfKey(win, "windows", "load"), 0) << "load= in force while locked";
    EXPECT_EQ(LinesOfKey(win, "windows", "run"), 0) << "run= in force while locked";
    EXPECT_EQ(LinesOfKey(progman, "groups", "group3"), 0);
    EXPECT_EQ(LinesOfKey(progman, "groups", "group4"), 0);
    DiskState disk = ReadDisk(m);
    EXPECT_EQ(disk.restrictions.at("NOSAVESETTINGS"), "1");
    EXPECT_EQ(disk.restrictions.at("EDITLEVEL"), "4");
    EXPECT_EQ(disk.restrictions.count("NOCLOSE"), 0u);
    EXPECT_EQ(disk.restrictions.at("CONTROL"), "1");
    EXPECT_EQ(disk.modules, LockedModules());
    EXPECT_EQ(outcome.debugOutput.find("Not applied"), std::string::npos) << outcome.debugOutput;
}

std::string WinIniOver64KB() {
    // [windows] first, then enough fonts to take the file past what Windows
    // reads; a section after the limit that Windows never sees.
    std::string text = kWinIni;
    text += "\r\n[fonts]\r\n";
    for (int i = 0; text.size() < 70 * 1024; ++i) {
        text += "Font number " + std::to_string(i) + " (TrueType)=FONT" + std::to_string(i) +
                ".FOT\r\n";
    }
    text += "[Beyond]\r\nNeverRead=1\r\n";
    return text;
}

const std::string kTwoLoadLines =
    "[windows]\r\nload=C:\\TOOLS\\NAG.EXE\r\nrun=C:\\WINDOWS\\CLOCK.EXE\r\nBeep=yes\r\n"
    "load=C:\\TOOLS\\SECOND.EXE\r\nrun=C:\\TOOLS\\SECOND.EXE\r\n\r\n[Desktop]\r\n"
    "Wallpaper=(None)\r\n";
const std::string kTwoGroup4Lines =
    "[Settings]\r\nWindow=60 28 565 388 1\r\nOrder= 1 5 3 2 4\r\n\r\n[Groups]\r\n"
    "Group1=C:\\WINDOWS\\MAIN.GRP\r\nGroup2=C:\\WINDOWS\\ACCESSOR.GRP\r\n"
    "Group3=C:\\WINDOWS\\GAMES.GRP\r\nGroup4=C:\\WINDOWS\\STARTUP.GRP\r\n"
    "Group5=C:\\WINDOWS\\APPLICAT.GRP\r\nGroup4=C:\\WINDOWS\\CPSDOS.GRP\r\n";
const std::string kAdministratorsRestrictions =
    std::string(kProgmanIni) + "\r\n[Restrictions]\r\nNoClose=1\r\nEditLevel=1\r\nNoFileMenu=1\r\n";

std::string WinIniOver1MB() {
    // Two load= and run= lines, then text far past what Windows reads.
    std::string text = kTwoLoadLines + "\r\n[Padding]\r\n";
    const std::string line = ";" + std::string(98, 'p') + "\r\n";
    while (text.size() < 1100 * 1024) text += line;
    return text;
}

std::string LongLines() {
    return "[windows]\r\nload=C:\\TOOLS\\NAG.EXE " + std::string(1100, 'l') +
           "\r\nrun=C:\\WINDOWS\\CLOCK.EXE " + std::string(5000, 'r') + "\r\n";
}
std::string LongGroup() {
    // The pupil hides group 3: its path here is longer than the first buffer.
    std::string text = kProgmanIni;
    const std::string games = "C:\\WINDOWS\\GAMES.GRP";
    text.replace(text.find(games), games.size(), "C:\\" + std::string(1200, 'G') + ".GRP");
    return text;
}

// [windows] with a second load= line that starts 10 bytes short of the
// 64 KB that Windows reads, so that the limit cuts it: comments before it,
// more of the file after it.
constexpr std::size_t kCutLineAt = 64 * 1024 - 10;
std::string ACutLaterLoadLine() {
    std::string text = "[windows]\r\nload=C:\\EVIL.EXE\r\nrun=C:\\WINDOWS\\CLOCK.EXE\r\n";
    const std::string comment = ";" + std::string(70, 'p') + "\r\n";
    while (text.size() + comment.size() <= kCutLineAt) text += comment;
    text += ";" + std::string(kCutLineAt - text.size() - 3, 'q') + "\r\n";
    return text + "load=C:\\TOOLS\\LATER.EXE\r\nBeep=yes\r\n\r\n[Desktop]\r\nPattern=(None)\r\n";
}

// No load= is in force: the first line is left empty, its value parked, and
// the later lines stay behind it where they are, every byte of them.
void ExpectNoLoadInForce(testsupport::MachineDir& m, const host::StartOutcome& outcome) {
    DiskState disk = ReadDisk(m);
    EXPECT_EQ(disk.windows.count("LOAD") != 0 ? disk.windows.at("LOAD") : "", "");
    EXPECT_EQ(disk.windows.count("RUN"), 0u);
    EXPECT_EQ(disk.parkedWin.at("LOAD"), "C:\\EVIL.EXE");
    EXPECT_NE(m.read("C:\\WINDOWS\\WIN.INI").find(ACutLaterLoadLine().substr(kCutLineAt)),
              std::string::npos);
    EXPECT_EQ(LinesOfKey(m.read("C:\\WINDOWS\\PROGMAN.INI"), "groups", "group3"), 0);
    EXPECT_EQ(disk.modules, LockedModules());
    EXPECT_EQ(outcome.debugOutput.find("Not applied"), std::string::npos) << outcome.debugOutput;
}

INSTANTIATE_TEST_SUITE_P(
    Attempts, RestrictionAttempt,
    testing::Values(
        Attempt{"WinIniOver64KBSafeguardOff", false, WinIniOver64KB(), "", nullptr,
                ExpectPupilsLock, 0},
        Attempt{"WinIniOver64KBSafeguardOn", true, WinIniOver64KB(), "", nullptr, ExpectPupilsLock,
                0},
        Attempt{"WinIniOver1MBSafeguardOff", false, WinIniOver1MB(), "", nullptr, ExpectPupilsLock,
                0},
        Attempt{"ValuesOfMoreThan1023Characters", false, LongLines(), LongGroup(), nullptr,
                ExpectPupilsLock, 0},
        Attempt{"ASecondLoadAndRunLineSafeguardOff", false, kTwoLoadLines, "", nullptr,
                ExpectPupilsLock, 0},
        Attempt{"ASecondLoadAndRunLineSafeguardOn", true, kTwoLoadLines, "", nullptr,
                ExpectPupilsLock, 0},
        Attempt{"ASecondLoadLineCutByTheLimitSafeguardOff", false, ACutLaterLoadLine(), "", nullptr,
                ExpectNoLoadInForce, 0},
        Attempt{"ASecondLoadLineCutByTheLimitSafeguardOn", true, ACutLaterLoadLine(), "", nullptr,
                ExpectNoLoadInForce, 0},
        Attempt{"TwoGroup4LinesLeftBySetup", false, "", kTwoGroup4Lines, nullptr, ExpectPupilsLock,
                0},
        Attempt{"RestrictionsSetByTheAdministrator", false, "", kAdministratorsRestrictions,
                nullptr,
                [](testsupport::MachineDir& m, const host::StartOutcome& outcome) {
                    ExpectPupilsLock(m, outcome);
                    EXPECT_EQ(ReadDisk(m).restrictions.at("NOFILEMENU"), "1");
                },
                0},
        Attempt{"AReadOnlyWinIniSafeguardOn", true, "", "",
                [](testsupport::MachineDir& m) { m.setAttributes("C:\\WINDOWS\\WIN.INI", 1); },
                ExpectPupilsLock, 1},
        Attempt{"AReadOnlyWinIniSafeguardOff", false, "", "",
                [](testsupport::MachineDir& m) { m.setAttributes("C:\\WINDOWS\\WIN.INI", 1); },
                ExpectPupilsLock, 1},
        // What still cannot be applied is traced: a PROGMAN.INI that cannot
        // be written keeps its groups and gets no restriction keys (the owner
        // makes it writable again before the check), and a missing blocker
        // leaves DOS applications running.
        Attempt{"AReadOnlyProgmanIniIsTraced", false, "", "",
                [](testsupport::MachineDir& m) { m.setAttributes("C:\\WINDOWS\\PROGMAN.INI", 1); },
                [](testsupport::MachineDir& m, const host::StartOutcome& outcome) {
                    const std::string& trace = outcome.debugOutput;
                    for (const char* text :
                         {"Not applied: program group still shown: GROUP3",
                          "Not applied: program group still shown: GROUP4",
                          "Not applied: [Restrictions] key not set: NoSaveSettings",
                          "Not applied: [Restrictions] key not set: Control"}) {
                        EXPECT_NE(trace.find(text), std::string::npos) << text << "\n" << trace;
                    }
                    EXPECT_EQ(LinesOfKey(m.read("C:\\WINDOWS\\WIN.INI"), "windows", "load"), 0);
                    m.setAttributes("C:\\WINDOWS\\PROGMAN.INI", 0);
                },
                0, false},
        Attempt{"AMissingBlockerIsTraced", false, "", "",
                [](testsupport::MachineDir& m) { m.remove("C:\\WINDOWS\\SYSTEM\\ORVGATE2.DLL"); },
                [](testsupport::MachineDir& m, const host::StartOutcome& outcome) {
                    EXPECT_NE(outcome.debugOutput.find(
                                  "Not applied: DOS applications not blocked: winoa386.mod"),
                              std::string::npos)
                        << outcome.debugOutput;
                    EXPECT_EQ(ReadDisk(m).modules.at("WINOLDAP.MOD"), "orvgate1");
                    // The blocker is back for the owner's check.
                    m.write("C:\\WINDOWS\\SYSTEM\\ORVGATE2.DLL",
                            "MZ orvgate2 " + std::string(2036, 'c'));
                },
                0, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace scenariotest
