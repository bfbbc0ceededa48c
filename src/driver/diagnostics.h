// The two ways a diagnostic ends a run. Both tell the host through a
// MessageRecord, print the message on the run's output and end the run with
// status 1. They never return.
#pragma once

namespace tarvo {

// A makefile, engine or command error: "Error on line N: " while a makefile
// is read, "Error: " otherwise, then the message and a line feed.
[[noreturn, gnu::format(printf, 1, 2)]] void fatal_error(const char* format, ...);

// An argument error: the usage text, "\nCommand error: " and the message,
// which brings its own line feed.
[[noreturn, gnu::format(printf, 1, 2)]] void command_error(const char* format, ...);

// fatal_error("out of memory"), reached without allocating anything.
[[noreturn]] void out_of_memory();

// The usage text, byte for byte.
extern const char USAGE_TEXT[];

}  // namespace tarvo
