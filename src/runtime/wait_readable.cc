/*
 * Waits in a loop of short slices: a timeout or an interrupted wait reaches the stop check, any
 * other failure returns to the caller.
 */
#include "runtime/wait_readable.h"

#include <cerrno>

#include "platform/files.h"
#include "runtime/run_ground.h"

namespace tarvo {

namespace {
constexpr int WAIT_SLICE_MS = 100;
}

void wait_readable(SystemHandle fd) {
    for (;;) {
        int ready = wait_until_readable(fd, WAIT_SLICE_MS);
        if (ready > 0) return;
        if (ready < 0 && last_error() != EINTR) return;
        end_run_if_stopped();
    }
}

}  // namespace tarvo
