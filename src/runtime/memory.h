// Allocation helpers on the current run's heap. A failure never returns: it
// ends the run with the fatal error "out of memory".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace tarvo {

void* alloc_or_die(std::size_t size);                 // zero-filled
void* realloc_or_die(void* block, std::size_t size);  // nullptr block: a new one
char* dup_string(const char* s);
char* dup_string(const char* s, std::size_t length);  // the first length bytes, NUL added
void free_block(void* block);                         // nullptr accepted

// A new zero-initialised T on the run's heap. T must be trivially destructible:
// records are never destroyed one by one, only swept with the heap.
template <class T>
T* new_record() {
    static_assert(std::is_trivially_destructible_v<T>);
    return new (alloc_or_die(sizeof(T))) T{};
}

// The same with the first length bytes of name and a NUL stored just after
// the record, in the same block: a lookup that compares names then reads
// memory it has just read, not a block of its own. Returns the record; its
// name is reinterpret_cast<char*>(record + 1).
template <class T>
T* new_named_record(const char* name, std::size_t length) {
    static_assert(std::is_trivially_destructible_v<T>);
    static_assert(alignof(T) <= alignof(std::max_align_t));
    auto* block = static_cast<char*>(alloc_or_die(sizeof(T) + length + 1));
    T* record = new (block) T{};
    std::memcpy(block + sizeof(T), name, length);  // the NUL: the block is zero-filled
    return record;
}

// Lets standard containers of a run live on the run's heap.
template <class T>
struct RunAllocator {
    using value_type = T;
    RunAllocator() = default;
    template <class U>
    RunAllocator(const RunAllocator<U>&) {}
    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) alloc_or_die(SIZE_MAX);
        return static_cast<T*>(alloc_or_die(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t) { free_block(p); }
    template <class U>
    bool operator==(const RunAllocator<U>&) const { return true; }
};

}  // namespace tarvo
