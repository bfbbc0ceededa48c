#include "platform/pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace tarvo {

void* map_pages(std::size_t size) {
    void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapping == MAP_FAILED ? nullptr : mapping;
}

void* map_aligned_pages(std::size_t size) {
    // Twice the size always holds one aligned run of it; the rest goes back.
    std::size_t total = 2 * size;
    void* mapping = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    auto start = reinterpret_cast<std::uintptr_t>(mapping);
    std::uintptr_t aligned = (start + size - 1) & ~(static_cast<std::uintptr_t>(size) - 1);
    std::size_t before = aligned - start;
    if (before) ::munmap(mapping, before);
    std::size_t after = total - before - size;
    if (after) ::munmap(reinterpret_cast<char*>(aligned) + size, after);
    return reinterpret_cast<void*>(aligned);
}

void* map_pages_with_lead(std::size_t lead, std::size_t size, std::size_t alignment) {
    // Room for any start, then what is around the aligned run goes back.
    std::size_t total = lead + size + alignment;
    void* mapping = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    auto start = reinterpret_cast<std::uintptr_t>(mapping);
    std::uintptr_t aligned = (start + lead + alignment - 1) & ~(static_cast<std::uintptr_t>(alignment) - 1);
    std::uintptr_t base = aligned - lead;
    if (base > start) ::munmap(mapping, base - start);
    std::uintptr_t end = aligned + size;
    if (start + total > end) ::munmap(reinterpret_cast<void*>(end), start + total - end);
    return reinterpret_cast<void*>(base);
}

void unmap_pages(void* pages, std::size_t size) { ::munmap(pages, size); }

void advise_large_pages(void* pages, std::size_t size) { ::madvise(pages, size, MADV_HUGEPAGE); }

// Older C libraries lack the name; older kernels reject the advice with
// EINVAL, which is fine: the pages then fault in as before.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

void populate_pages(void* pages, std::size_t size) { ::madvise(pages, size, MADV_POPULATE_WRITE); }

void populate_whole_pages(void* start, std::size_t size) {
    constexpr std::uintptr_t PAGE = 4096;
    auto from = (reinterpret_cast<std::uintptr_t>(start) + PAGE - 1) & ~(PAGE - 1);
    auto to = (reinterpret_cast<std::uintptr_t>(start) + size) & ~(PAGE - 1);
    if (from < to) populate_pages(reinterpret_cast<void*>(from), to - from);
}

}  // namespace tarvo
