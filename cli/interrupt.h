// Ctrl-C for the command: the first SIGINT asks the run to stop after the
// program that is running (through the progress poll); the second ends tarvo
// at once. The handler is the command's own; the library installs none.
#pragma once

#include <cstdint>

namespace tarvo_cli {

void install_interrupt_handler();

// The progress_fn of the command: nonzero once SIGINT has arrived.
int16_t answer_poll(int32_t value);

// True when a poll has answered with a cancellation, so the run ended
// because of the interrupt.
bool run_was_interrupted();

}  // namespace tarvo_cli
