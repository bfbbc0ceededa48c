// The notifications to the host. Each host function is called through one of
// these wrappers, which treat a null field as "nothing to do". Host functions
// must not throw: nothing here catches for them.
#pragma once

#include <cstdint>

#include "host/problem.h"
#include "tarvo/tarvo.h"

namespace tarvo {

// The cancel poll: nonzero means the host asks the run to stop, and the run
// counts as asked from then on (cancel_requested).
int16_t poll_host();
// The same poll from code that already runs on the host's stack: straight
// to the host's own function, never through a trampoline.
int16_t poll_host_from_host_stack();
// Whether the run is to stop after a program or a slice of a wait: the
// host's cancel request, else the answer of a poll (which is then not made).
bool stop_requested();
// A diagnostic or failed command: to problem_fn, at the run's command
// place, when the host set one; else to message_fn.
void report_problem(const Problem& problem);
void report_target(const char* name);
void report_activity(const ActivityRecord& record);
void call_output(const char* text);
// A piece of a diagnostic's printed text: to the host's diagnostic_output_fn
// (on the host's stack) when it gave one, else to output_fn like all output.
void call_diagnostic_output(const char* text);
struct Instance;
// The record holding the host's own functions, not the trampolines a
// switched run put in their place.
const HostCallbacks& host_callbacks(const Instance& r);

// Output straight to the host's own output_fn, never through a trampoline:
// for text delivered while the run waits on the host's stack.
void call_host_output(const char* text);

}  // namespace tarvo
