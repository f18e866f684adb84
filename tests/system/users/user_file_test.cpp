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

TEST_F(UserFileTest, PathSettingPicksTheDirectoryAndAnOverlongOneTouchesNothing) {
    m.mkdir("C:\\TOOLS");
    WriteSettings("path=C:\\TOOLS\r\n");
    Boot();
    ASSERT_EQ(LoadUserFile(), 1);
    EXPECT_EQ(m.read("C:\\TOOLS\\ORVWARD.CFG").size(), 15766u);
    EXPECT_FALSE(m.exists(kUserFilePath));
    FreeUserTable();
    session.reset();

    // 250 characters of path leave no room for "\ORVWARD.CFG".
    WriteSettings("path=C:\\" + std::string(247, 'A') + "\r\n");
    Boot();
    EXPECT_EQ(LoadUserFile(), 0);
    EXPECT_FALSE(m.exists(kUserFilePath));
    EXPECT_EQ(Record(0), std::string(158, '\0'));
}

TEST_F(UserFileTest, UncreatableFileLeavesFreeSlots) {
    // No program directory: the file can be neither created nor read.
    m.remove("C:\\WINDOWS\\ORVANE\\WARD");
    Boot();
    EXPECT_EQ(LoadUserFile(), 0);
    for (int slot = 0; slot < USER_SLOTS; ++slot) EXPECT_EQ(Record(slot), std::string(158, '\0'));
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
    // The faults count the changes of the creation: 1 makes the file, 2 writes
    // the header, 3 and on the records.  A disk that fills up, or one failing
    // write, must not leave a file that would lack its accounts for good.
    struct Case {
        platform::FaultPlan::Kind kind;
        std::uint64_t atChange;
    } cases[] = {
        {platform::FaultPlan::Kind::DiskFull, 2},  {platform::FaultPlan::Kind::DiskFull, 3},
        {platform::FaultPlan::Kind::DiskFull, 60}, {platform::FaultPlan::Kind::FailOne, 2},
        {platform::FaultPlan::Kind::FailOne, 101},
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
        if (c.ownerPassword) {
            // No slot is filled: the table is as it was.
            for (int slot = 0; slot < USER_SLOTS; ++slot)
                ASSERT_EQ(Record(slot), std::string(158, '\x55')) << slot;
        } else {
            // Nothing read and no owner account: the casual account alone.
            EXPECT_EQ(Record(0), std::string(158, '\0'));
            EXPECT_EQ(Record(1), Bytes(DefaultCasualUser()));
            for (int slot = 2; slot < USER_SLOTS; ++slot)
                ASSERT_EQ(Record(slot), std::string(158, '\0')) << slot;
        }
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
    for (int slot = 0; slot < USER_SLOTS; ++slot)
        ASSERT_EQ(Record(slot), std::string(158, '\0')) << slot;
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
