// Whole starts, one after another on the same machine: a restricted login
// locks the machine, the owner's start at the next boot gives everything
// back, and a restricted login at the next boot is locked afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "deskward.h"
#include "platform/core/session.h"
#include "scenario_machine.h"

namespace scenariotest {
namespace {

// Keys are compared without regard to letter case by folding them to upper case, while values keep
// their spelling. Two names that differ only in case collapse into one entry, and the one later in
// the map's order wins, because the assignment overwrites.
std::map<std::string, std::string> Upper(const std::map<std::string, std::string>& values) {
    std::map<std::string, std::string> result;
    for (const auto& [name, value] : values) {
        std::string key = name;
        // The cast to unsigned char is needed because toupper has undefined behaviour for a
        // negative char, which a byte above 0x7F can be.
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        result[key] = value;
    }
    return result;
}

// Builds the expected side of the comparisons with ReadDisk straight from the starting text, so
// the checks do not depend on the code under test. The section name has to be spelled as in the
// text, "windows" or "Groups", since it is compared exactly. The text must end with CR LF, because
// each step moves two characters past the line end it found.
std::map<std::string, std::string> SectionOf(const std::string& ini, const std::string& section) {
    // The sections of the texts this machine starts with, as the profile reads them.
    std::map<std::string, std::string> values;
    std::string current;
    std::size_t at = 0;
    while (at < ini.size()) {
        std::size_t end = ini.find("\r\n", at);
        std::string line = ini.substr(at, end - at);
        at = end + 2;
        if (!line.empty() && line[0] == '[') {
            // For "[Groups]" the bracket is found at 7, so six characters from position 1 give
            // "Groups". Lines before the first header belong to the empty name.
            current = line.substr(1, line.find(']') - 1);
        } else if (current == section && !line.empty() && line[0] != ';' &&
                   line.find('=') != std::string::npos) {
            // The split is at the first equals sign, so a value may hold more of them. "Order= 1 5
            // 3 2 4" gives the key "Order" and, once its leading blank is stripped, the value "1 5
            // 3 2 4".
            std::string key = line.substr(0, line.find('='));
            std::string value = line.substr(line.find('=') + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            // emplace does nothing when the key is already there, so the first of two equal keys
            // counts. An assignment here would let the last one win.
            values.emplace(key, value);
        }
    }
    return Upper(values);
}

std::vector<std::string> Commands(const host::StartOutcome& outcome) {
    std::vector<std::string> commands;
    for (const platform::Launch& launch : outcome.launched) commands.push_back(launch.commandLine);
    return commands;
}

// Matches the whole command line, arguments included; a program started with other arguments does
// not count.
bool Launched(const host::StartOutcome& outcome, const std::string& command) {
    std::vector<std::string> commands = Commands(outcome);
    return std::find(commands.begin(), commands.end(), command) != commands.end();
}

// What an owner's start must find: the machine as it was laid out.
void ExpectUnlocked(testsupport::MachineDir& m, const std::string& winIni,
                    const std::string& progmanIni) {
    // One snapshot serves all the section checks, so they describe the same moment. The expected
    // values come from the texts passed in, which must be the ones the machine was laid out with.
    DiskState disk = ReadDisk(m);
    EXPECT_EQ(disk.groups, SectionOf(progmanIni, "Groups"));
    EXPECT_TRUE(disk.parkedGroups.empty());
    EXPECT_TRUE(disk.restrictions.empty());
    EXPECT_EQ(disk.windows, SectionOf(winIni, "windows"));
    EXPECT_TRUE(disk.parkedWin.empty());
    EXPECT_EQ(disk.modules, UnlockedModules());
    for (const auto& [path, value] : disk.listed) EXPECT_EQ(value, 0u) << path;
    EXPECT_FALSE(m.exists("C:\\WINDOWS\\WIN.LCK"));
}

// The parameter says whether the WIN.INI safeguard is switched on, so each test body runs once
// with it and once without. Every run gets a new machine directory, but all starts inside one test
// share it: what one start leaves on disk is what the next one finds.
class LockThenUnlock : public testing::TestWithParam<bool> {
  protected:
    testsupport::MachineDir m;
};

TEST_P(LockThenUnlock, CasualUserIsLockedAndTheOwnerGetsEverythingBack) {
    MachineShape shape;
    shape.safeguard = GetParam();
    shape.writeUserFile = false;  // the first start makes the two default accounts
    LayMachine(m, shape);

    // No password stands before the "~", and that leads to user 1. The owner, pupil and guest
    // starts put their password in front of it.
    host::StartOutcome casual = Start(m, "~");
    ASSERT_EQ(casual.result, 1);
    EXPECT_EQ(casual.dialog, IDC_CONTINUE);
    EXPECT_EQ(casual.currentUser, 1);
    EXPECT_EQ(host::ExitCodeFor(casual), 0);
    EXPECT_TRUE(m.exists("C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.CFG"));

    DiskState locked = ReadDisk(m);
    EXPECT_EQ(locked.restrictions, (std::map<std::string, std::string>{{"NOSAVESETTINGS", "1"},
                                                                       {"EDITLEVEL", "4"},
                                                                       {"NORUN", "1"},
                                                                       {"CONTROL", "1"},
                                                                       {"WINSETUP", "1"},
                                                                       {"WINFILE", "1"},
                                                                       {"DOS", "1"}}));
    EXPECT_EQ(locked.modules, LockedModules());
    EXPECT_EQ(locked.listed, kListed);
    EXPECT_EQ(locked.groups, SectionOf(kProgmanIni, "Groups")) << "Casual User hides no group";
    // The backup must exist exactly when the safeguard is on, so the run without it also proves
    // that no stray WIN.LCK is made.
    EXPECT_EQ(m.exists("C:\\WINDOWS\\WIN.LCK"), GetParam());
    if (GetParam()) {
        EXPECT_EQ(m.attributes("C:\\WINDOWS\\WIN.LCK"), 7u);
    }

    host::StartOutcome owner = Start(m, std::string(kOwnerPassword) + "~");
    ASSERT_EQ(owner.result, 1);
    EXPECT_EQ(owner.currentUser, 0);
    ExpectUnlocked(m, kWinIni, kProgmanIni);
    // With the safeguard the file must come back byte for byte. Without it, only the parsed
    // [windows] values are compared, in ExpectUnlocked.
    if (GetParam()) {
        EXPECT_EQ(m.read("C:\\WINDOWS\\WIN.INI"), kWinIni);
    }
    EXPECT_TRUE(Launched(owner, "C:\\WINDOWS\\ORVANE\\WARD\\ORVHOST.EXE"));
}

TEST_P(LockThenUnlock, APupilsGroupsLoadAndRunComeBackForTheOwner) {
    MachineShape shape;
    shape.safeguard = GetParam();
    LayMachine(m, shape);

    host::StartOutcome pupil = Start(m, std::string(kPupilPassword) + "~");
    ASSERT_EQ(pupil.result, 1);
    EXPECT_EQ(pupil.currentUser, 2);
    DiskState locked = ReadDisk(m);
    EXPECT_EQ(locked.parkedGroups,
              (std::map<std::string, std::string>{{"GROUP3", "C:\\WINDOWS\\GAMES.GRP"},
                                                  {"GROUP4", "C:\\WINDOWS\\STARTUP.GRP"}}));
    // The counts add up to 0 only if both groups are gone, so they were moved to the parked list
    // and not merely copied there.
    EXPECT_EQ(locked.groups.count("GROUP3") + locked.groups.count("GROUP4"), 0u);
    EXPECT_EQ(locked.parkedWin,
              (std::map<std::string, std::string>{{"LOAD", "C:\\TOOLS\\NAG.EXE"},
                                                  {"RUN", "C:\\WINDOWS\\CLOCK.EXE"}}));
    EXPECT_EQ(locked.windows.count("LOAD") + locked.windows.count("RUN"), 0u);
    // The pupil gets CONTROL but not WINSETUP, whereas the casual user gets both. The next test
    // relies on this difference to tell whose lock is in place.
    EXPECT_EQ(locked.restrictions.count("CONTROL"), 1u);
    EXPECT_EQ(locked.restrictions.count("WINSETUP"), 0u);
    EXPECT_EQ(locked.modules, LockedModules());
    // The Startup group went by its byte: its items start, the office one held back.
    EXPECT_TRUE(Launched(pupil, "C:\\WINDOWS\\CLOCK.EXE"));
    EXPECT_FALSE(Launched(pupil, "C:\\MSOFFICE\\MSOFFICE.EXE /S"));

    host::StartOutcome owner = Start(m, std::string(kOwnerPassword) + "~");
    ASSERT_EQ(owner.result, 1);
    ExpectUnlocked(m, kWinIni, kProgmanIni);
    EXPECT_FALSE(Launched(owner, "C:\\WINDOWS\\CLOCK.EXE"))
        << "no lock pass, no Startup run by the lock";
}

TEST_P(LockThenUnlock, ARestrictedUserAtTheNextStartIsLockedAfresh) {
    MachineShape shape;
    shape.safeguard = GetParam();
    LayMachine(m, shape);
    ASSERT_EQ(Start(m, std::string(kPupilPassword) + "~").result, 1);

    // No owner's start comes between, so this start must itself undo the pupil's lock before it
    // applies the new one. Otherwise GROUP3, GROUP4, LOAD and RUN would still be parked.
    host::StartOutcome casual = Start(m, "~");
    ASSERT_EQ(casual.result, 1);
    EXPECT_EQ(casual.currentUser, 1);
    DiskState disk = ReadDisk(m);
    // The pupil's lock is gone; the casual user's own is in place.
    EXPECT_EQ(disk.groups, SectionOf(kProgmanIni, "Groups"));
    EXPECT_TRUE(disk.parkedGroups.empty());
    EXPECT_EQ(disk.windows, SectionOf(kWinIni, "windows"));
    EXPECT_TRUE(disk.parkedWin.empty());
    EXPECT_EQ(disk.restrictions.count("WINSETUP"), 1u);
    EXPECT_EQ(disk.modules, LockedModules());
    EXPECT_EQ(disk.listed, kListed);

    ASSERT_EQ(Start(m, std::string(kOwnerPassword) + "~").result, 1);
    ExpectUnlocked(m, kWinIni, kProgmanIni);
}

TEST_P(LockThenUnlock, TwoLocksWithoutAnUnlockBetweenStillUnlockWhole) {
    MachineShape shape;
    shape.safeguard = GetParam();
    LayMachine(m, shape);
    ASSERT_EQ(Start(m, std::string(kPupilPassword) + "~").result, 1);
    {
        // A second lock pass on the locked machine, as the pupil again.
        platform::Session session(m.rootString());
        // The lock pass is called directly instead of through Start, so no login chooses the user
        // and CurrentUser is set by hand after the user file is loaded. The session ends with the
        // block, before the disk is read and the owner starts.
        InitLibraryData();
        ASSERT_EQ(AllocUserTable(), 1);
        LoadUserFile();
        CurrentUser = 2;
        LockDesktop();
        FreeUserTable();
        InitLibraryData();
    }
    DiskState twice = ReadDisk(m);
    EXPECT_EQ(twice.modules, LockedModules()) << "the blockers are never swapped a second time";
    // The first pass already took LOAD and RUN out of WIN.INI. The second must not replace the
    // parked commands with nothing, or the owner could not get them back.
    EXPECT_EQ(twice.parkedWin,
              (std::map<std::string, std::string>{{"LOAD", "C:\\TOOLS\\NAG.EXE"},
                                                  {"RUN", "C:\\WINDOWS\\CLOCK.EXE"}}));
    EXPECT_EQ(twice.parkedGroups.size(), 2u);

    ASSERT_EQ(Start(m, std::string(kOwnerPassword) + "~").result, 1);
    ExpectUnlocked(m, kWinIni, kProgmanIni);
}

// Bool() supplies false and true, and the generator turns them into the test name endings Off and
// On.
INSTANTIATE_TEST_SUITE_P(Safeguard, LockThenUnlock, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("On") : std::string("Off");
                         });

// Inputs as real machines hold them: PROGMAN.INI as Windows 3.1 writes it, with
// comments inside [Groups], the Order key, a path in lower case and a key that
// appears twice; a WIN.INI whose load and run lines are long.
TEST(RealWorldInputs, EveryGroupAndTheLongLinesComeBack) {
    testsupport::MachineDir m;
    // The load value is 497 characters long and the run value below 721, so a short fixed buffer
    // anywhere between locking and unlocking would cut them and fail the comparisons.
    const std::string longLoad = "C:\\TOOLS\\NAG.EXE " + std::string(480, 'x');
    const std::string longRun = "C:\\WINDOWS\\CLOCK.EXE " + std::string(700, 'y');
    const std::string winIni = "[windows]\r\nload=" + longLoad + "\r\nrun=" + longRun +
                               "\r\nBeep=yes\r\n\r\n[Desktop]\r\nWallpaper=(None)\r\n";
    const std::string progmanIni =
        "[Settings]\r\nWindow=60 28 565 388 1\r\nSaveSettings=1\r\n\r\n"
        "[Groups]\r\n"
        "; groups of the lab\r\n"
        "Group1=C:\\WINDOWS\\MAIN.GRP\r\n"
        "Group2=c:\\windows\\accessor.grp\r\n"
        ";Group6=C:\\WINDOWS\\OLD.GRP\r\n"
        "Group3=C:\\WINDOWS\\GAMES.GRP\r\n"
        "Group4=C:\\WINDOWS\\STARTUP.GRP\r\n"
        "Group3=C:\\WINDOWS\\SHADOW.GRP\r\n"
        "Group5=C:\\WINDOWS\\APPLICAT.GRP\r\n"
        "Order= 1 5 3 2 4\r\n";
    MachineShape shape;
    shape.winIni = winIni;
    shape.progmanIni = progmanIni;
    LayMachine(m, shape);

    host::StartOutcome guest = Start(m, std::string(kGuestPassword) + "~");
    ASSERT_EQ(guest.result, 1);
    EXPECT_EQ(guest.currentUser, 3);
    DiskState locked = ReadDisk(m);
    EXPECT_TRUE(locked.groups.empty()) << "every group, Order too, goes for the guest";
    // Group3 appears twice, and the GAMES.GRP line comes first. A missing key makes at() throw,
    // which fails the test.
    EXPECT_EQ(locked.parkedGroups.at("GROUP3"), "C:\\WINDOWS\\GAMES.GRP")
        << "the line Program Manager reads";
    EXPECT_EQ(locked.parkedGroups.at("GROUP2"), "c:\\windows\\accessor.grp");
    EXPECT_EQ(locked.parkedWin.at("LOAD"), longLoad);
    EXPECT_EQ(locked.parkedWin.at("RUN"), longRun);
    EXPECT_FALSE(Launched(guest, "C:\\WINDOWS\\CLOCK.EXE")) << "HideStartupGroup: no Startup items";

    ASSERT_EQ(Start(m, std::string(kOwnerPassword) + "~").result, 1);
    DiskState disk = ReadDisk(m);
    // Six entries are expected: Group1 to Group5 and Order. The line starting with ";Group6" is
    // skipped as a comment.
    std::map<std::string, std::string> groups = SectionOf(progmanIni, "Groups");
    EXPECT_EQ(disk.groups, groups);  // the first Group3 line is what both read
    EXPECT_TRUE(disk.parkedGroups.empty());
    EXPECT_EQ(disk.windows.at("LOAD"), longLoad);
    EXPECT_EQ(disk.windows.at("RUN"), longRun);
    EXPECT_TRUE(disk.parkedWin.empty());
    // SectionOf drops comment lines, so the raw text is searched to show that they survived both
    // the locking and the unlocking.
    std::string progman = m.read("C:\\WINDOWS\\PROGMAN.INI");
    EXPECT_NE(progman.find("; groups of the lab\r\n"), std::string::npos);
    EXPECT_NE(progman.find(";Group6=C:\\WINDOWS\\OLD.GRP\r\n"), std::string::npos);
}

}  // namespace
}  // namespace scenariotest
