// The input of the whole-run harnesses and the host they run it with.
//
// Input, split at each byte 1: the makefile; the file "1" it may include;
// the response file "2"; MAKEFLAGS; the arguments, one a line. Switches
// that touch (-t, -nt) or read standard input (-f-, -f -) are made harmless
// wherever they stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tarvo/tarvo.h"

namespace fuzz_run {

// Writes the makefile, "1" and "2" into the current directory and sets or
// clears MAKEFLAGS; gives the argument words that follow argv[0] and fixed.
std::vector<std::string> lay_out_input(const uint8_t* data, std::size_t size);

// argv for the words of a run (argv[0] first), pointing into them, with
// the closing null pointer.
std::vector<char*> argument_vector(std::vector<std::string>& words);

// How many entries the current directory has.
std::size_t scratch_entries();

// A host record whose functions read every text they are handed and whose
// progress_fn cancels the run at its budget'th poll.
HostCallbacks reading_host(int16_t budget);

}  // namespace fuzz_run
