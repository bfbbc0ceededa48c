#include "runtime/heap.h"

#include <cstdlib>
#include <cstring>

namespace tarvo {

RunHeap::~RunHeap() {
    while (first_) {
        Header* h = first_;
        first_ = h->next;
        std::free(h);
    }
}

bool RunHeap::should_fail() { return attempts_++ == fail_at_; }

void RunHeap::link(Header* h) {
    h->previous = nullptr;
    h->next = first_;
    if (first_) first_->previous = h;
    first_ = h;
    ++live_;
}

void RunHeap::unlink(Header* h) {
    if (h->previous) h->previous->next = h->next;
    else first_ = h->next;
    if (h->next) h->next->previous = h->previous;
    --live_;
}

void* RunHeap::allocate(std::size_t size) {
    if (should_fail() || size > SIZE_MAX - sizeof(Header)) return nullptr;
    auto* h = static_cast<Header*>(std::calloc(1, sizeof(Header) + size));
    if (!h) return nullptr;
    h->size = size;
    link(h);
    return h + 1;
}

void* RunHeap::reallocate(void* block, std::size_t size) {
    if (!block) return allocate(size);
    if (should_fail() || size > SIZE_MAX - sizeof(Header)) return nullptr;
    Header* old = static_cast<Header*>(block) - 1;
    Header* previous = old->previous;
    Header* next = old->next;
    auto* h = static_cast<Header*>(std::realloc(old, sizeof(Header) + size));
    if (!h) return nullptr;
    // realloc may have moved the block: repair the neighbours' links.
    if (previous) previous->next = h;
    else first_ = h;
    if (next) next->previous = h;
    h->size = size;
    return h + 1;
}

void RunHeap::release(void* block) {
    if (!block) return;
    Header* h = static_cast<Header*>(block) - 1;
    unlink(h);
    std::free(h);
}

}  // namespace tarvo
