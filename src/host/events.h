// The structured events of the run-options record: a target's visit, each
// command line, a target's end, and the rules a listing run reports. Each
// reaches the host's function on the host's stack; a field left NULL costs
// its caller one test of wants_*.
#pragma once

#include <cstdint>

#include "tarvo/tarvo.h"

namespace tarvo {

bool wants_visit_events();
bool wants_command_events();
bool wants_target_events();

void report_visit(const TarvoVisitEvent& event);
void report_command(const TarvoCommandEvent& event);
void report_target_done(const TarvoTargetEvent& event);
void report_rule(const TarvoRuleEvent& event);
void report_problem_event(const TarvoProblemEvent& event);

// 1 when the run carries its commands out; 0 under -n, -q and -t.
int32_t carries_out();

// A monotonic clock for the wall times of the events, in nanoseconds.
int64_t event_clock_ns();

}  // namespace tarvo
