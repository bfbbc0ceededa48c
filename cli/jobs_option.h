// The job count of tarvo: -j N, -jN, --jobs N, --jobs=N, and -j or --jobs
// alone for every core of the process's affinity mask, wherever they stand
// among the arguments.
// They are tarvo's own options, taken out before the library sees the
// arguments (whose own parser knows no -j).
#pragma once

#include <string>
#include <vector>

namespace tarvo_cli {

struct JobsOption {
    int jobs = 0;       // 0: none given (serial); -1: every core
    bool given = false;
    std::string error;  // non-empty: a count that is not 1 to 4096
};

// Takes every job option out of arguments (argv[1..], argv[0] kept); the
// last one given counts.
JobsOption take_jobs_option(std::vector<char*>& arguments);

}  // namespace tarvo_cli
