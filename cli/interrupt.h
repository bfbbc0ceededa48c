// Ctrl-C, SIGTERM and SIGHUP for the command: the first of them asks the run
// to stop after the program that is running (through the progress poll), so
// that the library cleans up; tarvo then ends by that signal, as make does,
// so that a shell loop around it stops too. A second one ends tarvo at once,
// by the signal that came second. The handlers are the command's own; the
// library installs none.
#pragma once

#include <cstdint>

namespace tarvo_cli {

void install_interrupt_handler();

// The progress_fn of the command: nonzero once a signal has arrived.
int16_t answer_poll(int32_t value);

// True when a poll has answered with a cancellation, so the run ended
// because of the signal.
bool run_was_interrupted();

// After the run: when a signal arrived, says so on standard error if it
// cancelled the run, and ends the process by that signal. Returns when no
// signal arrived.
void end_by_caught_signal();

}  // namespace tarvo_cli
