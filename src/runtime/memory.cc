/*
 * Routes requests through the current run's heap, so callers need no null checks: a failed
 * allocation or reallocation goes to out_of_memory() instead of returning.
 */
#include "runtime/memory.h"

#include <cstring>

#include "host/end_run.h"
#include "host/instance.h"

namespace tarvo {

void* alloc_or_die(std::size_t size) {
    void* block = run().heap.allocate(size);
    if (!block) out_of_memory();
    return block;
}

void* realloc_or_die(void* block, std::size_t size) {
    void* moved = run().heap.reallocate(block, size);
    if (!moved) out_of_memory();
    return moved;
}

char* dup_string(const char* s, std::size_t length) {
    auto* copy = static_cast<char*>(alloc_or_die(length + 1));
    std::memcpy(copy, s, length);
    // The byte after the copy is already the NUL, since alloc_or_die() zero-fills the block.
    return copy;
}

char* dup_string(const char* s) { return dup_string(s, std::strlen(s)); }

void free_block(void* block) {
    if (block) run().heap.release(block);
}

}  // namespace tarvo
