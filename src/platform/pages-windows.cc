// Pages from VirtualAlloc, reserved and committed at once: the system gives
// a committed page physical memory only at its first touch. A range is given
// back whole (MEM_RELEASE), so an aligned range is found by reserving more,
// releasing it and asking for the aligned part at its address; another
// thread may take that address in between, and then the search goes again.
#include "platform/pages.h"

#include <windows.h>

#include <cstdint>

namespace tarvo {

namespace {

constexpr int ATTEMPTS = 16;

void* commit(void* at, std::size_t size) {
    return ::VirtualAlloc(at, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

// lead + size bytes whose lead bytes end on a boundary of alignment.
void* commit_aligned(std::size_t lead, std::size_t size, std::size_t alignment) {
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        void* probe = ::VirtualAlloc(nullptr, lead + size + alignment, MEM_RESERVE, PAGE_NOACCESS);
        if (!probe) return nullptr;
        auto start = reinterpret_cast<std::uintptr_t>(probe);
        std::uintptr_t aligned = (start + lead + alignment - 1) & ~(static_cast<std::uintptr_t>(alignment) - 1);
        ::VirtualFree(probe, 0, MEM_RELEASE);
        if (void* pages = commit(reinterpret_cast<void*>(aligned - lead), lead + size)) return pages;
    }
    return nullptr;
}

}  // namespace

void* map_pages(std::size_t size) { return commit(nullptr, size); }

void* map_aligned_pages(std::size_t size) {
    // The system's own granularity (64 KiB) is alignment enough for a small range.
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    if (size <= info.dwAllocationGranularity) return commit(nullptr, size);
    return commit_aligned(0, size, size);
}

void* map_pages_with_lead(std::size_t lead, std::size_t size, std::size_t alignment) {
    return commit_aligned(lead, size, alignment);
}

void unmap_pages(void* pages, std::size_t) { ::VirtualFree(pages, 0, MEM_RELEASE); }

// Large pages need a privilege that users lack, and memory asked for as such
// from the start: nothing to advise.
void advise_large_pages(void*, std::size_t) {}

void populate_pages(void* pages, std::size_t size) {
    WIN32_MEMORY_RANGE_ENTRY range{pages, size};
    ::PrefetchVirtualMemory(::GetCurrentProcess(), 1, &range, 0);
}

void populate_whole_pages(void* start, std::size_t size) {
    constexpr std::uintptr_t PAGE = 4096;
    auto from = (reinterpret_cast<std::uintptr_t>(start) + PAGE - 1) & ~(PAGE - 1);
    auto to = (reinterpret_cast<std::uintptr_t>(start) + size) & ~(PAGE - 1);
    if (from < to) populate_pages(reinterpret_cast<void*>(from), to - from);
}

}  // namespace tarvo
