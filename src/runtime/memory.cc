/*
 * Requests go to current_run_heap, and a null result ends the run here, so callers use their block
 * unchecked.
 */
#include "runtime/memory.h"

#include <cstring>

#include "runtime/heap.h"
#include "runtime/run_ground.h"

namespace tarvo {

void* alloc_or_die(std::size_t size) {
    void* block = current_run_heap->allocate(size);
    if (!block) run_out_of_memory();
    return block;
}

void* realloc_or_die(void* block, std::size_t size) {
    void* moved = current_run_heap->reallocate(block, size);
    if (!moved) run_out_of_memory();
    return moved;
}

char* dup_string(const char* s, std::size_t length) {
    // For "abc", 4 bytes are taken and 3 copied; the zero fill supplies the NUL.
    auto* copy = static_cast<char*>(alloc_or_die(length + 1));
    std::memcpy(copy, s, length);
    return copy;
}

char* dup_string(const char* s) { return dup_string(s, std::strlen(s)); }

void free_block(void* block) {
    // A table that never grew has no block to release.
    if (block) current_run_heap->release(block);
}

}  // namespace tarvo
