#include "runtime/heap.h"

#include <cstdlib>
#include <cstring>

#include "platform/pages.h"

namespace tarvo {

namespace {

// The size class of a block of that size; SIZE_CLASSES and above are large.
std::size_t class_of(std::size_t size, std::size_t grain) { return size == 0 ? 0 : (size - 1) / grain; }

constexpr std::size_t FIRST_SLAB_SET = 16;

}  // namespace

RunHeap::~RunHeap() {
    while (first_large_) {
        LargeLink* l = first_large_;
        first_large_ = l->next;
        std::free(l);
    }
    while (mappings_) {
        Slab* first = mappings_;
        mappings_ = first->next_mapping;
        unmap_pages(first, SLABS_A_MAPPING * SLAB_SIZE);
    }
    std::free(slab_set_);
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

RunHeap::Slab* RunHeap::new_slab() {
    if (unused_next_ == unused_end_) {
        auto* first = static_cast<Slab*>(map_aligned_pages(SLABS_A_MAPPING * SLAB_SIZE));
        if (!first) return nullptr;
        first->next_mapping = mappings_;
        mappings_ = first;
        unused_next_ = reinterpret_cast<char*>(first);
        unused_end_ = unused_next_ + SLABS_A_MAPPING * SLAB_SIZE;
    }
    auto* slab = reinterpret_cast<Slab*>(unused_next_);
    if (!add_slab(slab)) return nullptr;
    unused_next_ += SLAB_SIZE;
    return slab;
}

void* RunHeap::take_small(std::size_t size) {
    std::size_t size_class = class_of(size, GRAIN);
    std::size_t payload = (size_class + 1) * GRAIN;
    if (FreeBlock* reused = free_[size_class]) {
        free_[size_class] = reused->next;
        std::memset(reused, 0, payload);
        return reused;
    }
    if (static_cast<std::size_t>(slab_end_[size_class] - slab_next_[size_class]) < payload) {
        Slab* slab = new_slab();
        if (!slab) return nullptr;
        slab->size_class = size_class;
        slab_next_[size_class] = reinterpret_cast<char*>(slab + 1);
        slab_end_[size_class] = reinterpret_cast<char*>(slab) + SLAB_SIZE;
    }
    void* block = slab_next_[size_class];
    slab_next_[size_class] += payload;
    return block;
}

void* RunHeap::take_large(std::size_t size) {
    if (size > SIZE_MAX - sizeof(LargeLink) - sizeof(Header)) return nullptr;
    auto* l = static_cast<LargeLink*>(std::calloc(1, sizeof(LargeLink) + sizeof(Header) + size));
    if (!l) return nullptr;
    link(l);
    auto* h = reinterpret_cast<Header*>(l + 1);
    h->size = size;
    return h + 1;
}

void* RunHeap::take(std::size_t size) {
    void* block = pooled_ && class_of(size, GRAIN) < SIZE_CLASSES ? take_small(size) : take_large(size);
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

void* RunHeap::reallocate(void* block, std::size_t size) {
    if (!block) return allocate(size);
    if (should_fail()) return nullptr;
    Slab* slab = slab_of(block);
    if (!slab) return resize_large(static_cast<Header*>(block) - 1, size);
    if (class_of(size, GRAIN) == slab->size_class) return block;
    void* moved = take(size);
    if (!moved) return nullptr;
    // The whole old block is the run's, whatever size it was asked for.
    std::size_t old_size = (slab->size_class + 1) * GRAIN;
    std::memcpy(moved, block, old_size < size ? old_size : size);
    release(block);
    return moved;
}

void RunHeap::release(void* block) {
    if (!block) return;
    --live_;
    if (Slab* slab = slab_of(block)) {
        auto* freed = static_cast<FreeBlock*>(block);
        freed->next = free_[slab->size_class];
        free_[slab->size_class] = freed;
        return;
    }
    LargeLink* l = reinterpret_cast<LargeLink*>(static_cast<Header*>(block) - 1) - 1;
    unlink(l);
    std::free(l);
}

}  // namespace tarvo
