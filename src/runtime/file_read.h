// Reading a small file whole into the run's heap.
#pragma once

#include <cstddef>

namespace tarvo {

enum class ReadResult { ok, missing, not_regular, too_large, read_error, no_memory };

// Reads the regular file or FIFO name whole, if it is smaller than limit
// bytes, into a new block of the run's heap with a NUL after its size bytes.
// Failure allocates nothing and does not end the run; only a cancel by the
// host while a FIFO waits for its writer does (status 1).
ReadResult read_small_file(const char* name, std::size_t limit, char** text, std::size_t* size);

}  // namespace tarvo
