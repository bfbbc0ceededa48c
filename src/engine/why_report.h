// Why a target would be remade: what the build log holds of it, set beside
// the files and the makefile as they stand now, in the words of -d.
#pragma once

namespace tarvo {

// Prints the record of the target named name: its last commands' outcome
// and duration, its file against the one they left, each recorded
// dependency with its time now (newer, or missing), the first of its
// command lines that expands otherwise than recorded, and the decision the
// next run would take from the files as they stand (a dependency that run
// remakes first may remake it too). Reads the log, writes nothing. A name
// neither the makefile nor the log knows ends the run with "don't know how
// to make".
void report_why(const char* name);

}  // namespace tarvo
