// The makefile reader's state within a run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo {

struct ReaderState {
    int32_t line_number = 0;  // line feeds read so far, running through includes
    int32_t read_depth = 0;   // makefiles being read; 0 outside reading
    char* line_buffer = nullptr;
    std::size_t capacity = 0;
};

}  // namespace tarvo
