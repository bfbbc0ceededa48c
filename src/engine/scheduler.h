// The parallel build: which target's commands may start, and how finished
// jobs are folded back into the walk.
#pragma once

namespace tarvo {

// The most jobs the host's run options allow, checked before anything is
// read: ends the run with an error for a value outside 0 .. 4096 and
// TARVO_JOBS_ALL_CORES.
void check_job_count();

// The run options' jobserver, checked before anything is read: a value
// outside 0 .. TARVO_JOBSERVER_FIFO ends the run with an error.
void check_jobserver();

// The jobs of this run: 1 (serial) unless the host asked for more, or for
// the calling make's pool (then at most 4096, or the host's count), and no
// switch that reports in order (-n -q -t -p -l -d) is given.
int job_count();

// Makes every goal but the .DEFAULT target, as the driver's serial loop does
// (with its "is up to date" line for a goal where nothing was made), running
// the commands of up to jobs targets at once.
void make_goals_in_parallel(int jobs);

}  // namespace tarvo
