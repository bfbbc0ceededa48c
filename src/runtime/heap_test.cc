#include "runtime/heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

using tarvo::RunHeap;

namespace {

bool all_zero(const void* block, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// Both ways of taking blocks keep the same promises: from the pools, and
// from calloc each.
class RunHeapTest : public ::testing::TestWithParam<bool> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(PooledAndNot, RunHeapTest, ::testing::Bool());

// Sizes on both sides of every class edge and of the largest pooled class,
// taken again after release (a reused block is dirty until zeroed).
TEST_P(RunHeapTest, BlocksAreZeroFilledAlignedAndApart) {
    RunHeap heap(GetParam());
    for (int round = 0; round < 2; ++round) {
        std::vector<std::pair<unsigned char*, std::size_t>> blocks;
        for (std::size_t size : {0, 1, 15, 16, 17, 100, 255, 256, 257, 4096, 70000}) {
            SCOPED_TRACE(size);
            auto* block = static_cast<unsigned char*>(heap.allocate(size));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
            EXPECT_TRUE(all_zero(block, size));
            std::memset(block, 0xA5, size);
            blocks.emplace_back(block, size);
        }
        for (auto& [block, size] : blocks)
            for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(block[i], 0xA5);
        EXPECT_EQ(heap.live_blocks(), blocks.size());
        for (auto& [block, size] : blocks) heap.release(block);
        EXPECT_EQ(heap.live_blocks(), 0u);
    }
}

// A short run's first small blocks of every class share a few pages, where a
// slab a class would touch one page a class.
TEST(RunHeapPacking, AShortRunsSmallBlocksShareAFewPages) {
    RunHeap heap(true);
    std::uintptr_t lowest = UINTPTR_MAX, highest = 0;
    for (std::size_t size = 16; size <= 256; size += 16) {
        auto address = reinterpret_cast<std::uintptr_t>(heap.allocate(size));
        ASSERT_NE(address, 0u);
        lowest = std::min(lowest, address);
        highest = std::max(highest, address + size);
    }
    EXPECT_LE(highest - lowest, 3 * 4096u);
}

// A big run's middle-sized blocks, over several chunks, while a helper
// commits their pages ahead: every block still comes zero-filled and keeps
// what is written to it.
TEST(RunHeapFiller, BlocksOverManyChunksWithTheHelperCommittingAhead) {
    RunHeap heap(true);
    heap.allow_page_filler(true);
    std::vector<unsigned char*> blocks;
    constexpr std::size_t SIZE = 3000;
    constexpr std::size_t TOTAL = 20u << 20;  // several chunks
    for (std::size_t i = 0; i < TOTAL / SIZE; ++i) {
        auto* block = static_cast<unsigned char*>(heap.allocate(SIZE));
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(all_zero(block, SIZE)) << i;
        std::memset(block, static_cast<int>(i % 251 + 1), SIZE);
        blocks.push_back(block);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i)
        ASSERT_EQ(blocks[i][SIZE - 1], static_cast<unsigned char>(i % 251 + 1)) << i;
}

// Classes that fill many slabs take them in pairs, with slabs skipped for a
// pair's boundary handed to the classes that take one at a time; over more
// than one mapping, every block stays apart, keeps what is written to it
// and is found in its slab again when it is moved or given back.
TEST(RunHeapSlabs, BigClassesOverManyMappingsKeepEveryBlockApart) {
    RunHeap heap(true);
    struct Block {
        unsigned char* bytes;
        std::size_t size;
    };
    std::vector<Block> blocks;
    constexpr std::size_t BIG = 80, OTHER = 48;
    constexpr std::size_t TOTAL = 40u << 20;  // beyond two mappings of slabs
    for (std::size_t i = 0; i * BIG < TOTAL; ++i) {
        // Now and then a block of another class, and of a class not yet used.
        std::size_t size = i % 997 == 0 ? 16 + 16 * (i / 997 % 15) : i % 5 == 0 ? OTHER : BIG;
        auto* block = static_cast<unsigned char*>(heap.allocate(size));
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(all_zero(block, size)) << i;
        std::memset(block, static_cast<int>(i % 251 + 1), size);
        blocks.push_back({block, size});
    }
    std::vector<Block> sorted = blocks;
    std::sort(sorted.begin(), sorted.end(), [](const Block& a, const Block& b) { return a.bytes < b.bytes; });
    for (std::size_t i = 1; i < sorted.size(); ++i)
        ASSERT_LE(sorted[i - 1].bytes + sorted[i - 1].size, sorted[i].bytes);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        ASSERT_EQ(blocks[i].bytes[0], static_cast<unsigned char>(i % 251 + 1)) << i;
        ASSERT_EQ(blocks[i].bytes[blocks[i].size - 1], static_cast<unsigned char>(i % 251 + 1)) << i;
    }
    // Moved to another class, a block keeps its bytes and its old place is
    // taken again by the next block of its class.
    std::size_t count = blocks.size();
    for (std::size_t i = count - 1000; i < count; ++i) {
        unsigned char* old = blocks[i].bytes;
        auto* moved = static_cast<unsigned char*>(heap.reallocate(old, 200));
        ASSERT_NE(moved, nullptr);
        ASSERT_EQ(moved[0], static_cast<unsigned char>(i % 251 + 1)) << i;
        ASSERT_EQ(heap.allocate(blocks[i].size), old) << i;
        blocks.push_back({moved, 200});
    }
    EXPECT_EQ(heap.live_blocks(), blocks.size());
    for (const Block& b : blocks) heap.release(b.bytes);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

// Blocks of megabytes, taken whole or grown into from a smaller one, moved
// when they outgrow their room and shrunk again, keep what is written to
// them; the sweep takes one still held.
TEST(RunHeapLarge, BlocksOfMegabytesKeepTheirContentsThroughEveryResize) {
    RunHeap heap(true);
    constexpr std::size_t MB = 1u << 20;
    auto fill = [](unsigned char* block, std::size_t size, int seed) {
        for (std::size_t i = 0; i < size; i += 4093) block[i] = static_cast<unsigned char>(seed + i / 4093);
        block[size - 1] = static_cast<unsigned char>(seed);
    };
    // Whether the first kept bytes of a block filled over filled bytes hold
    // what fill wrote there.
    auto holds = [](const unsigned char* block, std::size_t kept, std::size_t filled, int seed) {
        for (std::size_t i = 0; i < kept && i < filled - 1; i += 4093)
            if (block[i] != static_cast<unsigned char>(seed + i / 4093)) return false;
        return kept < filled || block[filled - 1] == static_cast<unsigned char>(seed);
    };
    auto* whole = static_cast<unsigned char*>(heap.allocate(3 * MB));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(whole) % alignof(std::max_align_t), 0u);
    EXPECT_TRUE(all_zero(whole, 3 * MB));
    fill(whole, 3 * MB, 1);
    auto* grown = static_cast<unsigned char*>(heap.allocate(MB));
    ASSERT_NE(grown, nullptr);
    fill(grown, MB, 2);
    std::size_t size = MB;
    for (std::size_t next : {3 * MB, 5 * MB, 40 * MB, std::size_t{100}}) {
        SCOPED_TRACE(next);
        auto* resized = static_cast<unsigned char*>(heap.reallocate(grown, next));
        ASSERT_NE(resized, nullptr);
        ASSERT_TRUE(holds(resized, std::min(size, next), size, 2));
        grown = resized;
        size = next;
        fill(grown, size, 2);
        ASSERT_TRUE(holds(whole, 3 * MB, 3 * MB, 1));
    }
    EXPECT_EQ(heap.live_blocks(), 2u);
    heap.release(grown);
    EXPECT_EQ(heap.live_blocks(), 1u);
}

// Growing through the classes into a block of its own and shrinking back.
TEST_P(RunHeapTest, ReallocationKeepsTheContents) {
    RunHeap heap(GetParam());
    auto* text = static_cast<char*>(heap.allocate(1));
    std::size_t size = 1;
    for (std::size_t grown : {8, 16, 40, 256, 300, 100000, 200, 10, 5000, 0, 3}) {
        SCOPED_TRACE(grown);
        text = static_cast<char*>(heap.reallocate(text, grown));
        ASSERT_NE(text, nullptr);
        std::size_t kept = size < grown ? size : grown;
        for (std::size_t i = 1; i < kept; ++i) ASSERT_EQ(text[i], static_cast<char>('a' + i % 26));
        for (std::size_t i = 1; i < grown; ++i) text[i] = static_cast<char>('a' + i % 26);
        size = grown;
    }
    EXPECT_EQ(heap.live_blocks(), 1u);
    heap.release(text);
    heap.release(nullptr);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST_P(RunHeapTest, AFailedAllocationLeavesEveryBlockAsItWas) {
    RunHeap heap(GetParam());
    auto* small = static_cast<char*>(heap.allocate(20));
    auto* large = static_cast<char*>(heap.allocate(5000));
    std::strcpy(small, "small");
    std::strcpy(large, "large");
    heap.fail_allocation(2);
    EXPECT_EQ(heap.reallocate(small, 200), nullptr);
    small = static_cast<char*>(heap.reallocate(small, 30));  // one failure only
    ASSERT_NE(small, nullptr);
    heap.fail_allocation(4);
    EXPECT_EQ(heap.reallocate(large, 9000), nullptr);
    heap.fail_allocation(5);
    EXPECT_EQ(heap.allocate(8), nullptr);
    EXPECT_EQ(heap.allocations(), 6);
    EXPECT_STREQ(small, "small");
    EXPECT_STREQ(large, "large");
    EXPECT_EQ(heap.live_blocks(), 2u);
    EXPECT_EQ(heap.allocate(SIZE_MAX), nullptr);
    EXPECT_EQ(heap.reallocate(large, SIZE_MAX), nullptr);
    EXPECT_STREQ(large, "large");
}

// Many more blocks than one slab holds, held until the heap goes: the sweep
// gives all of them back (the sanitizer build reports any leak).
TEST_P(RunHeapTest, TheSweepTakesWhatTheRunStillHolds) {
    RunHeap heap(GetParam());
    for (int i = 0; i < 20000; ++i) ASSERT_NE(heap.allocate(static_cast<std::size_t>(i % 300)), nullptr);
    EXPECT_EQ(heap.live_blocks(), 20000u);
    // Several slabs of every class, more than one mapping of them holds;
    // the last block of each is written to its end.
    for (std::size_t size = 16; size <= 256; size += 16) {
        unsigned char* last = nullptr;
        for (std::size_t taken = 0; taken < 3 * 1024 * 1024; taken += size) {
            last = static_cast<unsigned char*>(heap.allocate(size));
            ASSERT_NE(last, nullptr);
        }
        std::memset(last, 0x5A, size);
        heap.release(last);
        auto* again = static_cast<unsigned char*>(heap.allocate(size));
        // A slab gives the freed block back first.
        if (GetParam()) {
            EXPECT_EQ(again, last);
        }
        EXPECT_TRUE(all_zero(again, size));
    }
}

// Middle-sized blocks are cut from shared chunks, grown and shrunk in place
// where they can be and reused after release: a random mix of all three,
// over several chunks, must keep every block's bytes its own and hand out
// every new block zero-filled.
TEST_P(RunHeapTest, MiddleSizedBlocksNeverOverlap) {
    RunHeap heap(GetParam());
    struct Held {
        unsigned char* block;
        std::size_t size;
        unsigned char mark;
    };
    std::vector<Held> held;
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    auto random_size = [&] { return next(4) == 0 ? 1 + next(300) : 257 + next(70000); };
    auto intact = [](const Held& h) {
        for (std::size_t i = 0; i < h.size; ++i)
            if (h.block[i] != h.mark) return false;
        return true;
    };
    for (int step = 0; step < 3000; ++step) {
        unsigned mark = 1 + step % 250;
        std::uint32_t what = held.empty() ? 0 : next(3);
        if (what == 0) {
            std::size_t size = random_size();
            auto* block = static_cast<unsigned char*>(heap.allocate(size));
            ASSERT_NE(block, nullptr);
            ASSERT_TRUE(all_zero(block, size)) << step;
            std::memset(block, static_cast<int>(mark), size);
            held.push_back({block, size, static_cast<unsigned char>(mark)});
        } else {
            std::size_t i = next(static_cast<std::uint32_t>(held.size()));
            ASSERT_TRUE(intact(held[i])) << step;
            if (what == 1) {
                heap.release(held[i].block);
                held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                std::size_t size = random_size();
                auto* block = static_cast<unsigned char*>(heap.reallocate(held[i].block, size));
                ASSERT_NE(block, nullptr);
                std::size_t kept = held[i].size < size ? held[i].size : size;
                for (std::size_t j = 0; j < kept; ++j) ASSERT_EQ(block[j], held[i].mark) << step;
                std::memset(block, static_cast<int>(mark), size);
                held[i] = {block, size, static_cast<unsigned char>(mark)};
            }
        }
    }
    for (auto& h : held) EXPECT_TRUE(intact(h));
    EXPECT_EQ(heap.live_blocks(), held.size());
}
