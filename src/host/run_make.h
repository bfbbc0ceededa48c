#pragma once

namespace tarvo {

// Runs the driver for the current run, on the private stack in stack mode 1,
// and gives its status; a run ended otherwise throws RunEnded (end_run).
int run_make(int argc, char** argv);

}  // namespace tarvo
