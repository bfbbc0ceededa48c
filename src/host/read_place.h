// Where a makefile is being read, for the prefix of an error that ends the
// run. The reader lies above the host core, so it hands the place down
// through a function the run holds rather than the core reading its state.
#pragma once

#include <cstdint>

namespace tarvo {

struct ReadPlace {
    int32_t depth;     // makefiles being read; 0 outside reading
    const char* file;  // the one being read, its name as written
    int32_t line;      // the line's own number in it
};

// Gives the place of the run it is called in; set by the reader.
using ReadPlaceFunction = ReadPlace (*)();

}  // namespace tarvo
