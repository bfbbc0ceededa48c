// Running one program: in-process through the host's tool library when it
// claims the program, else as a separate program that the run waits for.
#pragma once

#include "tarvo/tarvo.h"

namespace tarvo {

// The program's status: 0 success; -1 when the tool library claims the name
// but has no such program; otherwise the failure status. arguments may be
// split in place.
int launch_program(const char* program, char* arguments, const HostCallbacks& callbacks);

// Whether launch_program would run program in-process, as a tool.
bool is_in_process_tool(const char* program);

class JobProgram;
// launch_program for a job of a parallel build: a tool runs in-process as
// there, and its status comes back; a separate program is only started into
// program, giving LAUNCH_STARTED, or 1 when it cannot start.
int launch_or_start(const char* program, char* arguments, const HostCallbacks& callbacks,
                    JobProgram& program_started);

}  // namespace tarvo
