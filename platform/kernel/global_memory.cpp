// Global memory: GlobalAlloc, GlobalLock, GlobalUnlock, GlobalFree, and the
// way back from a far pointer to its block (SelectorOf, GlobalHandle).
//
// Blocks never move on the host, so a pointer stays valid while the block
// lives; each block has a 16-bit handle and a selector (handle | 1), as a
// movable block of Windows 3.1 has.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "platform/core/session.h"
#include "platform/kernel/memory.h"

namespace platform {

namespace {

struct Block {
    std::unique_ptr<BYTE[]> data;  // null for a zero-length (discarded) block
    DWORD size = 0;
    UINT flags = 0;
    unsigned lockCount = 0;
    bool everLocked = false;  // a program had its address, so it may have written there
};

struct MemoryState {
    std::map<HGLOBAL, Block> blocks;
    std::map<const BYTE*, HGLOBAL> byAddress;
    HGLOBAL nextHandle = 0x0106;
    std::size_t allocations = 0;
    std::size_t freedNotWiped = 0;
    unsigned failAt = 0;  // allocation number (from failBase) that fails
    bool failLater = false;
    std::size_t failBase = 0;
};

MemoryState& State() { return Session::current().state<MemoryState>(); }

constexpr HGLOBAL kFirstHandle = 0x0106;
constexpr HGLOBAL kLastHandle = 0xFFF6;
constexpr UINT kHandleStep = 8;

HGLOBAL NewHandle(MemoryState& state) {
    for (unsigned tries = 0; tries < (kLastHandle - kFirstHandle) / kHandleStep + 1; ++tries) {
        HGLOBAL candidate = state.nextHandle;
        state.nextHandle = static_cast<HGLOBAL>(candidate + kHandleStep);
        if (state.nextHandle > kLastHandle || state.nextHandle < kFirstHandle) {
            state.nextHandle = kFirstHandle;
        }
        if (state.blocks.count(candidate) == 0) return candidate;
    }
    return 0;  // every handle is taken
}

Block* Find(HGLOBAL handle) {
    auto& blocks = State().blocks;
    auto it = blocks.find(static_cast<HGLOBAL>(handle & ~1u));
    return it == blocks.end() ? nullptr : &it->second;
}

}  // namespace

void FailGlobalAllocation(unsigned nth, bool andLater) {
    MemoryState& state = State();
    state.failAt = nth;
    state.failLater = andLater;
    state.failBase = state.allocations;
}

std::size_t LiveGlobalBlocks() { return State().blocks.size(); }
std::size_t GlobalAllocations() { return State().allocations; }
std::size_t FreedBlocksNotWiped() { return State().freedNotWiped; }

unsigned GlobalLockCount(HGLOBAL block) {
    Block* b = Find(block);
    return b == nullptr ? 0 : b->lockCount;
}

}  // namespace platform

using platform::kGlobalPoisonByte;

HGLOBAL WINAPI GlobalAlloc(UINT flags, DWORD bytes) {
    auto& state = platform::State();
    std::size_t number = ++state.allocations - state.failBase;
    if (state.failAt != 0 &&
        (number == state.failAt || (state.failLater && number > state.failAt))) {
        return 0;
    }
    if (bytes > platform::kGlobalMaxBlock) return 0;
    if (bytes == 0 && (flags & GMEM_MOVEABLE) == 0) return 0;
    HGLOBAL handle = platform::NewHandle(state);
    if (handle == 0) return 0;
    platform::Block block;
    block.size = bytes;
    block.flags = flags;
    if (bytes > 0) {
        block.data = std::make_unique<BYTE[]>(bytes);
        std::memset(block.data.get(), (flags & GMEM_ZEROINIT) ? 0 : kGlobalPoisonByte, bytes);
        state.byAddress[block.data.get()] = handle;
    }
    state.blocks[handle] = std::move(block);
    return handle;
}

void FAR* WINAPI GlobalLock(HGLOBAL hMem) {
    platform::Block* block = platform::Find(hMem);
    if (block == nullptr || block->data == nullptr) return nullptr;  // unknown or discarded
    if (block->flags & GMEM_MOVEABLE) ++block->lockCount;
    block->everLocked = true;
    return block->data.get();
}

BOOL WINAPI GlobalUnlock(HGLOBAL hMem) {
    platform::Block* block = platform::Find(hMem);
    if (block == nullptr || (block->flags & GMEM_MOVEABLE) == 0) return FALSE;
    if (block->lockCount > 0) --block->lockCount;
    return block->lockCount != 0 ? TRUE : FALSE;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) {
    auto& state = platform::State();
    auto it = state.blocks.find(static_cast<HGLOBAL>(hMem & ~1u));
    if (hMem == 0 || it == state.blocks.end()) return hMem;
    const platform::Block& block = it->second;
    // What a program kept in a block stays in memory that another program may
    // be given next, unless it was cleared before the block was freed.  A
    // byte the program wrote is one that is neither 0 nor what the block held
    // when it was given out.
    const BYTE given = (block.flags & GMEM_ZEROINIT) ? 0 : kGlobalPoisonByte;
    if (block.everLocked && block.data &&
        std::any_of(block.data.get(), block.data.get() + block.size,
                    [given](BYTE b) { return b != 0 && b != given; })) {
        ++state.freedNotWiped;
    }
    if (it->second.data) state.byAddress.erase(it->second.data.get());
    state.blocks.erase(it);
    return 0;
}

UINT WINAPI SelectorOf(LPCVOID pointer) {
    if (pointer == nullptr || !platform::Session::active()) return 0;
    auto& state = platform::State();
    const BYTE* p = static_cast<const BYTE*>(pointer);
    auto it = state.byAddress.upper_bound(p);
    if (it == state.byAddress.begin()) return 0;
    --it;
    const platform::Block& block = state.blocks.at(it->second);
    if (p >= it->first + block.size) return 0;
    return static_cast<UINT>(it->second | 1u);
}

DWORD WINAPI GlobalHandle(UINT selector) {
    if (selector == 0) return 0;
    HGLOBAL handle = static_cast<HGLOBAL>(selector & ~1u);
    if (platform::Find(handle) == nullptr) return 0;
    return static_cast<DWORD>(MAKELONG(handle, handle | 1u));
}
