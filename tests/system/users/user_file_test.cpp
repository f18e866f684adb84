// The user file: its creation byte for byte, the read-back, and files that
// are too short, too long or carry somebody else's header.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "crt.h"
#include "library_fixture.h"
#include "platform/machine/machine.h"

namespace systemtest {
namespace {

// The user file while the first start makes it.
constexpr const char* kNewUserFilePath = "C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.$$$";

USERRECORD DefaultOwner() {
    return MakeAccount("Computer Owner", kOwnerPassword, LEVEL_UNRESTRICTED);
}

USERRECORD DefaultCasualUser() {
    USERRECORD casual = MakeAccount("Casual User", "", LEVEL_FULL);
    casual.RestrictControl = 1;
    casual.RestrictWinSetup = 1;
    casual.RestrictWinFile = 1;
    casual.RestrictDos = 1;
    return casual;
}

// A record whose every byte says which slot it came from.
USERRECORD Marked(int slot) {
    USERRECORD record;
    std::memset(&record, 0x40 + slot % 32, sizeof(record));
    record.Name[NAME_SIZE - 1] = '\0';
    return record;
}

using UserFileTest = LibraryTest;

TEST_F(UserFileTest, MissingFileIsCreatedByteForByteAndReadBack) {
    Boot();
    ASSERT_EQ(LoadUserFile(), 1);

    std::string expected = UserFileWith({DefaultOwner(), DefaultCasualUser()});
    ASSERT_EQ(expected.size(), 15766u);
    std::string file = m.read(kUserFilePath);
    ASSERT_EQ(file.size(), 15766u);
    EXPECT_EQ(file.substr(0, 124), UserFileHeaderText());
    EXPECT_EQ(file.substr(124, 158), Bytes(DefaultOwner()));
    EXPECT_EQ(file.substr(124 + 158, 158), Bytes(DefaultCasualUser()));
    EXPECT_EQ(file, expected);
    // The owner password is on disk only in its scrambled form.
    EXPECT_EQ(file.find(kOwnerPassword), std::string::npos);
    EXPECT_FALSE(m.exists(kNewUserFilePath));

    for (int slot = 0; slot < USER_SLOTS; ++slot) {
        EXPECT_EQ(Record(slot), file.substr(124 + 158 * static_cast<std::size_t>(slot), 158))
            << slot;
    }
}

TEST_F(UserFileTest, ExistingFileIsReadAndNeverRewritten) {
    std::string foreign = UserFileWith({Marked(0), Marked(1), Marked(2)});
    foreign.replace(0, 15, "SomebodyElse V9");
    m.write(kUserFilePath, foreign);
    Boot();
    ASSERT_EQ(LoadUserFile(), 1);
    EXPECT_EQ(m.read(kUserFilePath), foreign);
    for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(Record(slot), Bytes(Marked(slot)));
    EXPECT_EQ(Record(3), std::string(158, '\0'));
}

TEST_F(UserFileTest, FilesOfEveryLengthFillTheSlotsTheirDataReaches) {
    struct LengthCase {
        const char* what;
        std::size_t length;
        int wholeSlots;    // slots read in full
        std::size_t part;  // bytes of the next slot
    };
    const LengthCase cases[] = {
        {"header only", 124, 0, 0},
        {"shorter than the header", 60, 0, 0},
        {"two slots and a half", 124 + 2 * 158 + 79, 2, 79},
        {"exactly whole", 15766, 99, 0},
        {"longer than whole", 15766 + 500, 99, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string full = UserFileHeaderText();
        for (int slot = 0; slot < USER_SLOTS; ++slot) full += Bytes(Marked(slot));
        full += std::string(600, 'Z');
        m.write(kUserFilePath, full.substr(0, c.length));
        Boot();
        ASSERT_EQ(LoadUserFile(), 1);
        for (int slot = 0; slot < USER_SLOTS; ++slot) {
            std::string expected(158, '\0');
            if (slot < c.wholeSlots) {
                expected = Bytes(Marked(slot));
            } else if (slot == c.wholeSlots) {
                expected.replace(0, c.part, Bytes(Marked(slot)).substr(0, c.part));
            }
            ASSERT_EQ(Record(slot), expected) << "slot " << slot;
        }
        EXPECT_EQ(m.read(kUserFilePath).size(), c.length);
        FreeUserTable();
        session.reset();
    }
}

TEST_F(UserFileTest, PathSettingPicksTheDirectory) {
    m.mkdir("C:\\TOOLS");
    WriteSettings("path=C:\\TOOLS\r\n");
    Boot();
    ASSERT_EQ(LoadUserFile(), 1);
    EXPECT_EQ(m.read("C:\\TOOLS\\ORVWARD.CFG").size(), 15766u);
    EXPECT_FALSE(m.exists(kUserFilePath));
}

// A program directory that cannot be reached, however: the start has the
// accounts a new user file would hold, the owner only when the installation
// holds a valid owner password, and nothing is written anywhere.
TEST_F(UserFileTest, AnUnreachableProgramDirectoryGivesTheDefaultAccountsInMemory) {
    struct Case {
        const char* what;
        std::string path;       // the path setting; empty: none
        bool removeDir;         // the default program directory is missing
        bool driveWithoutDisk;  // drive D: is there, with no disk in it
    };
    const Case cases[] = {
        // 250 characters of path leave no room for "\ORVWARD.CFG".
        {"a path setting too long to use", "C:\\" + std::string(247, 'A'), false, false},
        {"a missing program directory", "", true, false},
        {"a drive without a disk", "D:\\WARD", false, true},
    };
    for (const Case& c : cases) {
        for (bool owner : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (owner ? ", owner password set" : ", none"));
            testsupport::MachineDir fresh;
            fresh.mkdir("C:\\WINDOWS\\ORVANE");
            if (!c.removeDir) fresh.mkdir("C:\\WINDOWS\\ORVANE\\WARD");
            std::string settings = "[OrvaneWard]\r\n";
            if (owner) settings += "OwnerPassword=" + OwnerPasswordSetting(kOwnerPassword) + "\r\n";
            if (!c.path.empty()) settings += "path=" + c.path + "\r\n";
            fresh.write(kSettingsPath, settings);
            if (c.driveWithoutDisk) fresh.writeMachineIni("[Drives]\r\nC=C\r\nD=\r\n");
            platform::Session caseSession(fresh.rootString());
            InitLibraryData();
            ASSERT_EQ(AllocUserTable(), 1);
            EXPECT_EQ(LoadUserFile(), 0);
            EXPECT_EQ(Record(0), owner ? Bytes(DefaultOwner()) : std::string(158, '\0'));
            EXPECT_EQ(Record(1), Bytes(DefaultCasualUser()));
            for (int slot = 2; slot < USER_SLOTS; ++slot)
                ASSERT_EQ(Record(slot), std::string(158, '\0')) << slot;
            EXPECT_FALSE(fresh.exists(kUserFilePath));
            EXPECT_FALSE(fresh.exists(kNewUserFilePath));
            FreeUserTable();
        }
    }
}

TEST_F(UserFileTest, WithoutAValidOwnerPasswordNoOwnerAccountIsMade) {
    const char* settings[] = {
        "",                                          // missing
        "OwnerPassword=\r\n",                        // empty
        "OwnerPassword=9E9\r\n",                     // odd number of digits
        "OwnerPassword=9EXX\r\n",                    // not hexadecimal
        "OwnerPassword=00\r\n",                      // a zero byte: an empty password
        "OwnerPassword=FF\r\n",                      // unscrambles to an empty text
        "OwnerPassword=9E9E9E9E9E9E9E9E9E9E9E\r\n",  // 11 bytes
        "OwnerPassword=9E9E9E\r\n",                  // "abc": small letters cannot be typed
        "OwnerPassword=F6\r\n",                      // a TAB: a control character
    };
    for (const char* setting : settings) {
        SCOPED_TRACE(setting);
        m.write(kSettingsPath, std::string("[OrvaneWard]\r\n") + setting);
        Boot();
        EXPECT_EQ(LoadUserFile(), 0);
        // Not created, so that the next start makes it once the setting is right.
        EXPECT_FALSE(m.exists(kUserFilePath));
        EXPECT_EQ(Record(0), std::string(158, '\0'));  // no owner: a free slot
        EXPECT_EQ(Record(1), Bytes(DefaultCasualUser()));
        FreeUserTable();
        session.reset();
    }
}

TEST_F(UserFileTest, ACreationThatDoesNotReachTheDiskLeavesNoFileAndIsMadeAgain) {
    // The changes of a creation: 1 makes ORVWARD.$$$, 2 protects it, 3 writes
    // the header, 4 to 102 the records, and the last one renames it to the
    // user file.  A disk that fills up, or one failing change, must not leave
    // a user file that would lack its accounts for good.
    std::uint64_t rename = 0;
    {
        Boot();
        std::uint64_t before = session->machine().counters().changes;
        ASSERT_EQ(LoadUserFile(), 1);
        rename = session->machine().counters().changes - before;
        FreeUserTable();
        session.reset();
        m.remove(kUserFilePath);
    }
    ASSERT_EQ(rename, 103u);
    struct Case {
        platform::FaultPlan::Kind kind;
        std::uint64_t atChange;
    } cases[] = {
        {platform::FaultPlan::Kind::DiskFull, 3},  {platform::FaultPlan::Kind::DiskFull, 4},
        {platform::FaultPlan::Kind::DiskFull, 60}, {platform::FaultPlan::Kind::FailOne, 3},
        {platform::FaultPlan::Kind::FailOne, 102}, {platform::FaultPlan::Kind::FailOne, rename},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.atChange);
        Boot();
        platform::FaultPlan plan;
        plan.kind = c.kind;
        plan.atChange = c.atChange;
        session->machine().setFault(plan);
        EXPECT_EQ(LoadUserFile(), 0);
        EXPECT_FALSE(m.exists(kUserFilePath));
        EXPECT_FALSE(m.exists(kNewUserFilePath));
        // This start still knows the default accounts.
        EXPECT_EQ(Record(0), Bytes(DefaultOwner()));
        EXPECT_EQ(Record(1), Bytes(DefaultCasualUser()));

        // The next start, on a sound disk, makes the file whole.
        session->machine().setFault(platform::FaultPlan{});
        EXPECT_EQ(LoadUserFile(), 1);
        EXPECT_EQ(m.read(kUserFilePath), UserFileWith({DefaultOwner(), DefaultCasualUser()}));
        FreeUserTable();
        session.reset();
        m.remove(kUserFilePath);
    }
}

TEST_F(UserFileTest, TheNewFileIsProtectedBeforeItHoldsAnythingAndALeftoverIsCleared) {
    // The power goes off once the header is written: what the new file holds
    // is nobody's to read, and it does not count as the user file.
    Boot();
    platform::FaultPlan plan;
    plan.kind = platform::FaultPlan::Kind::PowerCut;
    plan.atChange = 4;  // before the first record
    session->machine().setFault(plan);
    EXPECT_THROW(LoadUserFile(), platform::PoweredOff);
    FreeUserTable();
    session.reset();
    ASSERT_TRUE(m.exists(kNewUserFilePath));
    EXPECT_EQ(m.attributes(kNewUserFilePath) & 7u, 7u);
    EXPECT_EQ(m.read(kNewUserFilePath), UserFileHeaderText());
    EXPECT_FALSE(m.exists(kUserFilePath));

    // The next start clears the leftover and makes the file whole.
    Boot();
    EXPECT_EQ(LoadUserFile(), 1);
    EXPECT_FALSE(m.exists(kNewUserFilePath));
    EXPECT_EQ(m.read(kUserFilePath), UserFileWith({DefaultOwner(), DefaultCasualUser()}));
}

TEST_F(UserFileTest, AnOwnerPasswordThatCouldNeverBeTypedWholeIsRefused) {
    struct PlainCase {
        const char* what;
        std::string setting;
    };
    // A scrambled byte that unscrambles to 0 ends the plain text early: at
    // position i that is the scrambled byte i - 1.
    const std::vector<PlainCase> cases = {
        {"ends at position 2", "BEBF01"},
        {"ends at position 9", OwnerPasswordSetting("AAAAAAAAA") + "08"},
        {"a small letter after capitals", OwnerPasswordSetting("ABc")},
        {"a small letter last of ten", OwnerPasswordSetting("ABCDEFGHIz")},
        {"an Escape", OwnerPasswordSetting("A\x1B")},
        {"a DEL", OwnerPasswordSetting("AB\x7F")},
        {"a control character at position 0", OwnerPasswordSetting("\x1F")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m.write(kSettingsPath, "[OrvaneWard]\r\nOwnerPassword=" + c.setting + "\r\n");
        Boot();
        char field[PASSWORD_SIZE];
        std::memset(field, 0x55, sizeof(field));
        EXPECT_FALSE(ReadInitialOwnerPassword(field));
        EXPECT_EQ(std::string(field, PASSWORD_SIZE), std::string(PASSWORD_SIZE, '\0'));
        EXPECT_EQ(LoadUserFile(), 0);
        EXPECT_FALSE(m.exists(kUserFilePath));
        EXPECT_EQ(Record(0), std::string(158, '\0'));
        EXPECT_EQ(Record(1), Bytes(DefaultCasualUser()));
        FreeUserTable();
        session.reset();
    }
    // The same characters where they can be typed are taken.
    for (const char* plain : {"AB", "AAAAAAAAA", "AB~", "A", "0123456789", "A B"}) {
        SCOPED_TRACE(plain);
        m.write(kSettingsPath,
                "[OrvaneWard]\r\nOwnerPassword=" + OwnerPasswordSetting(plain) + "\r\n");
        Boot();
        char field[PASSWORD_SIZE];
        ASSERT_TRUE(ReadInitialOwnerPassword(field));
        UnscramblePassword(field);
        EXPECT_EQ(std::string(field), plain);
        session.reset();
    }
}

TEST_F(UserFileTest, AFileThatExistsButCannotBeOpenedIsNeitherReadNorReplaced) {
    // The machine's file handles are all taken by other programs: the user
    // file is there, but no open of it succeeds.
    struct Case {
        const char* what;
        bool ownerPassword;
    } cases[] = {{"with the owner password", true}, {"without it", false}};
    const std::string existing = UserFileWith({Marked(0), Marked(1)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.ownerPassword) {
            WriteSettings();
        } else {
            m.write(kSettingsPath, "[OrvaneWard]\r\n");
        }
        m.write(kUserFilePath, existing);
        Boot();
        for (int slot = 0; slot < USER_SLOTS; ++slot) std::memset(UserTable[slot], 0x55, 158);
        std::vector<int> held;
        for (int handle; (handle = crt::_open(kSettingsPath, crt::_O_RDONLY)) != -1;) {
            held.push_back(handle);
        }
        ASSERT_FALSE(held.empty());
        EXPECT_EQ(LoadUserFile(), 0);
        for (int handle : held) crt::_close(handle);
        EXPECT_EQ(m.read(kUserFilePath), existing);
        // Nothing read: the default accounts, the owner only with its password.
        EXPECT_EQ(Record(0), c.ownerPassword ? Bytes(DefaultOwner()) : std::string(158, '\0'));
        EXPECT_EQ(Record(1), Bytes(DefaultCasualUser()));
        for (int slot = 2; slot < USER_SLOTS; ++slot)
            ASSERT_EQ(Record(slot), std::string(158, '\0')) << slot;
        EXPECT_FALSE(m.exists(kNewUserFilePath));
        FreeUserTable();
        session.reset();
    }

    // A directory of the user file's name: never opened, never replaced.
    WriteSettings();
    m.remove(kUserFilePath);
    m.mkdir(kUserFilePath);
    Boot();
    EXPECT_EQ(LoadUserFile(), 0);
    EXPECT_TRUE(std::filesystem::is_directory(m.host(kUserFilePath)));
    // The new file was made but could not take the name: it goes again.
    EXPECT_FALSE(m.exists(kNewUserFilePath));
    EXPECT_EQ(Record(0), Bytes(DefaultOwner()));
    EXPECT_EQ(Record(1), Bytes(DefaultCasualUser()));
}

TEST_F(UserFileTest, OwnerPasswordSettingIsReadInEitherCase) {
    // "ABC" scrambles to BE BE BE; the digits may come in small letters.
    m.write(kSettingsPath, "[OrvaneWard]\r\nOwnerPassword=bebebe\r\n");
    Boot();
    char field[PASSWORD_SIZE];
    ASSERT_TRUE(ReadInitialOwnerPassword(field));
    EXPECT_EQ(std::string(field), "\xBE\xBE\xBE");
    // Ten bytes, the most a password holds.
    m.write(kSettingsPath,
            "[OrvaneWard]\r\nOwnerPassword=" + OwnerPasswordSetting("ABCDEFGHIJ") + "\r\n");
    WritePrivateProfileString(NULL, NULL, NULL, kSettingsPath);
    ASSERT_TRUE(ReadInitialOwnerPassword(field));
    UnscramblePassword(field);
    EXPECT_EQ(std::string(field), "ABCDEFGHIJ");
}

}  // namespace
}  // namespace systemtest
