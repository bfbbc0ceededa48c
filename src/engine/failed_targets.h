// Keeping going after a failure: the targets not made because of errors,
// and the status the run ends with once every other goal is made.
#pragma once

#include <vector>

#include "makefile/database.h"
#include "runtime/memory.h"

namespace tarvo {

// A bit of a visit's result beside "commands were handed on" (1): the
// target was not made because of an error. Only a keep-going run gives it.
constexpr int VISIT_FAILED = 2;

struct FailedTargets {
    // In the order they were found failed, each once.
    std::vector<const Target*, RunAllocator<const Target*>> not_made;
    int first_status = 0;  // the status of the first failure
};

// Marks the target failed and lists it. status: that of its own failure,
// 0 for a target not made because something it depends on failed.
void note_failed(Target* target, int status);

// At the end of a keep-going run with failures: prints the line that names
// the targets not made, as a diagnostic's printed text, and ends the run
// with the first failure's status. Returns when nothing failed.
void end_if_targets_failed();

}  // namespace tarvo
