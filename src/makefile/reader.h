// The makefile reader.
#pragma once

#include "makefile/database.h"

namespace tarvo {

// Reads one makefile ("-": standard input) to its end, recording every line,
// and returns the command tail: where the next command line is stored.
CommandNode** read_makefile(const char* name, CommandNode** tail);

}  // namespace tarvo
