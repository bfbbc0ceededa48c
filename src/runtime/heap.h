// The run's heap: every allocation of a run comes from here, and whatever the
// run still holds when it ends is released in one sweep by the destructor.
//
// A run makes hundreds of thousands of small blocks (targets, names, list
// nodes, macro values). Those are carved from large slabs, each slab holding
// blocks of one size class and nothing else, with one free list a class, so
// that taking or giving back one costs a few instructions and the sweep frees
// slabs, not blocks. A small block carries no header: its slab is found by
// aligning its address down, and a set of the slabs' addresses tells a small
// block from a large one. Slabs come zero-filled from the system, so only a
// reused block is cleared; a class that outgrows its first pages has them
// committed a step ahead, as middle-sized blocks do. A run's first few small
// blocks are cut like
// middle-sized ones instead, so that a short run's blocks share pages.
// Middle-sized blocks (the expanded lines and
// macro values, below 32 KiB) are cut with a header from large mappings of
// the run's own, whose pages are committed ahead in steps rather than
// faulted in one by one; a freed one goes on a list by its power of two for
// reuse. Larger blocks come from calloc each, with a header, linked in a
// list for the sweep; one of megabytes gets pages of its own instead, and a
// class that fills its first slab takes the next ones in pairs, both so that
// the system's 2 MiB pages can back them. Under AddressSanitizer the blocks
// come from the same pools, each with a gap after it that the sanitizer is
// told to guard (see heap_poison.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/page_filler.h"

namespace tarvo {

class RunHeap {
public:
    // pooled: small blocks come from slabs; otherwise every block comes from
    // calloc, the way the tests compare the pools with.
    explicit RunHeap(bool pooled = true) : pooled_(pooled) {}
    ~RunHeap();
    RunHeap(const RunHeap&) = delete;
    RunHeap& operator=(const RunHeap&) = delete;

    // A zero-filled block aligned for any type, or nullptr when no memory is
    // left (or a test asked this allocation to fail).
    void* allocate(std::size_t size);
    // The block resized with its contents kept (nullptr block: a new one), or
    // nullptr on failure with the old block untouched. Bytes past the old
    // size are not zero-filled.
    void* reallocate(void* block, std::size_t size);
    // nullptr is accepted and ignored.
    void release(void* block);

    std::size_t live_blocks() const { return live_; }
    // How many allocations were attempted so far, failed ones included.
    std::int64_t allocations() const { return attempts_; }
    // Testing: the allocation with this 0-based number fails; -1 for none.
    void fail_allocation(std::int64_t number) { fail_at_ = number; }
    // Whether a helper thread may commit the pages of a big run's middle-sized
    // blocks ahead of their use (see page_filler.h); the host may want no
    // helper threads.
    void allow_page_filler(bool allowed) { filler_allowed_ = allowed; }

private:
    static constexpr std::size_t GRAIN = 16;
    static constexpr std::size_t SIZE_CLASSES = 16;  // blocks up to 256 bytes
    static constexpr std::size_t SLAB_SIZE = 1024 * 1024;  // and its alignment
    // Slabs are mapped this many at a time, so that a small run that uses a
    // few classes costs one mapping, not one a class.
    static constexpr std::size_t SLABS_A_MAPPING = 16;
    // A class's slabs taken one at a time before they come in pairs. A
    // pair's second slab is committed with its first, so a class with pairs
    // may hold up to a slab of committed pages not used yet; a class that
    // never fills its first slab, as in every short run, gets none.
    static constexpr std::size_t SLABS_BEFORE_PAIRS = 1;

    // Middle-sized blocks: at most this payload, from mappings of this size.
    // A larger block, such as a read buffer, is often touched only in part:
    // committing its pages ahead would cost for nothing.
    static constexpr std::size_t ARENA_MAX_BLOCK = 32 * 1024 - 16;
    static constexpr std::size_t ARENA_CHUNK = 4 * 1024 * 1024;
    // Pages are committed this far ahead of the space handed out, once a
    // chunk has handed out the first POPULATE_AFTER bytes: before that they
    // fault in as they are touched, as a short run's few blocks cost less
    // that way than a call that commits pages it never uses.
    static constexpr std::size_t POPULATE_STEP = 128 * 1024;
    static constexpr std::size_t POPULATE_AFTER = 64 * 1024;
    // From its HELPED_FROM_CHUNK-th chunk on, a run is big: a helper commits
    // this far ahead instead, while the run goes on. A whole chunk: where the
    // system is slow to give pages (a virtual machine whose host took back
    // the free ones), a shorter lead leaves the run waiting for the helper's
    // large page. Its lead holds up to a chunk of pages never used, which a
    // run of a dozen megabytes (5,000 long values, their command lines
    // holding them as pieces) pays in memory and wins nothing for.
    static constexpr std::size_t FILL_AHEAD = 4 * 1024 * 1024;
    static constexpr std::size_t HELPED_FROM_CHUNK = 5;
    // A run's first small blocks, up to this many bytes with their headers,
    // are cut like middle-sized ones, packed together: a short run then
    // touches a page or two for them, where a slab a class touches a page a
    // class.
    static constexpr std::size_t PACKED_SMALL_BYTES = 32 * 1024;
    // A large block of at least this size gets pages of its own, on a
    // boundary of the system's large pages (see take_mapped).
    static constexpr std::size_t MAPPED_FROM = 2 * 1024 * 1024;
    static constexpr std::size_t LARGE_PAGE = 2 * 1024 * 1024;
    // Free lists by the floor of log2 of the capacity.
    static constexpr std::size_t ARENA_CLASSES = 17;

    // Just before every large or middle-sized block.
    struct alignas(16) Header {
        std::size_t size;
        std::size_t capacity;  // middle-sized: the payload's room; large: 0
    };
    // Just before the header of a large block.
    struct alignas(16) LargeLink {
        LargeLink* previous;
        LargeLink* next;
        std::size_t mapped;  // a block of its own pages: their length; else 0
    };
    struct FreeBlock {
        FreeBlock* next;
    };
    // At the start of every slab, before its blocks.
    struct alignas(16) Slab {
        std::size_t size_class;
        Slab* next_mapping;  // in a mapping's first slab: the mapping before it
        Slab* next_spare;    // in a slab skipped for a pair: the spare before it
    };

    bool should_fail();
    void* take(std::size_t size);
    void* take_small(std::size_t size);
    void* take_large(std::size_t size);
    void* take_middle(std::size_t size);
    void* cut_middle(std::size_t capacity);
    bool new_chunk();
    void commit_to(char* end);
    void* resize_middle(Header* header, std::size_t size);
    void release_middle(Header* header);
    void free_middle(Header* header);
    void* resize_large(Header* header, std::size_t size);
    void* take_mapped(std::size_t size);
    void* move_large(LargeLink* old, Header* header, std::size_t size);
    void free_large(LargeLink* l);
    void link(LargeLink* l);
    void unlink(LargeLink* l);
    // The slab that holds block, or nullptr for a large block.
    Slab* slab_of(const void* block) const;
    bool add_slab(Slab* slab);
    bool new_slab_mapping();
    Slab* new_slab();
    Slab* new_slab_pair(std::size_t size_class);
    Slab* next_slab(std::size_t size_class);
    void commit_slab_ahead(std::size_t size_class);

    bool pooled_;
    LargeLink* first_large_ = nullptr;
    // Open addressing, at most half full; 0 marks a free entry.
    std::uintptr_t* slab_set_ = nullptr;
    std::size_t slab_set_mask_ = 0;
    std::size_t slab_count_ = 0;
    Slab* mappings_ = nullptr;  // their first slabs, the latest first
    char* unused_next_ = nullptr;  // the latest mapping's slabs not yet used
    char* unused_end_ = nullptr;
    Slab* spare_slabs_ = nullptr;  // skipped on the way to a pair's boundary
    Slab* held_slab_[SIZE_CLASSES] = {};  // the second of a class's latest pair
    std::size_t slabs_taken_[SIZE_CLASSES] = {};  // one at a time
    char* slab_next_[SIZE_CLASSES] = {};  // each class's space not yet carved
    char* slab_end_[SIZE_CLASSES] = {};
    char* slab_committed_[SIZE_CLASSES] = {};  // how far the pages are committed
    FreeBlock* free_[SIZE_CLASSES] = {};
    // Middle-sized blocks: the latest chunk's space not yet handed out, how
    // far its pages are committed, and from where on it was never used (so
    // is still zero); the chunks, the latest first, each linked from its start.
    char* arena_next_ = nullptr;
    char* arena_end_ = nullptr;
    char* arena_committed_ = nullptr;
    char* arena_clean_ = nullptr;
    void* chunks_ = nullptr;
    std::size_t chunk_count_ = 0;
    bool filler_allowed_ = false;
    PageFiller filler_;  // stopped first when the heap goes
    Header* arena_free_[ARENA_CLASSES] = {};
    std::size_t packed_small_ = 0;  // bytes of small blocks cut so far
    std::size_t live_ = 0;
    std::int64_t attempts_ = 0;
    std::int64_t fail_at_ = -1;
};

}  // namespace tarvo
