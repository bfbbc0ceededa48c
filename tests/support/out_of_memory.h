// Fails each allocation of a build in turn: allocation 0, 1, 2, ... of the
// run. Every such run must end with status 1 and "out of memory" (or the
// message the failing step gives instead), leave no descriptor open, and the
// loop ends with a run that reaches no failing allocation and succeeds.
#pragma once

#include <functional>
#include <string>

#include "support/test_host.h"

namespace tarvo_test {

// build runs one build on the given host and returns its status. accepted
// tells whether the output of a failed run is right; by default it must
// contain "out of memory".
void expect_every_allocation_failure_handled(
    const std::function<int(TestHost&)>& build, int expected_status = 0,
    const std::function<bool(const std::string&)>& accepted = nullptr);

}  // namespace tarvo_test
