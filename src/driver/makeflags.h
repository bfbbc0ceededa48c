// The MAKEFLAGS variable: words read like arguments, before them.
#pragma once

#include <vector>

#include "runtime/memory.h"

namespace tarvo {

// A word, or one letter of GNU make's first word, that handle_makeflags
// passed over. text lives until the end of the run.
struct SkippedWord {
    const char* text;
    bool letter;  // only text's first character counts
};

using SkippedWords = std::vector<SkippedWord, RunAllocator<SkippedWord>>;

// Hands every word of MAKEFLAGS, if set, to handle_argument, except the words
// of GNU make's own form (a tarvo run from a GNU make recipe inherits them):
// "--" and all after it, "--option", "-j", "-j<digits>", and, when MAKELEVEL
// is set and not empty, "-l<load>", "-I<dir>" and "-O<mode>". Under
// MAKELEVEL a first word of letters only holds GNU make's one-letter flags:
// n, s, i, q and t are taken as the switches of those letters, k as
// keep-going, and every other letter is passed over. Returns what was
// passed over.
SkippedWords handle_makeflags();

// Under -d, one line for each word or letter handle_makeflags passed over.
// Called once every argument is handled, so that a later -d counts too.
void report_skipped_makeflags(const SkippedWords& words);

}  // namespace tarvo
