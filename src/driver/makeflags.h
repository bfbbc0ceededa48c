// The MAKEFLAGS variable: words read like arguments, before them.
#pragma once

#include <vector>

#include "runtime/memory.h"

namespace tarvo {

using WordList = std::vector<const char*, RunAllocator<const char*>>;

// Hands every word of MAKEFLAGS, if set, to handle_argument, except the words
// of GNU make's own form (a tarvo run from a GNU make recipe inherits them):
// "--" and all after it, "--option", "-j", "-j<digits>", and, when MAKELEVEL
// is set and not empty, a first word of letters only. Returns those words,
// which live until the end of the run.
WordList handle_makeflags();

// Under -d, one line for each word handle_makeflags passed over. Called once
// every argument is handled, so that a later -d counts too.
void report_skipped_makeflags(const WordList& words);

}  // namespace tarvo
