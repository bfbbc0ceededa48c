// The job count of tarvo: -j N, -jN, --jobs N, --jobs=N, and -j or --jobs
// alone for every core of the process's affinity mask, wherever they stand
// among the arguments (option_table.cc).
// They are tarvo's own options, taken out before the library sees the
// arguments (whose own parser knows no -j).
#pragma once

#include <string>

namespace tarvo_cli {

// Whether the argument after -j or --jobs is its count (a number, signed
// or not, which may still be out of range): "-j all" builds the goal all.
// GNU make reads "--jobs 3" so too.
bool is_job_count(const char* text);

// Sets jobs from a job option's value: nullptr (none) for every core (-1),
// else the count, of which the last one given counts. error: set when the
// count is not 1 to 4096.
void set_job_count(const char* value, int& jobs, std::string& error);

}  // namespace tarvo_cli
