// Memory straight from the system, in whole pages: zero-filled, and
// committed only as it is first touched.
#pragma once

#include <cstddef>

namespace tarvo {

// size bytes (a multiple of a page), or nullptr.
void* map_pages(std::size_t size);
// size bytes aligned to size (a power of two, at least a page), or nullptr.
void* map_aligned_pages(std::size_t size);
// lead + size bytes whose first lead bytes (a whole number of pages) end on a
// boundary of alignment (a power of two, at least a page), or nullptr.
void* map_pages_with_lead(std::size_t lead, std::size_t size, std::size_t alignment);
// Gives back what the map_ functions gave, with the same size in all.
void unmap_pages(void* pages, std::size_t size);
// Asks that [pages, pages + size) be backed by the system's large pages
// where it has them. Only a hint: the pages work the same either way.
void advise_large_pages(void* pages, std::size_t size);
// Commits the pages of [pages, pages + size) now, in one call, so that first
// touches do not fault one page at a time. Only a hint: where the system
// cannot, nothing happens and the pages are committed as they are touched.
void populate_pages(void* pages, std::size_t size);
// populate_pages for the whole pages within [start, start + size).
void populate_whole_pages(void* start, std::size_t size);
// The same where there are enough to be worth a call (64 KiB), checked
// here so that a hot path's short ranges cost no call: memory that is about
// to be written from end to end, such as a table's new slots or a long
// text's copy, faults in otherwise a page at a time.
inline void populate_pages_within(void* start, std::size_t size) {
    if (size >= 64 * 1024) populate_whole_pages(start, size);
}

}  // namespace tarvo
