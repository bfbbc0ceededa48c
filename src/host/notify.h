// The notifications to the host. Each host function is called through one of
// these wrappers, which treat a null field as "nothing to do". Host functions
// must not throw: nothing here catches for them.
//
// Where the host set a function's variant with context in its run options
// (output_stream_fn, target_start_fn, progress_poll_fn, activity_event_fn,
// problem_fn), the wrapper calls that in place of the HostCallbacks function,
// on the host's stack, with the options' context.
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
// progress_poll_fn's answer as progress_fn's: nonzero stays nonzero.
int16_t poll_answer(int32_t answer);
// A diagnostic or failed command: to problem_fn, at the run's command
// place, when the host set one; else to message_fn.
void report_problem(const Problem& problem);
void report_target(const char* name);
// Whether the host is told of in-process tools (activity_event_fn or activity_fn).
bool wants_activity();
void report_activity(const ActivityRecord& record);
// A piece of output and the stream it comes from, a TARVO_STREAM_ value:
// the run's own text unless said otherwise.
void call_output(const char* text, int32_t stream = TARVO_STREAM_RUN);
// Whether the host takes output apart by stream (output_stream_fn): only
// then do programs get a standard error of their own.
bool wants_output_streams();
// A piece of a diagnostic's printed text: to the host's diagnostic_output_fn
// (on the host's stack) when it gave one, else to output_fn like all output.
void call_diagnostic_output(const char* text);
struct Instance;
// The record holding the host's own functions, not the trampolines a
// switched run put in their place.
const HostCallbacks& host_callbacks(const Instance& r);

// Output straight to the host's own function, never through a trampoline:
// for text delivered while the run waits on the host's stack.
void call_host_output(const char* text, int32_t stream);

}  // namespace tarvo
