#include "runtime/wait_readable.h"

#include <poll.h>

#include <cerrno>

#include "runtime/run_ground.h"

namespace tarvo {

namespace {
constexpr int WAIT_SLICE_MS = 100;
}

void wait_readable(int fd) {
    for (;;) {
        pollfd watched{fd, POLLIN, 0};
        int ready = ::poll(&watched, 1, WAIT_SLICE_MS);
        if (ready > 0) return;
        if (ready < 0 && errno != EINTR) return;
        end_run_if_stopped();
    }
}

}  // namespace tarvo
