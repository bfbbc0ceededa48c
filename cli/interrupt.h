// Ctrl-C, SIGTERM and SIGHUP for the command: each makes a request on the
// run's cancel object, which stops the run at once (its programs are asked
// to end, and killed at a second request); tarvo then waits for the run,
// which cleans up and never leaves a program running, and ends by the signal
// that came last, as make does, so that a shell loop around it stops too.
// The handlers are the command's own; the library installs none.
#pragma once

#include "tarvo/tarvo.h"

namespace tarvo_cli {

// Installs the handlers and gives the cancel object they make requests on,
// for the run's options; nullptr when the system had none to give (then a
// signal only ends tarvo after the run). The object lives as long as the
// process, since a signal may come at any time.
TarvoCancel* install_interrupt_handler();

// After the run: when a signal arrived during it, says so on standard
// error, and ends the process by the signal that came last. Returns when no
// signal arrived.
void end_by_caught_signal();

}  // namespace tarvo_cli
