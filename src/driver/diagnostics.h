// The argument error and the usage text. Like fatal_error, which sits with
// end_run, command_error tells the host of the problem, prints the message
// on the run's output and ends the run with status 1.
#pragma once

// fatal_error and out_of_memory, which end a run from every layer.
#include "host/end_run.h"
#include "runtime/printf_format.h"

namespace tarvo {

// An argument error: the usage text, "\nCommand error: " and the message,
// which brings its own line feed.
[[noreturn, TARVO_PRINTF_FORMAT(1, 2)]] void command_error(const char* format, ...);

// The usage text, byte for byte.
extern const char USAGE_TEXT[];

}  // namespace tarvo
