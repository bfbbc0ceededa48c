// Bringing one target up to date.
#pragma once

#include "makefile/database.h"

namespace tarvo {

// Nonzero when the commands of the target or of anything below it were run,
// echoed under -n, passed over under -q or touched under -t; else 0.
int make_target(Target* target);

}  // namespace tarvo
