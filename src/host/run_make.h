#pragma once

namespace tarvo {

// Starts the driver for the current run. Never returns: the run ends by
// throwing RunEnded (end_run).
[[noreturn]] void run_make(int argc, char** argv);

}  // namespace tarvo
