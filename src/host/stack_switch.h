// The run's two stacks: the host's, on which TARVO_ENTRY was called and every
// host function runs, and, with stack_mode 1, the library's private stack on
// which the engine runs. Every switch is paired: work sent to the other stack
// comes back, with any exception it threw, before the sender goes on, so no
// frame is ever abandoned.
#pragma once

#include <exception>

namespace tarvo {

// Maps the current run's private stack. False when it cannot be mapped.
bool create_private_stack();

// From the host's stack: runs task(context) at the bottom of the private
// stack (create_private_stack first), doing on the host's stack the work it
// sends there, until task is over. Gives what ended task (null when it
// returned), caught after every frame of the private stack has unwound.
std::exception_ptr run_on_private_stack(void (*task)(void* context), void* context);

// True while the current run executes on its private stack.
bool on_private_stack();

// Calls fn(context) on the host's stack: directly when the run is there
// already, else across a switch and back. An exception fn throws is carried
// back and rethrown on the stack the caller is on.
void call_on_host_stack(void (*fn)(void* context), void* context);

// Switches the current run from the stack in use to the other one; the next
// call comes back. The primitive under the two above.
void swap_stacks();

}  // namespace tarvo
