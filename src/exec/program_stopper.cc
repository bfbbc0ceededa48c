/*
 * Decides when a wait's programs are asked to end and when they are killed; sending the signal is
 * left to the caller. The wait calls look, sleeps within limits, and looks again. sent_ only moves
 * forward, from none to terminate to kill, which is why each signal is given once.
 */
#include "exec/program_stopper.h"

#include <algorithm>
#include <atomic>

#include "host/end_run.h"
#include "host/instance.h"
#include "host/notify.h"

namespace tarvo {

namespace {

// Library-wide, set only by tests before their runs.
std::atomic<int64_t> kill_grace_ms{5000};
// Polls closer than this would cost the host more than it learns.
constexpr int SHORTEST_INTERVAL_MS = 20;

}  // namespace

void testing_set_kill_grace(std::chrono::milliseconds grace) { kill_grace_ms = grace.count(); }

void check_poll_interval() {
    int32_t interval = run().run_options.poll_interval_ms;
    if (interval < 0) fatal_error("the poll interval must be 0 or more milliseconds, not %d", static_cast<int>(interval));
}

ProgramStopper::ProgramStopper() {
    int32_t interval = run().run_options.poll_interval_ms;
    if (interval > 0) {
        // An interval of 5 becomes 20; 0 leaves interval_ at zero, which turns polling off.
        interval_ = std::chrono::milliseconds(std::max<int32_t>(interval, SHORTEST_INTERVAL_MS));
        next_poll_ = Clock::now() + interval_;
    }
}

ProgramWaitLimits ProgramStopper::limits() const {
    ProgramWaitLimits limits;
    limits.keep_waker = true;
    const RunCancel& cancel = run().cancel;
    if (cancel.host && sent_ != Signal::kill) {
        // The host's next request wakes the sleep; one it has made already
        // would wake every sleep at once.
        int made = cancel.host->requests();
        // With no request made the sleep watches for the first, with one for the second. Two
        // already mean kill, so there is nothing further to watch for.
        if (made < 2) limits.cancel_descriptor = cancel.host->wake_descriptor(made + 1);
    }
    Clock::time_point until = Clock::time_point::max();
    if (sent_ == Signal::none && interval_.count() > 0) until = next_poll_;
    if (sent_ == Signal::terminate) until = kill_at_;
    if (until != Clock::time_point::max()) {
        // Rounded up, since 0.4 ms cut to 0 would end sleeps before the time is reached. A time
        // already past gives 0.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        limits.timeout_ms = static_cast<int>(std::clamp<int64_t>(left, 0, 1 << 30));
    }
    return limits;
}

ProgramStopper::Signal ProgramStopper::look() {
    Clock::time_point now = Clock::now();
    if (sent_ == Signal::none && interval_.count() > 0 && now >= next_poll_) {
        poll_host_from_host_stack();
        next_poll_ = now + interval_;
    }
    return act(now);
}

ProgramStopper::Signal ProgramStopper::stop_now() {
    RunCancel& cancel = run().cancel;
    if (!cancel.requested()) cancel.own = 1;
    return act(Clock::now());
}

ProgramStopper::Signal ProgramStopper::act(Clock::time_point now) {
    int requests = run().cancel.requests();
    // Tested before terminate, so two requests found at once kill without a grace.
    if (sent_ != Signal::kill && (requests >= 2 || (sent_ == Signal::terminate && now >= kill_at_))) {
        sent_ = Signal::kill;
        return sent_;
    }
    if (sent_ == Signal::none && requests >= 1) {
        sent_ = Signal::terminate;
        kill_at_ = now + std::chrono::milliseconds(kill_grace_ms.load());
        return sent_;
    }
    return Signal::none;
}

}  // namespace tarvo
