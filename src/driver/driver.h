// The main sequence of one run.
#pragma once

namespace tarvo {

// Options, predefined macros, the makefile, inference rules, the goals; ends
// the run through end_run and never returns.
[[noreturn]] void run_driver(int argc, char** argv);

}  // namespace tarvo
