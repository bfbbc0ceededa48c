/*
 * Turns the target, slot and start time kept since construction into one event for the host, or
 * does nothing if none is wanted.
 */
#include "engine/target_end.h"

#include "host/events.h"

namespace tarvo {

void TargetEnd::report(int32_t status, bool cut_off) const {
    if (!wanted_) return;
    TarvoTargetEvent event{};
    event.size = sizeof event;
    event.target = target_->name();
    event.status = status;
    event.cut_off = cut_off ? 1 : 0;
    event.wall_ns = event_clock_ns() - start_;
    event.carried_out = carries_out();
    event.slot = slot_;
    report_target_done(event);
}

}  // namespace tarvo
