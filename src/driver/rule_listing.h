// A run that lists the makefile's rules for its host instead of making
// anything: target pickers and shell completion.
#pragma once

namespace tarvo {

// Reports every target of a rule line, then .DEFAULT, then every inference
// rule, to the host's rule_fn.
void report_rules();

}  // namespace tarvo
