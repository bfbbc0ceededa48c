// The command runner's state within a run.
#pragma once

#include "platform/child_stack.h"
#include "platform/job_pool.h"
#include "platform/program_path.h"
#include "platform/unique_fd.h"
#include "tarvo/legacy.h"

namespace tarvo {

class IncludeNotes;

struct ExecState {
    // The run's registration while it waits for a separate program; in the
    // library-wide list only during spawn_and_wait.
    TermWatch watch{};
    // The file an in-process tool's output goes to, open only during the tool.
    UniqueFd redirection;
    // Why the separate program of the latest launch could not start (an
    // errno value); 0 when it started or the launch started none.
    int start_error = 0;
    // The files that program names were found to mean under the run's PATH.
    ProgramPaths program_paths;
    // Where the run's programs start from, kept from one start to the next.
    ChildStack child_stack;
    // Called before a command line is carried out: the engine's read-ahead
    // of file times ends there. nullptr: nothing to do.
    void (*before_carrying_out)() = nullptr;
    // Where a serial run's command lines hand the /showIncludes notes of
    // their programs, while the build log records the target; else nullptr.
    IncludeNotes* include_notes = nullptr;
    // The pool of job slots a parallel build shares with the calling make
    // or serves to its programs; open only while such a build goes on (and
    // closed, a served FIFO removed, however the run ends).
    JobPool job_pool;
};

}  // namespace tarvo
