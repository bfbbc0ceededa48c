// What a wait for a run's programs watches besides the programs: the run's
// cancel requests, its grace between asking programs to end and killing
// them, and, with a poll interval, the host's answer to polls while programs
// run. The serial wait and the parallel one share it, so that a cancel means
// the same for one program and for many.
#pragma once

#include <chrono>

#include "platform/program.h"

namespace tarvo {

class ProgramStopper {
public:
    // For the current run: takes its poll interval and cancel object.
    ProgramStopper();

    enum class Signal { none, terminate, kill };

    // The limits of the next sleep: the cancel object's next request, the
    // next poll that is due and the end of the grace.
    ProgramWaitLimits limits() const;
    // After a sleep, on the host's stack: polls the host if a poll is due,
    // looks at the requests and gives what the programs are to be sent now:
    // terminate at the first request, kill at the second or once the grace
    // is over. Each is given once.
    Signal look();
    // The run stops for a reason of its own (a poll after a program, a quit
    // message): as look, for a request that has already been counted.
    Signal stop_now();
    bool stopping() const { return sent_ != Signal::none; }

private:
    using Clock = std::chrono::steady_clock;
    Signal act(Clock::time_point now);

    std::chrono::milliseconds interval_{0};
    Clock::time_point next_poll_{};
    Clock::time_point kill_at_{};
    Signal sent_ = Signal::none;
};

// The run's poll_interval_ms, checked before anything is read: a negative
// value ends the run with an error.
void check_poll_interval();

// Testing: the time between asking a canceled run's programs to end and
// killing them (5 s unless a test sets it).
void testing_set_kill_grace(std::chrono::milliseconds grace);

}  // namespace tarvo
