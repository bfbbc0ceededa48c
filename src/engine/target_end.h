// The host's record of a target's end, made alike for a serial run and for
// a job of a parallel one.
#pragma once

#include <cstdint>

#include "host/events.h"
#include "makefile/database.h"

namespace tarvo {

class TargetEnd {
public:
    // The target's wall time is counted from here. Nothing is done for a
    // host that set no target_done_fn.
    TargetEnd(const Target* target, int32_t slot)
        : target_(target), slot_(slot), wanted_(wants_target_events()), start_(wanted_ ? event_clock_ns() : 0) {}

    // Told once, with the status the target ended with, also when a failure
    // or a cancel ends the run. A target a cancel cut off (cut_off) is told
    // with what its program really ended with, not with the run's status.
    void report(int32_t status, bool cut_off = false) const;

private:
    const Target* target_;
    int32_t slot_;
    bool wanted_;
    int64_t start_;
};

}  // namespace tarvo
