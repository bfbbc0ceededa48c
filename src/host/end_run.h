// How a run ends from anywhere inside it. end_run unwinds every engine frame
// to the bottom of the run, where the run's end is carried out (tool library
// told, exit functions run) before TARVO_ENTRY returns the status. The
// driver's return after the last goal arrives at the same bottom.
#pragma once

#include "runtime/printf_format.h"

namespace tarvo {

// Thrown by end_run; caught only at the bottom of a run.
struct RunEnded {
    int status;
};

[[noreturn]] void end_run(int status);

// A makefile, engine or command error: reported to the host (problem_fn,
// else message_fn), printed behind "Error on line N: " while a makefile is
// read, "Error: " otherwise, then the run ends with status 1.
[[noreturn, TARVO_PRINTF_FORMAT(1, 2)]] void fatal_error(const char* format, ...);

// The same report as fatal_error's, after which the run goes on: for an
// error that a keep-going run survives.
[[TARVO_PRINTF_FORMAT(1, 2)]] void report_error(const char* format, ...);

// fatal_error("out of memory"), reached without allocating anything.
[[noreturn]] void out_of_memory();

// Registers a function to run when the current run ends, newest first.
void at_run_exit(void (*function)(void* context), void* context);

// Run at the bottom of the run, on the host's stack: the tool library is told
// that the run is over, then the exit functions run. Called exactly once per run.
void finish_run();

}  // namespace tarvo
