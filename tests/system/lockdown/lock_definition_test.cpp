// The rules of what an account's lock asks for, and the names of the kept
// lines, on their own: the lock and whatever reads a lock back both go by
// them, so a slip here shows in both at once.
#include "lockdown/lock_definition.h"

#include <gtest/gtest.h>

#include <string>

namespace {

USERRECORD Account(WORD level) {
    USERRECORD record{};
    record.Level = level;
    return record;
}

// Which tool keys each account asks for, Control, WinSetup, WinFile, DOS.
struct ToolCase {
    const char* name;
    USERRECORD record;
    bool asked[TOOL_KEY_COUNT];
};

USERRECORD Flags(WORD control, WORD setup, WORD file, WORD dos) {
    USERRECORD record = Account(LEVEL_FLAGS);
    record.RestrictControl = control;
    record.RestrictWinSetup = setup;
    record.RestrictWinFile = file;
    record.RestrictDos = dos;
    return record;
}

TEST(LockDefinition, ToolKeysFollowTheLevelAndTheFlags) {
    USERRECORD fullWithoutFlags = Account(LEVEL_FULL);
    USERRECORD ownerWithFlags = Flags(1, 1, 1, 1);
    ownerWithFlags.Level = LEVEL_UNRESTRICTED;
    USERRECORD levelThree = Flags(1, 1, 1, 1);
    levelThree.Level = 3;
    const ToolCase cases[] = {
        {"full, no flags", fullWithoutFlags, {true, true, true, true}},
        {"owner with every flag", ownerWithFlags, {false, false, false, false}},
        {"level 3 with every flag", levelThree, {false, false, false, false}},
        {"flags all 1", Flags(1, 1, 1, 1), {true, true, true, true}},
        {"flags all 2", Flags(2, 2, 2, 2), {false, true, true, true}},
        {"flags none", Flags(0, 0, 0, 0), {false, false, false, false}},
        {"DOS alone", Flags(0, 0, 0, 7), {false, false, false, true}},
    };
    for (const ToolCase& c : cases) {
        for (int tool = 0; tool < TOOL_KEY_COUNT; ++tool) {
            EXPECT_EQ(AccountAsksForTool(&c.record, tool) != FALSE, c.asked[tool])
                << c.name << ": " << ToolKeys[tool];
        }
    }
    EXPECT_TRUE(AccountBlocksDos(&fullWithoutFlags));
    EXPECT_TRUE(AccountBlocksDos(&cases[6].record));
    EXPECT_FALSE(AccountBlocksDos(&levelThree));
    EXPECT_FALSE(AccountAppliesProtectionList(&levelThree));
    EXPECT_TRUE(AccountAppliesProtectionList(&cases[5].record));
}

TEST(LockDefinition, ToolKeysAreKnownWithoutRegardToCase) {
    EXPECT_TRUE(IsToolKey("dos"));
    EXPECT_TRUE(IsToolKey("WINFILE"));
    EXPECT_FALSE(IsToolKey("NoRun"));
    EXPECT_FALSE(IsToolKey("DOS2"));
}

TEST(LockDefinition, GroupNumbersAreReadAsSixteenBitNumbers) {
    const std::pair<const char*, int> cases[] = {
        {"Group12", 12}, {"Group", 0},      {"Group \t7x", 7}, {"Group-1", -1},
        {"Grou", -1},    {"Group65537", 1}, {"Group+3", 3},    {"GroupABC", 0},
    };
    for (const auto& [key, number] : cases) EXPECT_EQ(GroupNumber(key), number) << key;
}

TEST(LockDefinition, TheStartupGroupHiddenByItsByteIsStartedByTheLock) {
    USERRECORD record = Account(LEVEL_FLAGS);
    record.GroupHidden[4] = 1;
    EXPECT_EQ(GroupHiding(&record, 4, FALSE), GROUP_HIDDEN);
    EXPECT_EQ(GroupHiding(&record, 4, TRUE), GROUP_HIDDEN_STARTED_BY_LOCK);
    EXPECT_EQ(GroupHiding(&record, 3, TRUE), GROUP_SHOWN);
    EXPECT_EQ(GroupHiding(&record, 100, FALSE), GROUP_SHOWN);
    EXPECT_EQ(GroupHiding(&record, -1, FALSE), GROUP_SHOWN);
    record.HideStartupGroup = 1;
    EXPECT_EQ(GroupHiding(&record, 4, TRUE), GROUP_HIDDEN);
    EXPECT_EQ(GroupHiding(&record, 100, TRUE), GROUP_HIDDEN);
    EXPECT_TRUE(IsStartupGroupFile("C:\\WINDOWS\\STARTUP.GRP"));
    EXPECT_FALSE(IsStartupGroupFile("c:\\windows\\startup.grp"));
}

TEST(LockDefinition, AKeptLineNamesItsParkedKey) {
    char entry[PATH_SIZE];
    char parked[PATH_SIZE];
    for (WORD number : {WORD{2}, WORD{10}, WORD{65535}}) {
        ASSERT_TRUE(LaterLineKey(entry, "GROUP 3", number));
        EXPECT_EQ(std::string(entry), "GROUP 3 " + std::to_string(number));
        ASSERT_TRUE(ParkedKeyOfLaterLine(entry, parked));
        EXPECT_STREQ(parked, "GROUP 3");
    }
    EXPECT_FALSE(ParkedKeyOfLaterLine("load", parked));
    EXPECT_FALSE(ParkedKeyOfLaterLine(" 2", parked));
    // The longest key whose kept lines still have a name of PATH_SIZE bytes.
    std::string longest(PATH_SIZE - 8, 'K');
    ASSERT_TRUE(LaterLineKey(entry, longest.c_str(), 65535));
    EXPECT_EQ(std::string(entry).size(), PATH_SIZE - 2u);
    EXPECT_FALSE(LaterLineKey(entry, (longest + "K").c_str(), 2));
}

}  // namespace
