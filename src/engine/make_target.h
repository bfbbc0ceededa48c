// Bringing one target up to date.
#pragma once

#include "makefile/database.h"

namespace tarvo {

// Makes the dependencies depth first in dependency order, then the target
// when a dependency is strictly newer or it has commands and no
// dependencies. No target is marked as made: one reached along several paths
// is visited on each. Defines $$, $? and $** for the target's commands.
// Nonzero when the commands of the target or of anything below it were run,
// echoed under -n, passed over under -q or touched under -t; else 0. With
// the VISIT_FAILED bit when a keep-going run could not make the target.
//
// The walk keeps its own stack on the run's heap, so the depth of a chain is
// bounded by memory, not by the thread's stack.
int make_target(Target* target);

}  // namespace tarvo
