// Starting a separate program and waiting for its end.
#pragma once

#include <cstdint>

#include "platform/program.h"
#include "runtime/heap_block.h"

namespace tarvo {

// "program arguments", the command line a program is started with, on the
// run's heap.
HeapBlock<char> program_command_line(const char* program, const char* arguments);
// How a separate program's window is shown: minimised in the enhanced mode.
uint16_t program_show_mode();
// Where a program's standard error goes: a pipe of its own only for a host
// that takes output apart by stream, else the pipe of its standard output.
ErrorPipe program_error_pipe();
// What the platform starts the run's programs with: its environment block
// (made now, so that running out of memory ends the run before anything
// starts), its directory, its kept program paths and its child stack.
ProgramSetting program_setting();

// Starts "program arguments" as a separate program and waits for it, with
// the task's top-level windows disabled, delivering its output to the host
// as it arrives. Returns 0 when it exited with 0, its exit code when that is
// nonzero, 128 plus the signal that ended it, and 1 when it could not start
// (the run's exec.start_error then says why) or the wait was ended by the
// task's quit message (the program then goes on unwatched). Neither text is
// changed.
int spawn_and_wait(const char* program, const char* arguments);

}  // namespace tarvo
