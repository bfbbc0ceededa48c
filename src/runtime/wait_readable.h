// Waiting for a descriptor that is not a regular file (a FIFO with no
// writer yet, a pipe, a terminal) without taking the run out of the host's
// hands.
#pragma once

#include "platform/system_handle.h"

namespace tarvo {

// Returns once fd has bytes to read, or its writers are gone, or poll()
// cannot watch it (the read that follows then tells); between waits of a
// tenth of a second the host is polled, and a cancel ends the run with
// status 1.
void wait_readable(SystemHandle fd);

}  // namespace tarvo
