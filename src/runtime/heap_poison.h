// What the run's heap tells AddressSanitizer in the sanitizer build, so
// that the sanitizer guards pooled blocks as it guards its own: a block is
// open for exactly the bytes asked for and followed by a closed gap, and a
// freed block and the space not yet cut from a slab or a chunk are closed.
// In any other build all of it is nothing and the gap has no bytes, so the
// heap is the same there, byte for byte.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define TARVO_HEAP_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVO_HEAP_POISONING 1
#endif
#endif

#if defined(TARVO_HEAP_POISONING)
#include <sanitizer/asan_interface.h>
#endif

namespace tarvo {

#if defined(TARVO_HEAP_POISONING)
// After every block; a whole grain of the heap, so that blocks stay aligned.
constexpr std::size_t HEAP_GAP = 16;
inline void poison_bytes(const void* bytes, std::size_t size) { __asan_poison_memory_region(bytes, size); }
inline void unpoison_bytes(const void* bytes, std::size_t size) { __asan_unpoison_memory_region(bytes, size); }
#else
constexpr std::size_t HEAP_GAP = 0;
inline void poison_bytes(const void*, std::size_t) {}
inline void unpoison_bytes(const void*, std::size_t) {}
#endif

// A block of room bytes, its gap included, open for its first size bytes
// only. Closed first: the sanitizer opens a last, partial 8-byte granule
// only as far as asked when that granule was closed.
inline void open_block(void* block, std::size_t size, std::size_t room) {
    poison_bytes(block, room);
    unpoison_bytes(block, size);
}

// A block open for old_size bytes, and closed from there to the end of its
// room, made open for size bytes instead.
inline void reopen_block(void* block, std::size_t old_size, std::size_t size) {
    auto* bytes = static_cast<char*>(block);
    if (size > old_size) unpoison_bytes(bytes + old_size, size - old_size);
    else if (size < old_size) poison_bytes(bytes + size, old_size - size);
}

}  // namespace tarvo
