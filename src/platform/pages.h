// Memory straight from the system, in whole pages: zero-filled, and
// committed only as it is first touched.
#pragma once

#include <cstddef>

namespace tarvo {

// size bytes aligned to size (a power of two, at least a page), or nullptr.
void* map_aligned_pages(std::size_t size);
// Gives back what map_aligned_pages gave, with the same size.
void unmap_pages(void* pages, std::size_t size);

}  // namespace tarvo
