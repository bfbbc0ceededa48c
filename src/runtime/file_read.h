// Reading a small file whole into the run's heap.
#pragma once

#include <cstddef>

namespace tarvo {

enum class ReadResult { ok, missing, not_regular, too_large, read_error, no_memory };

// Reads the regular file name whole, if it is smaller than limit bytes, into
// a new block of the run's heap with a NUL after its size bytes. Failure
// allocates nothing and never ends the run.
ReadResult read_small_file(const char* name, std::size_t limit, char** text, std::size_t* size);

}  // namespace tarvo
