// The main sequence of one run.
#pragma once

namespace tarvo {

// Options, predefined macros, the makefile, inference rules, the goals.
// Gives the run's status once every goal is made; every other way out ends
// the run through end_run. A run that ends well throws nothing: the first
// throw of a process costs it the unwinder's setup.
int run_driver(int argc, char** argv);

}  // namespace tarvo
