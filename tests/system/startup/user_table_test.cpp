// UserTable: 99 locked blocks, cleared at once, all given back when one of
// them cannot be had and at the end of the start.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "deskward.h"
#include "platform/core/session.h"
#include "platform/kernel/memory.h"
#include "tests/support/machine_fixture.h"

namespace {

class UserTableTest : public testing::Test {
  protected:
    void SetUp() override {
        session = std::make_unique<platform::Session>(m.rootString());
        InitLibraryData();
    }
    testsupport::MachineDir m;
    std::unique_ptr<platform::Session> session;
};

TEST_F(UserTableTest, EveryBlockIsLockedAndClearedUntilItIsFreed) {
    std::size_t before = platform::LiveGlobalBlocks();
    ASSERT_EQ(AllocUserTable(), 1);
    EXPECT_EQ(platform::LiveGlobalBlocks(), before + USER_SLOTS);
    for (int slot = 0; slot < USER_SLOTS; ++slot) {
        ASSERT_NE(UserTable[slot], nullptr);
        HGLOBAL block = LOWORD(GlobalHandle(SELECTOROF(UserTable[slot])));
        EXPECT_EQ(platform::GlobalLockCount(block), 1u) << slot;
        // Not the heap's poison: a record nobody fills is a free slot.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(UserTable[slot]), sizeof(USERRECORD)),
                  std::string(sizeof(USERRECORD), '\0'))
            << slot;
    }
    FreeUserTable();
    EXPECT_EQ(platform::LiveGlobalBlocks(), before);
    for (int slot = 0; slot < USER_SLOTS; ++slot) EXPECT_EQ(UserTable[slot], nullptr);
    FreeUserTable();  // nothing left to free twice
    EXPECT_EQ(platform::LiveGlobalBlocks(), before);
}

TEST_F(UserTableTest, AFailedBlockGivesBackTheOnesBeforeIt) {
    for (unsigned failing : {1u, 50u, 99u}) {
        SCOPED_TRACE(failing);
        std::size_t before = platform::LiveGlobalBlocks();
        std::size_t calls = platform::GlobalAllocations();
        platform::FailGlobalAllocation(failing);
        EXPECT_EQ(AllocUserTable(), 0);
        EXPECT_EQ(platform::GlobalAllocations() - calls, failing);  // no block asked for after it
        EXPECT_EQ(platform::LiveGlobalBlocks(), before);
        for (int slot = 0; slot < USER_SLOTS; ++slot) EXPECT_EQ(UserTable[slot], nullptr);
        platform::FailGlobalAllocation(0);
    }
}

}  // namespace
