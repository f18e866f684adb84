// KERNEL's global memory as the stand-in keeps it, and the hooks by which a
// test injects allocation failures and looks at the blocks.
#pragma once

#include <cstddef>

#include "windows.h"

namespace platform {

// Every byte of a block allocated without GMEM_ZEROINIT starts as this value,
// so that a program reading what it never wrote shows it in a test.
constexpr BYTE kGlobalPoisonByte = 0xCC;

// The largest block GlobalAlloc hands out (Windows 3.1 in 386 enhanced mode).
constexpr DWORD kGlobalMaxBlock = 16u * 1024 * 1024;

// Makes the nth GlobalAlloc from now fail (1 = the next one), or, with
// andLater, that one and every one after it; 0 stops injecting.
void FailGlobalAllocation(unsigned nth, bool andLater = false);

// Blocks allocated and not yet freed in this session.
std::size_t LiveGlobalBlocks();
// GlobalAlloc calls in this session, failed ones included.
std::size_t GlobalAllocations();
// Blocks freed in this session that a program had locked and that still held
// bytes it wrote (neither 0 nor the poison or zero fill it was given): what it
// kept there was not cleared first.
std::size_t FreedBlocksNotWiped();
// The lock count of a block (0 for an unknown handle).
unsigned GlobalLockCount(HGLOBAL block);

}  // namespace platform
