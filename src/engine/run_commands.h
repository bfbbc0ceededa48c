// Running a target's commands.
#pragma once

#include "makefile/database.h"

namespace tarvo {

// 0 when the target has no command block. Otherwise touches the target
// under -t, or defines $*, $< and $@, tells the host's target_fn and hands
// each command line to the interpreter in order; then stores the target's
// fresh time and returns 1. A failing command ends the run instead, or,
// when the run keeps going, fails the target: VISIT_FAILED.
int run_commands(Target* target);

// Defines $*, $< and $@ for the target, in that order.
void define_target_macros(const Target* target);

}  // namespace tarvo
