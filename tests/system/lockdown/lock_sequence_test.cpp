// The lock pass: hidden groups and the Startup decision, the restriction keys
// by level, load= and run= aside, the module swap, the WIN.INI backup, and the
// protection list by level.
#include <string>
#include <vector>

#include "host/group_file.h"
#include "lockdown_fixture.h"
#include "machine_layout.h"

namespace lockdowntest {
namespace {

// Lays out PROGMAN.INI, WIN.INI, group files and modules on a test machine, fills in an account,
// runs the lock pass and checks what is left on disk and what was launched. The group file built
// here gives each item its command as its name too, so that launches can be compared with the same
// list. Most tests set files and account first and then call Lock(). Those that need several
// machines build their own MachineDir and Session, point UserTable[0] at a local record and call
// InitLibraryData while that record still exists. Planned faults count the changes of a pass,
// which makes the order of its steps visible.
std::string StartupGroupFile(const std::vector<std::string>& commands) {
    host::GroupFile group;
    group.name = "StartUp";
    for (const std::string& command : commands) {
        host::GroupItem item;
        item.name = command;
        item.command = command;
        group.items.push_back(item);
    }
    return host::WriteGroupFile(group);
}

// The constructor gives every test a WIN.INI with both load= and run=, so that there is something
// to put aside. A test that needs another text writes the file again before the lock.
class LockTest : public LockdownTest {
  protected:
    LockTest() { m.write(kWinIniPath, "[windows]\r\nload=nag.exe\r\nrun=clock.exe\r\n"); }
    // Writes the whole of PROGMAN.INI, so a second call, or a test's own write, replaces all its
    // sections.
    void Groups(const std::string& lines) { m.write(kProgmanPath, "[Groups]\r\n" + lines); }
    // Files and account fields must be set before this call. A test that plans a fault calls Boot
    // and LockDesktop itself, because the fault has to be set between the two.
    void Lock() {
        Boot();
        LockDesktop();
    }
    // A hidden group is moved from [Groups] to [OrvaneWard] of the same file; this reads the new
    // place and InGroups the old one.
    std::string Parked(const std::string& key) { return Profile("PROGMAN.INI", "OrvaneWard", key); }
    std::string InGroups(const std::string& key) { return Profile("PROGMAN.INI", "Groups", key); }
    std::string Restriction(const std::string& key) {
        return Profile("PROGMAN.INI", "Restrictions", key);
    }
};

// ------------------------------------------------------------- groups --

struct GroupNumberCase {
    const char* key;
    bool hidden;  // with bytes 0 and 12 of GroupHidden set
};

// GoogleTest finds this by its argument type and shows the key in place of the raw bytes of the
// struct.
void PrintTo(const GroupNumberCase& c, std::ostream* out) { *out << '"' << c.key << '"'; }

class GroupNumberTest : public LockTest, public testing::WithParamInterface<GroupNumberCase> {};

// Two bytes are set so that both outcomes of reading a number show: 12 when the digits are read, 0
// when there are none. Group5 is the control, since its byte stays 0 and it must remain listed in
// every case.
TEST_P(GroupNumberTest, TheNumberFromTheSixthCharacterPicksTheByte) {
    Groups(std::string(GetParam().key) + "=C:\\WINDOWS\\X.GRP\r\nGroup5=C:\\WINDOWS\\Y.GRP\r\n");
    account.Level = LEVEL_FULL;
    account.GroupHidden[0] = 1;
    account.GroupHidden[12] = 1;
    Lock();

    std::string upper = GetParam().key;
    // The parked key is expected in capitals. The cast matters because toupper is undefined for
    // negative char values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (GetParam().hidden) {
        EXPECT_EQ(InGroups(GetParam().key), kMissing);
        EXPECT_EQ(Parked(upper), "C:\\WINDOWS\\X.GRP");
        // Comparing the whole key list also shows that nothing else was parked, Group5 included.
        EXPECT_EQ(Keys("PROGMAN.INI", "OrvaneWard"), std::vector<std::string>{upper});
    } else {
        EXPECT_EQ(InGroups(GetParam().key), "C:\\WINDOWS\\X.GRP");
        EXPECT_TRUE(Keys("PROGMAN.INI", "OrvaneWard").empty());
    }
    EXPECT_EQ(InGroups("Group5"), "C:\\WINDOWS\\Y.GRP");
}

// The number is read as decimal up to the first character that is no digit: "Group012" is 12,
// where octal would give 10 and leave the group visible, and "Group12b" is 12 as well. "Order" has
// just five characters, so nothing follows them and the number is 0. "Group112" is not cut to two
// or three digits that fit; it is simply out of range.
INSTANTIATE_TEST_SUITE_P(
    Keys, GroupNumberTest,
    testing::Values(GroupNumberCase{"Group12", true}, GroupNumberCase{"group12", true},
                    GroupNumberCase{"Group 12", true}, GroupNumberCase{"Group\t12", true},
                    GroupNumberCase{"Group+12", true}, GroupNumberCase{"Group012", true},
                    GroupNumberCase{"Group12b", true}, GroupNumberCase{"Group", true},  // number 0
                    GroupNumberCase{"Group0", true}, GroupNumberCase{"Order", true},    // number 0
                    GroupNumberCase{"GroupX", true},                                    // number 0
                    GroupNumberCase{"Group13", false}, GroupNumberCase{"Group1", false},
                    GroupNumberCase{"Group-12", false},  // outside 0 to 99
                    GroupNumberCase{"Group100", false}, GroupNumberCase{"Group112", false},
                    GroupNumberCase{"Group65548", true},  // 16 bits: 65548 is 12
                    GroupNumberCase{"Grp", false}));      // too short to carry a number

// The value has mixed case on purpose: the key's name is put in capitals, but the path must come
// back exactly as it was written.
TEST_F(LockTest, AHiddenGroupIsParkedInCapitalsWithItsValueAsItWas) {
    Groups("Group1=C:\\WINDOWS\\MAIN.GRP\r\nGroup3=c:\\windows\\Games.grp\r\n");
    account.Level = LEVEL_FULL;
    account.GroupHidden[3] = 1;
    Lock();
    EXPECT_EQ(Keys("PROGMAN.INI", "OrvaneWard"), std::vector<std::string>{"GROUP3"});
    EXPECT_EQ(Parked("GROUP3"), "c:\\windows\\Games.grp");
    EXPECT_EQ(Keys("PROGMAN.INI", "Groups"), std::vector<std::string>{"Group1"});
}

struct StartupCase {
    const char* value;
    WORD hideStartupGroup;
    // Goes into GroupHidden[4], the byte for the Group4 key that the test writes.
    BYTE hiddenByte;
    // Gone from [Groups] and parked; this is separate from whether the programs are started.
    bool hidden;
    // Started by the lock itself. It is false for a Startup group that stays listed, since Program
    // Manager starts that one.
    bool runs;
};

void PrintTo(const StartupCase& c, std::ostream* out) {
    *out << c.value << " HideStartupGroup " << c.hideStartupGroup << " byte " << int(c.hiddenByte);
}

class StartupDecisionTest : public LockTest, public testing::WithParamInterface<StartupCase> {};

// A path recognised as the Startup group is hidden by either the flag or its byte, but its
// programs run only when the byte hides it and the flag is 0. For other groups the byte alone
// decides, and nothing runs.
TEST_P(StartupDecisionTest, HidesAndRunsAsTheTableSays) {
    const StartupCase& c = GetParam();
    Groups(std::string("Group4=") + c.value + "\r\n");
    // The group file exists in every case, so a case without launches cannot be explained by a
    // missing file.
    m.write("C:\\WINDOWS\\STARTUP.GRP", StartupGroupFile({"CLOCK.EXE"}));
    account.Level = LEVEL_FLAGS;
    account.HideStartupGroup = c.hideStartupGroup;
    account.GroupHidden[4] = c.hiddenByte;
    Lock();
    // Comparing two truth values checks both directions: a hidden group must be gone, and a
    // visible one must still be there.
    EXPECT_EQ(InGroups("Group4") == kMissing, c.hidden);
    EXPECT_EQ(Parked("GROUP4") == c.value, c.hidden);
    EXPECT_EQ(Launched(),
              c.runs ? std::vector<std::string>{"CLOCK.EXE"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartupDecisionTest,
    testing::Values(StartupCase{"C:\\WINDOWS\\STARTUP.GRP", 1, 0, true, false},
                    StartupCase{"C:\\WINDOWS\\STARTUP.GRP", 1, 1, true, false},
                    StartupCase{"C:\\WINDOWS\\STARTUP.GRP", 0, 1, true, true},
                    StartupCase{"C:\\WINDOWS\\STARTUP.GRP", 0, 0, false, false},
                    // The test is case-sensitive: this one is an ordinary group.
                    StartupCase{"c:\\windows\\startup.grp", 1, 0, false, false},
                    StartupCase{"c:\\windows\\startup.grp", 0, 1, true, false},
                    StartupCase{"C:\\WINDOWS\\MAIN.GRP", 1, 1, true, false},
                    StartupCase{"C:\\WINDOWS\\MAIN.GRP", 1, 0, false, false}));

TEST_F(LockTest, TheStartupGroupStartsOnlyWhenItIsReallyGoneFromProgramManager) {
    // The first change of the pass parks the group, the second deletes it
    // from [Groups].  A group still listed there is started by Program
    // Manager: the lock must not start it a second time.
    struct Case {
        std::uint64_t failing;  // 0: nothing fails
        bool listed;
        bool runs;
    };
    // With change 1 failing the group is never parked and so stays listed. With change 2 failing
    // it is parked but its deletion fails, so it is listed too. Only the case without a fault may
    // launch.
    for (const Case& c : {Case{0, false, true}, Case{1, true, false}, Case{2, true, false}}) {
        SCOPED_TRACE(c.failing);
        testsupport::MachineDir fresh;
        fresh.write(kProgmanPath, "[Groups]\r\nGroup4=C:\\WINDOWS\\STARTUP.GRP\r\n");
        fresh.write("C:\\WINDOWS\\STARTUP.GRP", StartupGroupFile({"CLOCK.EXE"}));
        platform::Session caseSession(fresh.rootString());
        USERRECORD record{};
        record.Level = LEVEL_FULL;
        record.GroupHidden[4] = 1;
        // The table holds a pointer to the local record, so InitLibraryData has to run before the
        // record goes out of scope at the end of the round.
        UserTable[0] = &record;
        CurrentUser = 0;
        if (c.failing != 0) {
            platform::FaultPlan plan;
            plan.kind = platform::FaultPlan::Kind::FailOne;
            plan.atChange = c.failing;
            caseSession.machine().setFault(plan);
        }
        LockDesktop();
        EXPECT_EQ(InGroups("Group4") != kMissing, c.listed);
        EXPECT_EQ(caseSession.launches.size(), c.runs ? 1u : 0u);
        InitLibraryData();
    }
}

// Two keys name a STARTUP.GRP, yet each command is expected once and in the order of the items, so
// the start is not made per key. Group3 follows them and must still be parked.
TEST_F(LockTest, TheStartupGroupRunsOnceAfterEveryKeyWasWalked) {
    Groups(
        "Group1=C:\\WINDOWS\\STARTUP.GRP\r\nGroup2=D:\\MORE\\STARTUP.GRP\r\nGroup3=C:"
        "\\WINDOWS\\MAIN.GRP\r\n");
    m.write("C:\\WINDOWS\\STARTUP.GRP", StartupGroupFile({"CLOCK.EXE", "CALC.EXE"}));
    account.Level = LEVEL_FULL;
    account.GroupHidden[1] = account.GroupHidden[2] = account.GroupHidden[3] = 1;
    Lock();
    EXPECT_EQ(Launched(), (std::vector<std::string>{"CLOCK.EXE", "CALC.EXE"}));
    EXPECT_TRUE(Keys("PROGMAN.INI", "Groups").empty());
}

TEST_F(LockTest, TheStartupGroupRunsWhenEveryGroupIsParkedAndBeforeAnyRestriction) {
    // The power goes off before each change of the pass in turn.  What stands
    // on disk then, beside whether the Startup programs were started, shows the
    // order: they start only once every hidden group is parked (also the one
    // after the Startup group), and before the first [Restrictions] key.
    bool seenBetween = false;
    bool completed = false;
    // Each round moves the power cut one change later, until the pass finishes before the cut is
    // reached. The limit of 200 ends the loop if that never happens, and the check on completed
    // then fails.
    for (std::uint64_t cut = 1; cut < 200 && !completed; ++cut) {
        SCOPED_TRACE(cut);
        testsupport::MachineDir fresh;
        fresh.write(kProgmanPath,
                    "[Groups]\r\nGroup1=C:\\WINDOWS\\MAIN.GRP\r\nGroup2=C:\\WINDOWS\\STARTUP."
                    "GRP\r\nGroup3=C:\\WINDOWS\\GAMES.GRP\r\n");
        fresh.write("C:\\WINDOWS\\STARTUP.GRP", StartupGroupFile({"CLOCK.EXE", "CALC.EXE"}));
        USERRECORD record{};
        record.Level = LEVEL_FULL;
        record.GroupHidden[1] = record.GroupHidden[2] = record.GroupHidden[3] = 1;
        // Declared outside the inner block because the launches are needed after the session that
        // recorded them has ended.
        std::vector<std::string> launched;
        {
            platform::Session cutSession(fresh.rootString());
            UserTable[0] = &record;
            CurrentUser = 0;
            platform::FaultPlan plan;
            plan.kind = platform::FaultPlan::Kind::PowerCut;
            plan.atChange = cut;
            cutSession.machine().setFault(plan);
            // Returning normally means that the cut lay beyond the last change. PoweredOff is the
            // expected end of every earlier round and no failure.
            try {
                LockDesktop();
                completed = true;
            } catch (const platform::PoweredOff&) {
            }
            for (const platform::Launch& launch : cutSession.launches)
                launched.push_back(launch.commandLine);
            InitLibraryData();
        }
        // A new session on the same directory sees just what had reached the disk when the power
        // went.
        platform::Session after(fresh.rootString());
        const bool restricted = Restriction("NoSaveSettings") != kMissing;
        // Once anything was launched, all three groups must already be parked and gone from
        // [Groups], and GROUP3 comes after the Startup group.
        if (!launched.empty()) {
            EXPECT_EQ(launched, (std::vector<std::string>{"CLOCK.EXE", "CALC.EXE"}));
            EXPECT_TRUE(Keys("PROGMAN.INI", "Groups").empty());
            EXPECT_EQ(Keys("PROGMAN.INI", "OrvaneWard"),
                      (std::vector<std::string>{"GROUP1", "GROUP2", "GROUP3"}));
            // Records a cut that fell after the start and before the first restriction. Without
            // one, the checks of the order could hold without having tested anything.
            if (!restricted) seenBetween = true;
        }
        if (restricted) {
            EXPECT_FALSE(launched.empty()) << "a restriction key came first";
        }
    }
    EXPECT_TRUE(completed);
    EXPECT_TRUE(seenBetween) << "no cut fell between the start and the restrictions";
}

// Every byte of GroupHidden is 1 and the group file is there, so only the missing key can keep the
// programs from starting. The pass acts on listed keys, not on files it finds.
TEST_F(LockTest, EmptyGroupsMoveNothingAndRunNothing) {
    Groups("");
    m.write("C:\\WINDOWS\\STARTUP.GRP", StartupGroupFile({"CLOCK.EXE"}));
    account.Level = LEVEL_FULL;
    std::memset(account.GroupHidden, 1, sizeof(account.GroupHidden));
    Lock();
    EXPECT_TRUE(Keys("PROGMAN.INI", "OrvaneWard").empty());
    EXPECT_TRUE(Launched().empty());
}

TEST_F(LockTest, AKeyListOfAnyLengthIsWalkedWhole) {
    // 400 keys of group number 1, some 6,000 bytes of names: more than the
    // first buffer holds.
    std::string lines;
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) {
        // Counting from 1000 to 1399 gives every name the same 16 characters and keeps them
        // distinct. The number ends at the underscore, so all of them are group 1.
        names.push_back("Group1_part_" + std::to_string(1000 + i));
        lines += names.back() + "=C:\\G\\" + std::to_string(i) + ".GRP\r\n";
    }
    Groups(lines);
    account.Level = LEVEL_FULL;
    account.GroupHidden[1] = 1;
    Lock();
    std::vector<std::string> parked = Keys("PROGMAN.INI", "OrvaneWard");
    EXPECT_TRUE(Keys("PROGMAN.INI", "Groups").empty());
    // The sizes must agree before the loop, which uses one index for both lists and so also checks
    // that the order was kept.
    ASSERT_EQ(parked.size(), names.size());
    for (std::size_t i = 0; i < parked.size(); ++i) {
        std::string upper = names[i];
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(parked[i], upper);
        EXPECT_EQ(Parked(parked[i]), "C:\\G\\" + std::to_string(i) + ".GRP");
    }
}

// The key may be deleted from [Groups] only after its copy was written. In the other order a
// failed write would lose the group's path for good.
TEST_F(LockTest, AGroupStaysInGroupsWhenItCouldNotBeParked) {
    Groups("Group1=C:\\WINDOWS\\MAIN.GRP\r\n");
    account.Level = LEVEL_FULL;
    account.GroupHidden[1] = 1;
    Boot();
    // The first change of the pass is the write that parks the group.
    PlanFault(platform::FaultPlan::Kind::FailOne, 1, 0x27);
    LockDesktop();
    EXPECT_EQ(InGroups("Group1"), "C:\\WINDOWS\\MAIN.GRP");
    EXPECT_EQ(Parked("GROUP1"), kMissing);
}

// ------------------------------------------------------- restrictions --

struct LevelCase {
    const char* label;
    WORD level;
    // The account's four restriction flags. They count at level 2 only: level 1 sets every tool
    // key with all of them 0, and level 3 sets none with all of them 1.
    WORD control, winSetup, winFile, dos;
    // The tool keys expected, in the order in which the test asks for them: Control, WinSetup,
    // WinFile, DOS.
    std::vector<std::string> toolKeys;
    bool swapped;
    bool listApplied;
};

void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.label; }

class LevelTest : public LockTest, public testing::WithParamInterface<LevelCase> {};

TEST_P(LevelTest, ToolKeysBlockingAndTheListFollowTheLevel) {
    const LevelCase& c = GetParam();
    // Written directly because Groups() would leave out [Restrictions]. The old values are the
    // opposite of the result: NoClose=1 has to disappear and NoRun=0 has to become 1.
    m.write(kProgmanPath,
            "[Groups]\r\nGroup1=C:\\WINDOWS\\GAMES.GRP\r\nGroup2=C:\\WINDOWS\\MAIN.GRP\r\n"
            "[Restrictions]\r\nNoClose=1\r\nNoRun=0\r\n");
    // Groups and load= and run= follow their own flags at every level.
    account.GroupHidden[1] = 1;
    account.SuppressLoad = account.SuppressRun = 1;
    LayUnlockedModules(m);
    m.write("C:\\DATA\\A.TXT", "a");
    // The file starts without attributes, so a 1 (read-only) on it afterwards shows that the list
    // was applied.
    m.write(kListPath, "C:\\DATA,A.TXT,READONLY\r\n\r\n");
    account.Level = c.level;
    account.RestrictControl = c.control;
    account.RestrictWinSetup = c.winSetup;
    account.RestrictWinFile = c.winFile;
    account.RestrictDos = c.dos;
    Lock();

    // Program Manager's own keys whatever the level.
    EXPECT_EQ(Restriction("NoSaveSettings"), "1");
    EXPECT_EQ(Restriction("EditLevel"), "4");
    EXPECT_EQ(Restriction("NoRun"), "1");
    EXPECT_EQ(Restriction("NoClose"), kMissing);
    std::vector<std::string> tools;
    // Gathers the keys that are present, so one comparison finds both a missing key and one too
    // many.
    for (const char* key : {"Control", "WinSetup", "WinFile", "DOS"}) {
        std::string value = Restriction(key);
        if (value != kMissing) {
            EXPECT_EQ(value, "1") << key;
            tools.push_back(key);
        }
    }
    EXPECT_EQ(tools, c.toolKeys);
    EXPECT_EQ(ModuleUnder(m, "WINOLDAP.MOD"), c.swapped ? "orvgate1" : "winoldap");
    EXPECT_EQ(ModuleUnder(m, "WINOA386.MOD"), c.swapped ? "orvgate2" : "winoa386");
    // The genuine module must be kept under the .LCK name while its blocker stands in its place;
    // without a swap there is no .LCK file at all.
    EXPECT_EQ(ModuleUnder(m, "WINOLDAP.LCK"), c.swapped ? "winoldap" : "");
    EXPECT_EQ(ModuleUnder(m, "WINOA386.LCK"), c.swapped ? "winoa386" : "");
    EXPECT_EQ(Attributes("C:\\DATA\\A.TXT"), c.listApplied ? 1u : 0u);
    EXPECT_EQ(Keys("PROGMAN.INI", "Groups"), std::vector<std::string>{"Group2"});
    EXPECT_EQ(Parked("GROUP1"), "C:\\WINDOWS\\GAMES.GRP");
    EXPECT_TRUE(Keys("win.ini", "windows").empty());
    EXPECT_EQ(Profile("win.ini", "OrvaneWard", "load"), "nag.exe");
    EXPECT_EQ(Profile("win.ini", "OrvaneWard", "run"), "clock.exe");
}

// With flags of 2, Control is left out because 2 is not 1, while the others are set because 2 is
// not 0. The module swap does not follow the Control flag: Level2DosOnly swaps and
// Level2ControlOnly does not.
INSTANTIATE_TEST_SUITE_P(
    Levels, LevelTest,
    testing::Values(
        LevelCase{"Level1", 1, 0, 0, 0, 0, {"Control", "WinSetup", "WinFile", "DOS"}, true, true},
        LevelCase{"Level2None", 2, 0, 0, 0, 0, {}, false, true},
        LevelCase{
            "Level2All", 2, 1, 1, 1, 1, {"Control", "WinSetup", "WinFile", "DOS"}, true, true},
        // Control compares with 1, the other three with 0.
        LevelCase{"Level2Twos", 2, 2, 2, 2, 2, {"WinSetup", "WinFile", "DOS"}, true, true},
        LevelCase{"Level2DosOnly", 2, 0, 0, 0, 1, {"DOS"}, true, true},
        LevelCase{"Level2ControlOnly", 2, 1, 0, 0, 0, {"Control"}, false, true},
        LevelCase{"Level3", 3, 1, 1, 1, 1, {}, false, false}));

// The two flags work independently, so all four combinations are tried on the same text. A value
// put aside moves from [windows] to [OrvaneWard] of WIN.INI under the same key.
TEST_F(LockTest, LoadAndRunGoAsideWhenTheFlagsAsk) {
    struct Case {
        WORD suppressLoad, suppressRun;
        const char* winIni;
        const char* windowsLoad;
        const char* windowsRun;
        const char* parkedLoad;
        const char* parkedRun;
    };
    const char* full = "[windows]\r\nload=nag.exe\r\nrun=clock.exe\r\n";
    const std::vector<Case> cases = {
        {1, 1, full, kMissing, kMissing, "nag.exe", "clock.exe"},
        {1, 0, full, kMissing, "clock.exe", "nag.exe", kMissing},
        {0, 1, full, "nag.exe", kMissing, kMissing, "clock.exe"},
        {0, 0, full, "nag.exe", "clock.exe", kMissing, kMissing},
        // An empty or missing value: nothing is parked, the empty key stays.
        {1, 1, "[windows]\r\nload=\r\n", "", kMissing, kMissing, kMissing},
        {1, 1, "[windows]\r\nbeep=yes\r\n", kMissing, kMissing, kMissing, kMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.winIni);
        // Every case needs its own machine, since the pass before it has already moved the keys.
        testsupport::MachineDir fresh;
        fresh.write(kWinIniPath, c.winIni);
        platform::Session caseSession(fresh.rootString());
        USERRECORD record{};
        record.Level = LEVEL_FLAGS;
        record.SuppressLoad = c.suppressLoad;
        record.SuppressRun = c.suppressRun;
        UserTable[0] = &record;
        CurrentUser = 0;
        LockDesktop();
        EXPECT_EQ(Profile("win.ini", "windows", "load"), c.windowsLoad);
        EXPECT_EQ(Profile("win.ini", "windows", "run"), c.windowsRun);
        EXPECT_EQ(Profile("win.ini", "OrvaneWard", "load"), c.parkedLoad);
        EXPECT_EQ(Profile("win.ini", "OrvaneWard", "run"), c.parkedRun);
        InitLibraryData();
    }
}

TEST_F(LockTest, LoadStaysInWindowsWhenItCouldNotBeParked) {
    // How many changes the pass makes before it parks load=: the same pass
    // without SuppressLoad, on the same machine.
    std::uint64_t before = 0;
    {
        testsupport::MachineDir dry;
        // This has to be the same text that the LockTest constructor writes, or the two passes
        // would not make the same changes up to the fault.
        dry.write(kWinIniPath, "[windows]\r\nload=nag.exe\r\nrun=clock.exe\r\n");
        platform::Session drySession(dry.rootString());
        USERRECORD record{};
        record.Level = 3;
        UserTable[0] = &record;
        CurrentUser = 0;
        // Taking the difference leaves out whatever was counted before the pass began.
        std::uint64_t start = drySession.machine().counters().changes;
        LockDesktop();
        before = drySession.machine().counters().changes - start;
        InitLibraryData();
    }
    account.Level = 3;
    account.SuppressLoad = 1;
    Boot();
    // Level and files match the dry pass, so the first additional change is the one that parks
    // load=. If the dry pass made 5 changes, for example, it is the 6th that fails.
    PlanFault(platform::FaultPlan::Kind::FailOne, before + 1, 0x27);
    LockDesktop();
    EXPECT_EQ(Profile("win.ini", "windows", "load"), "nag.exe");
    EXPECT_EQ(Profile("win.ini", "OrvaneWard", "load"), kMissing);
}

// ------------------------------------------------------------ modules --

struct ModuleCase {
    const char* label;
    // A module must be larger than 4096 bytes to be swapped: 4096 is refused and 4097 accepted.
    std::size_t winoldapSize;
    // Read-only (1) does not keep the module from being found, but hidden (2) or system (4) does.
    unsigned winoldapAttributes;
    // Whether each blocker file is present, and whether a WINOLDAP.LCK from before lies in the
    // directory.
    bool blocker1, blocker2, leftoverLck;
    bool winoldapPresent, winoa386Present;
    bool firstSwapped, secondSwapped;
};

void PrintTo(const ModuleCase& c, std::ostream* out) { *out << c.label; }

class ModuleSwapTest : public LockTest, public testing::WithParamInterface<ModuleCase> {};

// The contents carry a name of their own, so that what lies under a file name after the pass can
// be told apart from what was put there.
TEST_P(ModuleSwapTest, SwapsAGenuineModuleForItsBlocker) {
    const ModuleCase& c = GetParam();
    if (c.winoldapPresent) {
        m.write(SystemFile("WINOLDAP.MOD"), ModuleBytes("winoldap", c.winoldapSize),
                c.winoldapAttributes);
    }
    if (c.winoa386Present) m.write(SystemFile("WINOA386.MOD"), Genuine("winoa386"));
    if (c.blocker1) m.write(SystemFile("ORVGATE1.DLL"), Blocker("orvgate1"));
    if (c.blocker2) m.write(SystemFile("ORVGATE2.DLL"), Blocker("orvgate2"));
    if (c.leftoverLck) m.write(SystemFile("WINOLDAP.LCK"), ModuleBytes("leftover", 6000));
    account.Level = LEVEL_FULL;
    Lock();

    if (c.firstSwapped) {
        EXPECT_EQ(ModuleUnder(m, "WINOLDAP.MOD"), "orvgate1");
        EXPECT_EQ(ModuleUnder(m, "WINOLDAP.LCK"), "winoldap");
        // The blocker is moved, not copied, so its own name must be free afterwards.
        EXPECT_EQ(ModuleUnder(m, "ORVGATE1.DLL"), "");
    } else {
        // A refused swap must leave no half step: module, .LCK file and blocker are all as they
        // were laid out.
        EXPECT_EQ(ModuleUnder(m, "WINOLDAP.MOD"), c.winoldapPresent ? "winoldap" : "");
        EXPECT_EQ(ModuleUnder(m, "WINOLDAP.LCK"), c.leftoverLck ? "leftover" : "");
        EXPECT_EQ(ModuleUnder(m, "ORVGATE1.DLL"), c.blocker1 ? "orvgate1" : "");
    }
    if (c.secondSwapped) {
        EXPECT_EQ(ModuleUnder(m, "WINOA386.MOD"), "orvgate2");
        EXPECT_EQ(ModuleUnder(m, "WINOA386.LCK"), "winoa386");
    } else {
        EXPECT_EQ(ModuleUnder(m, "WINOA386.MOD"), c.winoa386Present ? "winoa386" : "");
        EXPECT_EQ(ModuleUnder(m, "ORVGATE2.DLL"), c.blocker2 ? "orvgate2" : "");
    }
}

// The two pairs are swapped independently. In the rows where one pair lacks its module or blocker,
// or has a module that is refused, the other is swapped all the same.
INSTANTIATE_TEST_SUITE_P(
    Modules, ModuleSwapTest,
    testing::Values(
        ModuleCase{"Both", 5120, 0, true, true, false, true, true, true, true},
        ModuleCase{"Exactly4096", 4096, 0, true, true, false, true, true, false, true},
        ModuleCase{"Size4097", 4097, 0, true, true, false, true, true, true, true},
        ModuleCase{"ReadOnlyModuleIsFound", 5120, 1, true, true, false, true, true, true, true},
        ModuleCase{"HiddenModuleNotFound", 5120, 2, true, true, false, true, true, false, true},
        ModuleCase{"SystemModuleNotFound", 5120, 4, true, true, false, true, true, false, true},
        ModuleCase{"LeftoverLckIsReplaced", 5120, 0, true, true, true, true, true, true, true},
        ModuleCase{"MissingBlocker1", 5120, 0, false, true, false, true, true, false, true},
        ModuleCase{"MissingBlocker2", 5120, 0, true, false, false, true, true, true, false},
        ModuleCase{"MissingWinoldap", 5120, 0, true, true, false, false, true, false, true},
        ModuleCase{"MissingWinoa386", 5120, 0, true, true, false, true, false, true, false}));

// At the second pass the blockers already stand under the module names. Moving them aside again
// would overwrite the genuine modules in the .LCK files, the only place where they still exist.
TEST_F(LockTest, ASecondLockSwapsNothingAgain) {
    LayUnlockedModules(m);
    account.Level = LEVEL_FULL;
    Lock();
    LockDesktop();
    EXPECT_EQ(ModuleUnder(m, "WINOLDAP.MOD"), "orvgate1");
    EXPECT_EQ(ModuleUnder(m, "WINOLDAP.LCK"), "winoldap");
    EXPECT_EQ(ModuleUnder(m, "WINOA386.MOD"), "orvgate2");
    EXPECT_EQ(ModuleUnder(m, "WINOA386.LCK"), "winoa386");
}

// ----------------------------------------------------------- safeguard --

TEST_F(LockTest, SafeguardOffNeitherMakesNorTouchesTheBackup) {
    Settings("Printer=0\r\n");
    // Content and attribute both differ from what a new backup would have, so either kind of
    // change would show.
    m.write(kWinLckPath, "[windows]\r\nload=old\r\n", 0x01);
    account.Level = LEVEL_FULL;
    account.SuppressLoad = 1;
    Lock();
    EXPECT_EQ(m.read(kWinLckPath), "[windows]\r\nload=old\r\n");
    EXPECT_EQ(Attributes(kWinLckPath), 1u);
    // Putting load= aside does not depend on the backup being made.
    EXPECT_EQ(Profile("win.ini", "OrvaneWard", "load"), "nag.exe");
}

TEST_F(LockTest, SafeguardOnMakesTheBackupBeforeAnyOtherChange) {
    Settings("Printer=1\r\n");
    account.Level = LEVEL_FULL;
    account.SuppressLoad = account.SuppressRun = 1;
    Lock();
    // The backup still holds the two lines that the same pass takes out of [windows], which shows
    // that the copy was made first.
    EXPECT_EQ(m.read(kWinLckPath), "[windows]\r\nload=nag.exe\r\nrun=clock.exe\r\n");
    // 7 is read-only, hidden and system together (1 + 2 + 4).
    EXPECT_EQ(Attributes(kWinLckPath), 7u);
    EXPECT_EQ(Profile("win.ini", "windows", "load"), kMissing);
    EXPECT_EQ(Profile("win.ini", "OrvaneWard", "load"), "nag.exe");
}

// The old backup wins over the present WIN.INI: beep=no is gone, and the value put aside is
// first.exe from the backup. The restoring therefore comes before load= is moved, and the backup
// itself stays unchanged.
TEST_F(LockTest, SafeguardOnWithABackupLeftOverRestoresWinIniFromIt) {
    Settings("Printer=1\r\n");
    m.write(kWinIniPath, "[windows]\r\nbeep=no\r\n");
    m.write(kWinLckPath, "[windows]\r\nload=first.exe\r\n", 0x07);
    account.Level = LEVEL_FULL;
    account.SuppressLoad = 1;
    Lock();
    EXPECT_EQ(m.read(kWinLckPath), "[windows]\r\nload=first.exe\r\n");
    EXPECT_EQ(Attributes(kWinLckPath), 7u);
    EXPECT_EQ(Profile("win.ini", "windows", "beep"), kMissing);
    EXPECT_EQ(Profile("win.ini", "OrvaneWard", "load"), "first.exe");
}

TEST_F(LockTest, NobodyLoggedInGetsTheStrictestLock) {
    Groups("Group1=C:\\WINDOWS\\MAIN.GRP\r\nGroup4=C:\\WINDOWS\\STARTUP.GRP\r\n");
    m.write("C:\\WINDOWS\\STARTUP.GRP", StartupGroupFile({"CLOCK.EXE"}));
    LayUnlockedModules(m);
    Boot();
    // Set after Boot and just before the pass. The test sets no level, flag or hidden byte, so the
    // strict result does not come from account settings made here.
    CurrentUser = NO_USER;
    LockDesktop();
    // Group1 and Group4 are both gone although neither byte was set by the test.
    EXPECT_TRUE(Keys("PROGMAN.INI", "Groups").empty());
    EXPECT_TRUE(Launched().empty()) << "the Startup group is hidden through HideStartupGroup";
    for (const char* key : {"Control", "WinSetup", "WinFile", "DOS"})
        EXPECT_EQ(Restriction(key), "1");
    EXPECT_EQ(Profile("win.ini", "OrvaneWard", "load"), "nag.exe");
    EXPECT_EQ(Profile("win.ini", "OrvaneWard", "run"), "clock.exe");
    EXPECT_EQ(ModuleUnder(m, "WINOLDAP.MOD"), "orvgate1");
}

TEST_F(LockTest, TracesHourglassAndErrorModeAroundThePass) {
    m.writeMachineIni("[Windows]\r\nDebug=1\r\n");
    account.Level = LEVEL_FULL;
    Boot();
    // A value other than 0 beforehand shows that the pass sets the mode itself: it ends as 0, not
    // as what it was before.
    session->errorMode = 0x8001;
    LockDesktop();
    // The whole output is compared, so a second trace line from the pass would fail the test too.
    EXPECT_EQ(session->debugOutput, "ORV->OrvaneWardPassword : Locking\n\r");
    EXPECT_EQ(session->errorMode, 0u);
}

}  // namespace
}  // namespace lockdowntest
