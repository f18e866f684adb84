// Global memory: allocation, poison and zero fill, locking, the way back from
// a pointer to its handle, and injected allocation failures.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/core/session.h"
#include "platform/kernel/memory.h"
#include "tests/support/machine_fixture.h"
#include "windows.h"

namespace {

using platform::Session;

TEST(GlobalMemory, ContentIsPoisonUnlessZeroInitialised) {
    testsupport::MachineDir dir;
    Session session(dir.rootString());
    HGLOBAL raw = GlobalAlloc(GMEM_MOVEABLE, 158);
    HGLOBAL zero = GlobalAlloc(GHND, 158);
    ASSERT_NE(raw, 0);
    ASSERT_NE(zero, 0);
    auto* r = static_cast<BYTE*>(GlobalLock(raw));
    auto* z = static_cast<BYTE*>(GlobalLock(zero));
    ASSERT_NE(r, nullptr);
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 158; ++i) {
        ASSERT_EQ(r[i], platform::kGlobalPoisonByte) << i;
        ASSERT_EQ(z[i], 0) << i;
    }
    EXPECT_EQ(platform::LiveGlobalBlocks(), 2u);
    GlobalUnlock(raw);
    GlobalUnlock(zero);
    EXPECT_EQ(GlobalFree(raw), 0);
    EXPECT_EQ(GlobalFree(zero), 0);
    EXPECT_EQ(platform::LiveGlobalBlocks(), 0u);
    EXPECT_EQ(GlobalFree(raw), raw);  // no longer a block
}

TEST(GlobalMemory, CountsTheBlocksFreedWithWhatWasWrittenInThem) {
    testsupport::MachineDir dir;
    Session session(dir.rootString());
    auto freeWith = [](UINT flags, const char* written, bool wipe, bool lock = true) {
        HGLOBAL block = GlobalAlloc(flags, 32);
        if (lock) {
            char* p = static_cast<char*>(GlobalLock(block));
            if (written != nullptr) std::memcpy(p, written, std::strlen(written));
            if (wipe) std::memset(p, 0, 32);
            GlobalUnlock(block);
        }
        GlobalFree(block);
    };
    freeWith(GMEM_MOVEABLE, nullptr, false);         // poison only
    freeWith(GHND, nullptr, false);                  // zeros only
    freeWith(GMEM_MOVEABLE, "secret", true);         // written, cleared
    freeWith(GMEM_MOVEABLE, nullptr, false, false);  // never locked
    EXPECT_EQ(platform::FreedBlocksNotWiped(), 0u);
    freeWith(GMEM_MOVEABLE, "secret", false);
    EXPECT_EQ(platform::FreedBlocksNotWiped(), 1u);
    freeWith(GHND, "\xCC", false);  // the poison byte is data in a zero-filled block
    EXPECT_EQ(platform::FreedBlocksNotWiped(), 2u);
}

TEST(GlobalMemory, LockCountsAndTheWayBackFromAPointer) {
    testsupport::MachineDir dir;
    Session session(dir.rootString());
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 100);
    char* p = static_cast<char*>(GlobalLock(block));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GlobalLock(block), p);  // still the same place
    EXPECT_EQ(platform::GlobalLockCount(block), 2u);
    // The handle from the selector of any pointer into the block, in the low word.
    UINT selector = SELECTOROF(p + 57);
    ASSERT_NE(selector, 0);
    EXPECT_EQ(SELECTOROF(p), selector);
    EXPECT_EQ(LOWORD(GlobalHandle(selector)), block);
    EXPECT_EQ(SELECTOROF(p + 100), 0);  // one past the end is not in it
    int local = 0;
    EXPECT_EQ(SELECTOROF(&local), 0);
    EXPECT_EQ(GlobalHandle(0), 0u);
    EXPECT_TRUE(GlobalUnlock(block));   // still locked once
    EXPECT_FALSE(GlobalUnlock(block));  // now unlocked
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(platform::GlobalLockCount(block), 0u);
    EXPECT_EQ(GlobalFree(block), 0);
    EXPECT_EQ(GlobalLock(block), nullptr);
    EXPECT_EQ(GlobalHandle(selector), 0u);
}

TEST(GlobalMemory, NinetyNineBlocksAndTheNthFails) {
    for (unsigned failing : {1u, 50u, 99u}) {
        testsupport::MachineDir dir;
        Session session(dir.rootString());
        platform::FailGlobalAllocation(failing);
        std::vector<HGLOBAL> blocks;
        unsigned failedAt = 0;
        for (unsigned i = 1; i <= 99; ++i) {
            HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 158);
            if (h == 0) {
                EXPECT_EQ(failedAt, 0u);
                failedAt = i;
            } else {
                blocks.push_back(h);
            }
        }
        EXPECT_EQ(failedAt, failing);
        EXPECT_EQ(platform::LiveGlobalBlocks(), 98u);
        EXPECT_EQ(platform::GlobalAllocations(), 99u);
        // Distinct blocks with distinct handles.
        std::sort(blocks.begin(), blocks.end());
        EXPECT_EQ(std::adjacent_find(blocks.begin(), blocks.end()), blocks.end());
        for (HGLOBAL h : blocks) EXPECT_EQ(GlobalFree(h), 0);
        EXPECT_EQ(platform::LiveGlobalBlocks(), 0u);
    }
}

TEST(GlobalMemory, FailuresFromSomeAllocationOnAndOddSizes) {
    testsupport::MachineDir dir;
    Session session(dir.rootString());
    platform::FailGlobalAllocation(2, true);
    HGLOBAL first = GlobalAlloc(GHND, 10);
    EXPECT_NE(first, 0);
    EXPECT_EQ(GlobalAlloc(GHND, 10), 0);
    EXPECT_EQ(GlobalAlloc(GHND, 10), 0);
    platform::FailGlobalAllocation(0);
    EXPECT_NE(GlobalAlloc(GHND, 10), 0);
    // A movable block of no bytes exists but cannot be locked; a fixed one is refused.
    HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 0);
    EXPECT_NE(empty, 0);
    EXPECT_EQ(GlobalLock(empty), nullptr);
    EXPECT_EQ(GlobalFree(empty), 0);
    EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 0), 0);
    EXPECT_EQ(GlobalAlloc(GHND, platform::kGlobalMaxBlock + 1), 0);
    EXPECT_EQ(GlobalLock(0x1234), nullptr);
}

}  // namespace
