// In the sanitizer build the pooled blocks are guarded as the sanitizer's
// own are: a byte past a block, a freed block and the heap's space not yet
// handed out are each reported when read. Other builds have nothing to see.
#include "runtime/heap.h"
#include "runtime/heap_poison.h"

#include <gtest/gtest.h>

#include <cstddef>

#if defined(TARVO_HEAP_POISONING)

using tarvo::RunHeap;

namespace {

// A read the compiler keeps.
void read_byte(const unsigned char* byte) { (void)*static_cast<const volatile unsigned char*>(byte); }

// The pools a block can come from. Sizes that fill their block to its end
// put the byte past it in the gap, not in the block's own rounding.
struct Pool {
    const char* name;
    std::size_t size;
    // A run's first small blocks are packed apart from the slabs.
    bool after_the_first_small_blocks;
    // A block of its own pages goes back to the system when freed.
    bool kept_when_freed;
};

constexpr std::size_t MB = 1024 * 1024;
constexpr Pool POOLS[] = {
    {"one of a run's first small blocks", 16, false, true},
    {"a small block from a slab", 16, true, true},
    {"a small block of an odd size from a slab", 13, true, true},
    {"a middle-sized block", 1008, false, true},
    {"a block of its own pages", 3 * MB, false, false},
};

// A heap past its packed small blocks when the pool asks for it: small
// blocks of another class than the tested ones, beyond what is packed.
void prepare(RunHeap& heap, const Pool& pool) {
    if (!pool.after_the_first_small_blocks) return;
    for (int i = 0; i < 256; ++i) ASSERT_NE(heap.allocate(256), nullptr);
}

constexpr const char* REPORT = "AddressSanitizer: use-after-poison";

}  // namespace

TEST(RunHeapPoisonDeathTest, AOneByteOverflowIsReported) {
    for (const Pool& pool : POOLS) {
        SCOPED_TRACE(pool.name);
        RunHeap heap;
        prepare(heap, pool);
        auto* block = static_cast<unsigned char*>(heap.allocate(pool.size));
        ASSERT_NE(block, nullptr);
        // A neighbour of the same size, which without the gap would start
        // right where the block ends.
        ASSERT_NE(heap.allocate(pool.size), nullptr);
        read_byte(block + pool.size - 1);
        EXPECT_DEATH(read_byte(block + pool.size), REPORT);
    }
}

TEST(RunHeapPoisonDeathTest, AUseAfterFreeIsReported) {
    for (const Pool& pool : POOLS) {
        if (!pool.kept_when_freed) continue;
        SCOPED_TRACE(pool.name);
        RunHeap heap;
        prepare(heap, pool);
        auto* block = static_cast<unsigned char*>(heap.allocate(pool.size));
        ASSERT_NE(block, nullptr);
        // The freed block is not the latest, so it goes on a free list.
        ASSERT_NE(heap.allocate(pool.size), nullptr);
        heap.release(block);
        EXPECT_DEATH(read_byte(block + pool.size / 2), REPORT);
    }
}

TEST(RunHeapPoisonDeathTest, AReadOfSpaceNotYetHandedOutIsReported) {
    for (const Pool& pool : POOLS) {
        SCOPED_TRACE(pool.name);
        RunHeap heap;
        prepare(heap, pool);
        // The latest block of its slab or chunk, or of its own pages: what
        // lies a page past its end is the heap's and given to no one.
        auto* block = static_cast<unsigned char*>(heap.allocate(pool.size));
        ASSERT_NE(block, nullptr);
        EXPECT_DEATH(read_byte(block + pool.size + 4096), REPORT);
    }
}

#else

TEST(RunHeapPoisonDeathTest, OnlyTheSanitizerBuildPoisons) { GTEST_SKIP() << "no AddressSanitizer in this build"; }

#endif
