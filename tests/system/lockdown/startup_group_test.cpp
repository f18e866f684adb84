// The Startup group runner: which group file it reads, the slot walk, the
// upper-cased command lines, the MSOFFICE rule, and group files from outside
// that point anywhere.
#include <algorithm>
#include <string>
#include <vector>

#include "host/group_file.h"
#include "lockdown_fixture.h"

namespace lockdowntest {
namespace {

// The file that is read when PROGMAN.INI has no Startup key in [Settings].
constexpr const char* kStartupGroup = "C:\\WINDOWS\\STARTUP.GRP";

// Turns command lines into the bytes of a group file, one slot for each in the given order. An
// empty string makes an empty slot.
std::string Group(const std::vector<std::string>& commands) {
    host::GroupFile group;
    group.name = "StartUp";
    for (const std::string& command : commands) {
        host::GroupItem item;
        // The item's name is the first word of the command. Without a space find returns npos, and
        // substr then takes the whole string.
        item.name = command.substr(0, command.find(' '));
        item.command = command;
        item.emptySlot = command.empty();
        group.items.push_back(item);
    }
    return host::WriteGroupFile(group);
}

// Stores the low byte first, so 1234h becomes 34h 12h. Bits above 16 are dropped, and both bytes
// must already exist in the string.
void PutWord(std::string& bytes, std::size_t at, unsigned value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}
unsigned GetWord(const std::string& bytes, std::size_t at) {
    // The casts keep a byte of 80h or more from being sign-extended where char is signed, which
    // would spoil the upper bits of the result.
    return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
}

class StartupGroupTest : public LockdownTest {
  protected:
    // The group file has to be on disk before this call, because the runner is started in here.
    void Run(WORD level = LEVEL_FULL) {
        account.Level = level;
        Boot();
        RunStartupGroup();
    }
};

TEST_F(StartupGroupTest, StartsEveryItemInSlotOrderInUpperCase) {
    m.write(kStartupGroup, Group({"c:\\windows\\clock.exe", "notepad.exe c:\\notes\\today.txt",
                                  "C:\\APPS\\Ledger.exe /Open"}));
    Run();
    // The whole command line is put in capitals, arguments included: /Open arrives as /OPEN.
    EXPECT_EQ(Launched(), (std::vector<std::string>{"C:\\WINDOWS\\CLOCK.EXE",
                                                    "NOTEPAD.EXE C:\\NOTES\\TODAY.TXT",
                                                    "C:\\APPS\\LEDGER.EXE /OPEN"}));
    for (const platform::Launch& launch : session->launches)
        EXPECT_EQ(launch.showCommand, SW_SHOWNORMAL);
}

TEST_F(StartupGroupTest, NoSlotsStartNothingAndAnEmptySlotEndsTheWalk) {
    m.write(kStartupGroup, Group({}));
    Run();
    EXPECT_TRUE(Launched().empty());

    // CALC.EXE stands behind the empty slot and must not start, although it is a sound item.
    m.write(kStartupGroup, Group({"CLOCK.EXE", "", "CALC.EXE"}));
    Run();
    EXPECT_EQ(Launched(), std::vector<std::string>{"CLOCK.EXE"});
}

TEST_F(StartupGroupTest, TheMsofficeRule) {
    struct Case {
        WORD level;
        const char* msoffice;  // orvward.ini line, or "" for none
        bool officeStarts;
    };
    // An unrestricted user starts the Office items whatever the setting says. At the other levels
    // MSOFFICE must be present and not 0; 7 does as well as 1.
    const std::vector<Case> cases = {
        {LEVEL_UNRESTRICTED, "", true},
        {LEVEL_UNRESTRICTED, "MSOFFICE=0\r\n", true},
        {LEVEL_FULL, "", false},
        {LEVEL_FULL, "MSOFFICE=0\r\n", false},
        {LEVEL_FULL, "MSOFFICE=1\r\n", true},
        {LEVEL_FLAGS, "MSOFFICE=0\r\n", false},
        {LEVEL_FLAGS, "MSOFFICE=7\r\n", true},
    };
    // The rule looks for the name anywhere in the line and in any case. The third command starts
    // another program and has the name just in an argument, yet it is held back too.
    const std::vector<std::string> office = {"C:\\MSOFFICE\\MSOFFICE.EXE",
                                             "c:\\office\\msoffice.exe /s",
                                             "WINWORD.EXE /TOOLBAR=MsOffice.Exe"};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Level " << c.level << " " << c.msoffice);
        testsupport::MachineDir fresh;
        fresh.write(kSettingsPath, std::string("[OrvaneWard]\r\n") + c.msoffice);
        // CLOCK.EXE stands between the Office items, to show that a held-back item is skipped and
        // does not end the walk as an empty slot does.
        fresh.write(kStartupGroup, Group({office[0], "CLOCK.EXE", office[1], office[2]}));
        platform::Session caseSession(fresh.rootString());
        USERRECORD record{};
        record.Level = c.level;
        // The table now points at a local of this round, so the entry must not be used once the
        // round is over. InitLibraryData stays the last step, while the record still exists.
        UserTable[0] = &record;
        CurrentUser = 0;
        RunStartupGroup();
        std::vector<std::string> expected;
        if (c.officeStarts) expected.push_back("C:\\MSOFFICE\\MSOFFICE.EXE");
        expected.push_back("CLOCK.EXE");
        if (c.officeStarts) {
            expected.push_back("C:\\OFFICE\\MSOFFICE.EXE /S");
            expected.push_back("WINWORD.EXE /TOOLBAR=MSOFFICE.EXE");
        }
        std::vector<std::string> launched;
        for (const platform::Launch& launch : caseSession.launches)
            launched.push_back(launch.commandLine);
        EXPECT_EQ(launched, expected);
        InitLibraryData();
    }
}

TEST_F(StartupGroupTest, TheGroupFileIsWhereTheStartupKeyPointsOrStartupGrp) {
    struct Case {
        const char* label;
        const char* progman;
        std::vector<std::string> launched;
    };
    // A Startup key that leads to no file starts nothing; there is no falling back to STARTUP.GRP,
    // which is present in each case.
    const std::vector<Case> cases = {
        {"no Startup key: STARTUP.GRP in the Windows directory", "", {"CLOCK.EXE"}},
        {"the Startup key names the file",
         "[Settings]\r\nStartup=C:\\GROUPS\\MINE.GRP\r\n",
         {"CALC.EXE"}},
        {"a Startup key that names no file", "[Settings]\r\nStartup=Autostart\r\n", {}},
        // The path Program Manager's group list gives is not consulted.
        {"only [Groups] names a group file",
         "[Groups]\r\nGroup1=C:\\GROUPS\\MINE.GRP\r\n[Settings]\r\nStartup=C:\\NONE.GRP\r\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::MachineDir fresh;
        // The two files hold different commands, so the launch tells which one was read: CALC.EXE
        // for MINE.GRP, CLOCK.EXE for STARTUP.GRP.
        fresh.write("C:\\GROUPS\\MINE.GRP", Group({"CALC.EXE"}));
        fresh.write(kStartupGroup, Group({"CLOCK.EXE"}));
        if (c.progman[0] != '\0') fresh.write(kProgmanPath, c.progman);
        platform::Session caseSession(fresh.rootString());
        USERRECORD record{};
        record.Level = LEVEL_FULL;
        UserTable[0] = &record;
        CurrentUser = 0;
        RunStartupGroup();
        std::vector<std::string> launched;
        for (const platform::Launch& launch : caseSession.launches)
            launched.push_back(launch.commandLine);
        EXPECT_EQ(launched, c.launched);
        InitLibraryData();
    }
}

// Group files from outside: every offset that leaves the data, and command
// lines without an end or too long, are never followed; the sound items of the
// same file still start.
TEST_F(StartupGroupTest, HostileGroupFilesAreNeverFollowedOutsideTheirData) {
    const std::string sound = Group({"FIRST.EXE", "SECOND.EXE", "THIRD.EXE"});
    // The slot count is the word at offset 32 and the slots follow from 34, two bytes each. The
    // word at 36 is thus the second slot, the offset of SECOND.EXE's record; the word 20 bytes
    // into a record is the offset of its command line.
    const std::size_t item2 = GetWord(sound, 36);
    struct Case {
        const char* label;
        std::string bytes;
        std::vector<std::string> launched;
        // The words after a too-large count are taken as slots; what they start
        // is not known, only that the sound items come first and nothing overruns.
        bool prefixOnly = false;
    };
    std::vector<Case> cases;
    cases.push_back({"sound", sound, {"FIRST.EXE", "SECOND.EXE", "THIRD.EXE"}});
    // 33 bytes hold just the low half of the count. With 34 the count is whole and says 3, but no
    // slot follows it.
    cases.push_back({"too short for the count", sound.substr(0, 33), {}});
    cases.push_back({"header only", sound.substr(0, 34), {}});
    {
        std::string b = sound;
        PutWord(b, 32, 0xFFFF);  // a count far beyond the table
        cases.push_back(
            {"a count beyond the table", b, {"FIRST.EXE", "SECOND.EXE", "THIRD.EXE"}, true});
    }
    {
        std::string b = sound;
        // An unusable slot is skipped and the walk goes on to THIRD.EXE, unlike an empty slot,
        // which ends it.
        PutWord(b, 36, 0xFFF0);  // the second slot points past the end
        cases.push_back({"a slot offset outside", b, {"FIRST.EXE", "THIRD.EXE"}});
    }
    {
        std::string b = sound;
        // Leaves 21 bytes for the record, while its command offset takes up bytes 20 and 21 and so
        // needs 22.
        PutWord(b, 36, static_cast<unsigned>(b.size() - 21));  // record runs past the end
        cases.push_back({"an item record cut by the end", b, {"FIRST.EXE", "THIRD.EXE"}});
    }
    {
        std::string b = sound;
        PutWord(b, item2 + 20, 0xFFFF);
        cases.push_back({"a command offset outside", b, {"FIRST.EXE", "THIRD.EXE"}});
    }
    {
        // The second command line runs to the end of the file without a NUL.
        std::string b = sound;
        b += "TAIL.EXE";
        // Points at the T of TAIL.EXE, whose 8 characters are the last of the file.
        PutWord(b, item2 + 20, static_cast<unsigned>(b.size() - 8));
        cases.push_back({"a command line without NUL", b, {"FIRST.EXE", "THIRD.EXE"}});
    }
    {
        // A command line of 260 characters, and one of 259 that fits.
        std::string b = sound;
        std::size_t at = b.size();
        // The added '\0' really is part of the data, so the line is refused for its length and not
        // for a missing end.
        b += std::string(260, 'a') + '\0';
        PutWord(b, item2 + 20, static_cast<unsigned>(at));
        cases.push_back({"a command line of 260 characters", b, {"FIRST.EXE", "THIRD.EXE"}});
        std::string c = sound;
        at = c.size();
        c += std::string(259, 'a') + '\0';
        PutWord(c, item2 + 20, static_cast<unsigned>(at));
        cases.push_back({"a command line of 259 characters",
                         c,
                         {"FIRST.EXE", std::string(259, 'A'), "THIRD.EXE"}});
    }
    {
        // The slot table itself runs off the end: the walk stops there.
        std::string b = sound.substr(0, 36);
        // The 36 bytes hold the count and one slot. That slot points behind the cut, and the other
        // four slots would lie outside the file.
        PutWord(b, 32, 5);
        cases.push_back({"a slot table cut by the end", b, {}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::MachineDir fresh;
        fresh.write(kStartupGroup, c.bytes);
        platform::Session caseSession(fresh.rootString());
        // The level is left at zero here. None of the built commands names MSOFFICE.EXE, so the
        // Office rule has no say in the expected launches.
        USERRECORD record{};
        UserTable[0] = &record;
        CurrentUser = 0;
        RunStartupGroup();
        std::vector<std::string> launched;
        for (const platform::Launch& launch : caseSession.launches) {
            launched.push_back(launch.commandLine);
            // Holds for each launch, also for those of the oversized count that are not compared
            // by name.
            EXPECT_LE(launch.commandLine.size(), 259u);
        }
        // Drops what came after the sound items. The min keeps a list that is too short as it is,
        // where resize would pad it with empty strings.
        if (c.prefixOnly) launched.resize(std::min(launched.size(), c.launched.size()));
        EXPECT_EQ(launched, c.launched);
        InitLibraryData();
    }
}

TEST_F(StartupGroupTest, NobodyLoggedInCountsAsRestricted) {
    m.write(kStartupGroup, Group({"MSOFFICE.EXE", "CLOCK.EXE"}));
    Boot();
    // Set after Boot, so that this is the state the runner meets. No MSOFFICE setting is written,
    // and the Office item is held back as for a restricted user.
    CurrentUser = NO_USER;
    RunStartupGroup();
    EXPECT_EQ(Launched(), std::vector<std::string>{"CLOCK.EXE"});
}

}  // namespace
}  // namespace lockdowntest
