#include "runtime/heap.h"

#include <cstdlib>
#include <cstring>

#include "platform/pages.h"
#include "runtime/heap_poison.h"

namespace tarvo {

namespace {

// The size class of a block of that size; SIZE_CLASSES and above are large.
std::size_t class_of(std::size_t size, std::size_t grain) { return size == 0 ? 0 : (size - 1) / grain; }

constexpr std::size_t FIRST_SLAB_SET = 16;

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) & ~(to - 1); }
std::size_t floor_log2(std::size_t n) { return 63 - __builtin_clzll(n); }
std::size_t ceil_log2(std::size_t n) { return n <= 1 ? 0 : 64 - __builtin_clzll(n - 1); }
constexpr std::size_t PAGE = 4096;

}  // namespace

RunHeap::~RunHeap() {
    // The helper must be done with the pages before they go back.
    filler_.stop();
    while (first_large_) {
        LargeLink* l = first_large_;
        first_large_ = l->next;
        free_large(l);
    }
    while (mappings_) {
        Slab* first = mappings_;
        mappings_ = first->next_mapping;
        // Pages mapped there next, by anyone, must not start closed.
        unpoison_bytes(first, SLABS_A_MAPPING * SLAB_SIZE);
        unmap_pages(first, SLABS_A_MAPPING * SLAB_SIZE);
    }
    std::free(slab_set_);
    while (chunks_) {
        void* chunk = chunks_;
        chunks_ = *static_cast<void**>(chunk);
        unpoison_bytes(chunk, ARENA_CHUNK);
        unmap_pages(chunk, ARENA_CHUNK);
    }
}

bool RunHeap::should_fail() { return attempts_++ == fail_at_; }

void RunHeap::link(LargeLink* l) {
    l->previous = nullptr;
    l->next = first_large_;
    if (first_large_) first_large_->previous = l;
    first_large_ = l;
}

void RunHeap::unlink(LargeLink* l) {
    if (l->previous) l->previous->next = l->next;
    else first_large_ = l->next;
    if (l->next) l->next->previous = l->previous;
}

RunHeap::Slab* RunHeap::slab_of(const void* block) const {
    if (!slab_set_) return nullptr;
    std::uintptr_t base = reinterpret_cast<std::uintptr_t>(block) & ~(SLAB_SIZE - 1);
    // A slab's range belongs to it alone, so a large block is never inside one.
    for (std::size_t i = (base / SLAB_SIZE) & slab_set_mask_;; i = (i + 1) & slab_set_mask_) {
        if (slab_set_[i] == base) return reinterpret_cast<Slab*>(base);
        if (slab_set_[i] == 0) return nullptr;
    }
}

// False, with nothing changed, when the set cannot grow.
bool RunHeap::add_slab(Slab* slab) {
    if (2 * (slab_count_ + 1) > slab_set_mask_ + 1) {
        std::size_t capacity = slab_set_ ? 2 * (slab_set_mask_ + 1) : FIRST_SLAB_SET;
        auto* grown = static_cast<std::uintptr_t*>(std::calloc(capacity, sizeof(std::uintptr_t)));
        if (!grown) return false;
        for (std::size_t i = 0; slab_set_ && i <= slab_set_mask_; ++i) {
            if (!slab_set_[i]) continue;
            std::size_t j = (slab_set_[i] / SLAB_SIZE) & (capacity - 1);
            while (grown[j]) j = (j + 1) & (capacity - 1);
            grown[j] = slab_set_[i];
        }
        std::free(slab_set_);
        slab_set_ = grown;
        slab_set_mask_ = capacity - 1;
    }
    auto base = reinterpret_cast<std::uintptr_t>(slab);
    std::size_t i = (base / SLAB_SIZE) & slab_set_mask_;
    while (slab_set_[i]) i = (i + 1) & slab_set_mask_;
    slab_set_[i] = base;
    ++slab_count_;
    return true;
}

// False, with nothing changed, when the system gives no mapping. Called
// only when the latest mapping's slabs are all used.
bool RunHeap::new_slab_mapping() {
    auto* first = static_cast<Slab*>(map_aligned_pages(SLABS_A_MAPPING * SLAB_SIZE));
    if (!first) return false;
    // Only the slabs' headers are open: they are the heap's, and written
    // before a slab is taken.
    for (std::size_t i = 0; i < SLABS_A_MAPPING; ++i) {
        auto* slab = reinterpret_cast<char*>(first) + i * SLAB_SIZE;
        poison_bytes(slab + sizeof(Slab), SLAB_SIZE - sizeof(Slab));
    }
    first->next_mapping = mappings_;
    mappings_ = first;
    unused_next_ = reinterpret_cast<char*>(first);
    unused_end_ = unused_next_ + SLABS_A_MAPPING * SLAB_SIZE;
    return true;
}

RunHeap::Slab* RunHeap::new_slab() {
    Slab* slab = spare_slabs_;
    if (!slab) {
        if (unused_next_ == unused_end_ && !new_slab_mapping()) return nullptr;
        slab = reinterpret_cast<Slab*>(unused_next_);
    }
    if (!add_slab(slab)) return nullptr;
    if (slab == spare_slabs_) spare_slabs_ = slab->next_spare;
    else unused_next_ += SLAB_SIZE;
    return slab;
}

// Two slabs side by side on a boundary of their double size, so that one of
// the system's 2 MiB pages can back both: the first is the class's, the
// second is held for it. A slab skipped to reach the boundary is kept for
// the next class that takes one slab.
RunHeap::Slab* RunHeap::new_slab_pair(std::size_t size_class) {
    constexpr std::size_t PAIR = 2 * SLAB_SIZE;
    // A mapping is aligned to its size, a whole number of pairs: past one
    // skipped slab the rest of it is pairs.
    if (reinterpret_cast<std::uintptr_t>(unused_next_) % PAIR != 0) {
        auto* skipped = reinterpret_cast<Slab*>(unused_next_);
        skipped->next_spare = spare_slabs_;
        spare_slabs_ = skipped;
        unused_next_ += SLAB_SIZE;
    }
    if (unused_next_ == unused_end_ && !new_slab_mapping()) return nullptr;
    auto* first = reinterpret_cast<Slab*>(unused_next_);
    if (!add_slab(first)) return nullptr;
    unused_next_ += PAIR;
    advise_large_pages(first, PAIR);
    held_slab_[size_class] = reinterpret_cast<Slab*>(reinterpret_cast<char*>(first) + SLAB_SIZE);
    return first;
}

// A class that has filled its first slabs is a big build's targets or list
// nodes, as like as not: its slabs come two at a time from then on, each
// pair backed by one page of the system's where it can be, faulted, counted
// and given back once rather than 512 times. A short run's classes never
// get that far, so its pages stay few.
RunHeap::Slab* RunHeap::next_slab(std::size_t size_class) {
    if (Slab* held = held_slab_[size_class]) {
        if (!add_slab(held)) return nullptr;
        held_slab_[size_class] = nullptr;
        return held;
    }
    if (slabs_taken_[size_class] < SLABS_BEFORE_PAIRS) {
        Slab* slab = new_slab();
        if (slab) ++slabs_taken_[size_class];
        return slab;
    }
    return new_slab_pair(size_class);
}

void* RunHeap::take_small(std::size_t size) {
    if (packed_small_ < PACKED_SMALL_BYTES) {
        // An empty block gets room, so that it is apart from the next one.
        std::size_t room = size ? size : 1;
        packed_small_ += sizeof(Header) + round_up(room, GRAIN);
        return take_middle(room);
    }
    std::size_t size_class = class_of(size, GRAIN);
    std::size_t payload = (size_class + 1) * GRAIN;
    std::size_t stride = payload + HEAP_GAP;
    if (FreeBlock* reused = free_[size_class]) {
        unpoison_bytes(reused, payload);
        free_[size_class] = reused->next;
        std::memset(reused, 0, payload);
        open_block(reused, size, stride);
        return reused;
    }
    if (static_cast<std::size_t>(slab_end_[size_class] - slab_next_[size_class]) < stride) {
        Slab* slab = next_slab(size_class);
        if (!slab) return nullptr;
        slab->size_class = size_class;
        // A class's first POPULATE_AFTER bytes fault in as they are touched.
        bool first = !slab_end_[size_class];
        slab_next_[size_class] = reinterpret_cast<char*>(slab + 1);
        slab_end_[size_class] = reinterpret_cast<char*>(slab) + SLAB_SIZE;
        slab_committed_[size_class] = reinterpret_cast<char*>(slab) + (first ? POPULATE_AFTER : 0);
    }
    void* block = slab_next_[size_class];
    slab_next_[size_class] += stride;
    if (slab_next_[size_class] > slab_committed_[size_class]) commit_slab_ahead(size_class);
    unpoison_bytes(block, size);  // the space not yet carved is closed
    return block;
}

// A class that outgrows its first pages commits the rest of each slab a
// step at a time: one call for the step costs less than a fault a page.
void RunHeap::commit_slab_ahead(std::size_t size_class) {
    char* from = slab_committed_[size_class];
    char* end = slab_end_[size_class];
    char* to = static_cast<std::size_t>(end - from) > POPULATE_STEP ? from + POPULATE_STEP : end;
    populate_pages(from, static_cast<std::size_t>(to - from));
    slab_committed_[size_class] = to;
}

void* RunHeap::take_large(std::size_t size) {
    if (size > SIZE_MAX - sizeof(LargeLink) - sizeof(Header)) return nullptr;
    if (pooled_ && size >= MAPPED_FROM) return take_mapped(size);
    auto* l = static_cast<LargeLink*>(std::calloc(1, sizeof(LargeLink) + sizeof(Header) + size));
    if (!l) return nullptr;
    link(l);
    auto* h = reinterpret_cast<Header*>(l + 1);
    h->size = size;
    return h + 1;
}

// A block read and written all over, such as a big table's slots: its
// pages are asked to be the system's large ones, each faulted, counted and
// given back once rather than 512 times, and a lookup in them misses the
// address cache far less often. It starts on a large page's boundary after a
// page for its header, with room to double where it is; pages not touched
// cost nothing.
void* RunHeap::take_mapped(std::size_t size) {
    if (size > (SIZE_MAX - PAGE) / 2 - LARGE_PAGE) return nullptr;
    std::size_t room = 2 * round_up(size, LARGE_PAGE);
    auto* base = static_cast<char*>(map_pages_with_lead(PAGE, room, LARGE_PAGE));
    if (!base) return nullptr;
    char* payload = base + PAGE;
    advise_large_pages(payload, room);
    auto* h = reinterpret_cast<Header*>(payload) - 1;
    auto* l = reinterpret_cast<LargeLink*>(h) - 1;
    l->mapped = PAGE + room;
    link(l);
    h->size = size;
    h->capacity = 0;
    poison_bytes(payload + size, room - size);
    return payload;
}

void RunHeap::free_large(LargeLink* l) {
    if (!l->mapped) return std::free(l);
    char* payload = reinterpret_cast<char*>(l + 1) + sizeof(Header);
    unpoison_bytes(payload, l->mapped - PAGE);
    unmap_pages(payload - PAGE, l->mapped);
}

// Into a block of its own pages, the contents kept and the old block freed.
void* RunHeap::move_large(LargeLink* old, Header* header, std::size_t size) {
    void* moved = take_mapped(size);
    if (!moved) return nullptr;
    std::memcpy(moved, header + 1, header->size < size ? header->size : size);
    unlink(old);
    free_large(old);
    return moved;
}

// Pages are committed a step at a time, never past the chunk.
void RunHeap::commit_to(char* end) {
    if (end <= arena_committed_) return;
    if (end - static_cast<char*>(chunks_) < static_cast<std::ptrdiff_t>(POPULATE_AFTER)) {
        // What the system commits must start on a page.
        arena_committed_ = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(end) & ~(PAGE - 1));
        return;
    }
    bool helped = filler_allowed_ && chunk_count_ >= HELPED_FROM_CHUNK;
    std::size_t ahead = helped ? FILL_AHEAD : POPULATE_STEP;
    char* target = arena_end_;
    if (static_cast<std::size_t>(arena_end_ - end) > ahead) {
        auto page_end = reinterpret_cast<std::uintptr_t>(end + ahead) & ~(PAGE - 1);
        target = reinterpret_cast<char*>(page_end);
    }
    auto size = static_cast<std::size_t>(target - arena_committed_);
    if (!helped || !filler_.fill(arena_committed_, size)) populate_pages(arena_committed_, size);
    arena_committed_ = target;
}

bool RunHeap::new_chunk() {
    // Blocks here carry headers, so the first chunk needs no alignment and
    // costs one mapping call. A run past it holds megabytes of long texts
    // (values, expanded command lines): its later chunks are aligned for the
    // system's pages of 2 MiB, each faulted, counted and given back once
    // rather than 512 times.
    bool large_run = chunks_ != nullptr;
    void* chunk = large_run ? map_aligned_pages(ARENA_CHUNK) : map_pages(ARENA_CHUNK);
    if (!chunk) return false;
    if (large_run) advise_large_pages(chunk, ARENA_CHUNK);
    *static_cast<void**>(chunk) = chunks_;
    chunks_ = chunk;
    ++chunk_count_;
    // The tail of the chunk before is given up: it was at most one block.
    arena_next_ = static_cast<char*>(chunk) + sizeof(Header);
    arena_end_ = static_cast<char*>(chunk) + ARENA_CHUNK;
    arena_committed_ = static_cast<char*>(chunk);
    arena_clean_ = arena_next_;
    poison_bytes(arena_next_, ARENA_CHUNK - sizeof(Header));
    return true;
}

// A block of that capacity from the chunk's unused space, zero-filled.
void* RunHeap::cut_middle(std::size_t capacity) {
    std::size_t room = sizeof(Header) + capacity + HEAP_GAP;
    if (static_cast<std::size_t>(arena_end_ - arena_next_) < room && !new_chunk()) return nullptr;
    char* start = arena_next_;
    arena_next_ += room;
    commit_to(arena_next_);
    // Closed again past the block's size once its size is set.
    unpoison_bytes(start, room);
    // Space given back by the latest block may hold old bytes.
    if (start < arena_clean_) {
        std::size_t dirty = static_cast<std::size_t>((arena_clean_ < arena_next_ ? arena_clean_ : arena_next_) - start);
        std::memset(start, 0, dirty);
    }
    if (arena_clean_ < arena_next_) arena_clean_ = arena_next_;
    auto* h = reinterpret_cast<Header*>(start);
    h->capacity = capacity;
    return h;
}

void* RunHeap::take_middle(std::size_t size) {
    std::size_t capacity = round_up(size, GRAIN);
    Header* h = nullptr;
    // Every block on the list of the next power of two up is large enough.
    std::size_t list = ceil_log2(capacity);
    if (list < ARENA_CLASSES && arena_free_[list]) {
        h = arena_free_[list];
        unpoison_bytes(h + 1, h->capacity);
        arena_free_[list] = *reinterpret_cast<Header**>(h + 1);
        std::memset(h + 1, 0, size);
    } else {
        h = static_cast<Header*>(cut_middle(capacity));
        if (!h) return take_large(size);
    }
    h->size = size;
    open_block(h + 1, size, h->capacity + HEAP_GAP);
    return h + 1;
}

void* RunHeap::take(std::size_t size) {
    void* block = !pooled_ ? take_large(size)
                  : class_of(size, GRAIN) < SIZE_CLASSES ? take_small(size)
                  : size <= ARENA_MAX_BLOCK ? take_middle(size)
                                            : take_large(size);
    if (block) ++live_;
    return block;
}

void* RunHeap::allocate(std::size_t size) {
    if (should_fail()) return nullptr;
    return take(size);
}

void* RunHeap::resize_large(Header* header, std::size_t size) {
    if (size > SIZE_MAX - sizeof(LargeLink) - sizeof(Header)) return nullptr;
    LargeLink* old = reinterpret_cast<LargeLink*>(header) - 1;
    if (old->mapped) {
        if (size > old->mapped - PAGE) return move_large(old, header, size);
        reopen_block(header + 1, header->size, size);
        header->size = size;
        return header + 1;
    }
    if (pooled_ && size >= MAPPED_FROM) return move_large(old, header, size);
    LargeLink* previous = old->previous;
    LargeLink* next = old->next;
    auto* l = static_cast<LargeLink*>(std::realloc(old, sizeof(LargeLink) + sizeof(Header) + size));
    if (!l) return nullptr;
    // realloc may have moved the block: repair the neighbours' links.
    if (previous) previous->next = l;
    else first_large_ = l;
    if (next) next->previous = l;
    auto* h = reinterpret_cast<Header*>(l + 1);
    h->size = size;
    return h + 1;
}

// On its list, by the largest power of two it holds.
void RunHeap::free_middle(Header* h) {
    std::size_t list = floor_log2(h->capacity);
    unpoison_bytes(h + 1, sizeof(Header*));
    *reinterpret_cast<Header**>(h + 1) = arena_free_[list];
    arena_free_[list] = h;
    poison_bytes(h + 1, h->capacity + HEAP_GAP);
}

void RunHeap::release_middle(Header* h) {
    char* end = reinterpret_cast<char*>(h + 1) + h->capacity + HEAP_GAP;
    // The latest block's space is simply handed out again.
    if (end == arena_next_) {
        arena_next_ = reinterpret_cast<char*>(h);
        poison_bytes(h, static_cast<std::size_t>(end - arena_next_));
    } else {
        free_middle(h);
    }
}

void* RunHeap::resize_middle(Header* h, std::size_t size) {
    char* payload = reinterpret_cast<char*>(h + 1);
    // Never 0: a capacity of 0 marks a large block.
    std::size_t capacity = round_up(size ? size : 1, GRAIN);
    if (size <= ARENA_MAX_BLOCK) {
        // The latest block grows or shrinks where it is.
        if (payload + h->capacity + HEAP_GAP == arena_next_ &&
            capacity + HEAP_GAP <= static_cast<std::size_t>(arena_end_ - payload)) {
            arena_next_ = payload + capacity + HEAP_GAP;
            commit_to(arena_next_);
            if (arena_clean_ < arena_next_) arena_clean_ = arena_next_;
            h->capacity = capacity;
            reopen_block(payload, h->size, size);
            h->size = size;
            return payload;
        }
        if (capacity <= h->capacity) {
            reopen_block(payload, h->size, size);
            // A shrink gives a large enough remainder back as a block of its own.
            std::size_t rest = h->capacity - capacity;
            if (rest >= sizeof(Header) + HEAP_GAP + (SIZE_CLASSES + 1) * GRAIN) {
                auto* tail = reinterpret_cast<Header*>(payload + capacity + HEAP_GAP);
                unpoison_bytes(tail, sizeof(Header));
                tail->capacity = rest - sizeof(Header) - HEAP_GAP;
                free_middle(tail);
                h->capacity = capacity;
            }
            h->size = size;
            return payload;
        }
    }
    void* moved = take(size);
    if (!moved) return nullptr;
    std::memcpy(moved, payload, h->size < size ? h->size : size);
    --live_;
    release_middle(h);
    return moved;
}

void* RunHeap::reallocate(void* block, std::size_t size) {
    if (!block) return allocate(size);
    if (should_fail()) return nullptr;
    Slab* slab = slab_of(block);
    if (!slab) {
        Header* h = static_cast<Header*>(block) - 1;
        return h->capacity ? resize_middle(h, size) : resize_large(h, size);
    }
    if (class_of(size, GRAIN) == slab->size_class) {
        open_block(block, size, (slab->size_class + 1) * GRAIN + HEAP_GAP);
        return block;
    }
    void* moved = take(size);
    if (!moved) return nullptr;
    // The whole old block is the run's, whatever size it was asked for.
    std::size_t old_size = (slab->size_class + 1) * GRAIN;
    unpoison_bytes(block, old_size);
    std::memcpy(moved, block, old_size < size ? old_size : size);
    release(block);
    return moved;
}

void RunHeap::release(void* block) {
    if (!block) return;
    --live_;
    if (Slab* slab = slab_of(block)) {
        auto* freed = static_cast<FreeBlock*>(block);
        unpoison_bytes(freed, sizeof(FreeBlock));
        freed->next = free_[slab->size_class];
        free_[slab->size_class] = freed;
        poison_bytes(freed, (slab->size_class + 1) * GRAIN + HEAP_GAP);
        return;
    }
    Header* h = static_cast<Header*>(block) - 1;
    if (h->capacity) return release_middle(h);
    LargeLink* l = reinterpret_cast<LargeLink*>(h) - 1;
    unlink(l);
    free_large(l);
}

}  // namespace tarvo
