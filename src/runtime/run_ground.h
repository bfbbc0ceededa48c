// What runtime/ needs of the run it serves: its heap, its directory, a way
// to end it, and whether the host asked it to stop. The run's state lives above this layer,
// in the host core, which defines these (host/run_ground.cc); runtime/
// reaches nothing else of it.
#pragma once

#include "platform/system_handle.h"
#include "runtime/printf_format.h"

namespace tarvo {

class RunHeap;

// The heap of the calling thread's current run, nullptr outside every run.
// The host core keeps it beside the current run, so that an allocation
// reaches its heap in a load, as it did through the run itself.
extern constinit thread_local RunHeap* current_run_heap;

// What the calling thread's current run looks its relative names up from: a
// handle of its directory, or WORKING_DIRECTORY (platform/files.h: the
// process's working directory) for a run without one of its own and outside
// every run.
SystemHandle run_directory_fd();

// The run's memory ran out: reported like any error, and the run ends.
[[noreturn]] void run_out_of_memory();
// An error that ends the run, as fatal_error reports it.
[[noreturn, TARVO_PRINTF_FORMAT(1, 2)]] void fail_run(const char* format, ...);
// Ends the run (status 1) when the host asked it to stop; the place of a
// wait's slice.
void end_run_if_stopped();

}  // namespace tarvo
