// The makefile reader's state within a run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo {

struct ReaderState {
    int32_t line_number = 0;  // line feeds read so far, running through includes
    int32_t read_depth = 0;   // makefiles being read; 0 outside reading
    // The makefile being read, its name as written (for an include, as the
    // include line gives it), and line_number when it began: a line's own
    // number in it is line_number less file_base.
    const char* file = nullptr;
    int32_t file_base = 0;
    // The logical line being read: reused for every line of every makefile,
    // grown geometrically, never shrunk.
    char* line_buffer = nullptr;
    std::size_t capacity = 0;
    std::size_t length = 0;  // bytes of the current line, NUL not counted
    // Testing and fuzzing: when set, every makefile ("-" too) is looked up
    // here instead of in the file system; false: it cannot be read.
    bool (*find_memory_makefile)(const char* name, const char** bytes, std::size_t* size) = nullptr;
};

}  // namespace tarvo
