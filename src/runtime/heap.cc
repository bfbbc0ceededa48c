#include "runtime/heap.h"

#include <cstdlib>
#include <cstring>

namespace tarvo {

namespace {

// The size class of a block of that size; SIZE_CLASSES and above are large.
std::size_t class_of(std::size_t size, std::size_t grain) { return size == 0 ? 0 : (size - 1) / grain; }

}  // namespace

RunHeap::~RunHeap() {
    while (first_large_) {
        LargeLink* l = first_large_;
        first_large_ = l->next;
        std::free(l);
    }
    while (slabs_) {
        Slab* s = slabs_;
        slabs_ = s->next;
        std::free(s);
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

void* RunHeap::take_small(std::size_t size) {
    std::size_t size_class = class_of(size, GRAIN);
    std::size_t payload = (size_class + 1) * GRAIN;
    Header* h;
    if (FreeBlock* reused = free_[size_class]) {
        free_[size_class] = reused->next;
        h = reinterpret_cast<Header*>(reused) - 1;
        std::memset(h + 1, 0, payload);
    } else {
        if (static_cast<std::size_t>(slab_end_ - slab_next_) < sizeof(Header) + payload) {
            // A slab this large comes straight from the kernel, zero-filled
            // page by page as it is first touched: nothing carved from it
            // needs clearing.
            auto* slab = static_cast<Slab*>(std::calloc(1, SLAB_SIZE));
            if (!slab) return nullptr;
            slab->next = slabs_;
            slabs_ = slab;
            slab_next_ = reinterpret_cast<char*>(slab + 1);
            slab_end_ = reinterpret_cast<char*>(slab) + SLAB_SIZE;
        }
        h = reinterpret_cast<Header*>(slab_next_);
        slab_next_ += sizeof(Header) + payload;
    }
    h->size = size;
    h->size_class = static_cast<uint32_t>(size_class);
    return h + 1;
}

void* RunHeap::take_large(std::size_t size) {
    if (size > SIZE_MAX - sizeof(LargeLink) - sizeof(Header)) return nullptr;
    auto* l = static_cast<LargeLink*>(std::calloc(1, sizeof(LargeLink) + sizeof(Header) + size));
    if (!l) return nullptr;
    link(l);
    auto* h = reinterpret_cast<Header*>(l + 1);
    h->size = size;
    h->size_class = LARGE;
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
    Header* h = static_cast<Header*>(block) - 1;
    if (h->size_class == LARGE) return resize_large(h, size);
    if (class_of(size, GRAIN) == h->size_class) {
        h->size = size;
        return block;
    }
    void* moved = take(size);
    if (!moved) return nullptr;
    std::memcpy(moved, block, h->size < size ? h->size : size);
    release(block);
    return moved;
}

void RunHeap::release(void* block) {
    if (!block) return;
    Header* h = static_cast<Header*>(block) - 1;
    --live_;
    if (h->size_class == LARGE) {
        LargeLink* l = reinterpret_cast<LargeLink*>(h) - 1;
        unlink(l);
        std::free(l);
        return;
    }
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = free_[h->size_class];
    free_[h->size_class] = freed;
}

}  // namespace tarvo
