// The directory a run works in, as the host's options name it.
#pragma once

namespace tarvo {

// Takes the directory the host's options name (none: the process's working
// directory) as the current run's, and sets PWD to it in the run's
// environment. A directory that cannot be used ends the run with
// "can't use directory 'DIR': REASON".
void open_run_directory();

}  // namespace tarvo
