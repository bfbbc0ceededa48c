// Where a parallel build's jobs take their slots: all its own, or from a
// job pool shared with the other processes of a build (GNU make's
// jobserver), whose implicit slot runs the first job and whose tokens run
// every further one.
#pragma once

#include <cstddef>
#include <vector>

#include "runtime/memory.h"

namespace tarvo {

class JobPool;

// Opens the run's job pool as its run options ask, for a build of jobs
// jobs (job_count): joins the calling make's pool, whose --jobserver-auth=
// the run's MAKEFLAGS names, or, for more than one job, serves a pool of
// jobs - 1 tokens and adds "-jN --jobserver-auth=..." to the MAKEFLAGS of
// the run's programs. Gives the jobs the build runs: 1 when the calling
// make's pool cannot be joined, which is said in a warning.
int open_job_pool(int jobs);

// At the end of a parallel build, once every slot is given back: a served
// pool counts its tokens and says how many were not given back (unless
// canceled programs were stopped, which may have kept theirs); the pool is
// closed.
void close_job_pool(bool programs_stopped);

class JobSlots {
public:
    // pool nullptr (or not open): every slot up to most is the run's own.
    JobSlots(JobPool* pool, std::size_t most);
    ~JobSlots() { give_back_beyond(0); }
    JobSlots(const JobSlots&) = delete;
    JobSlots& operator=(const JobSlots&) = delete;

    // The pool whose slot a wait may end for; nullptr without one.
    const JobPool* pool() const { return pool_; }
    // Whether a job beyond the count running has a slot: one held already
    // or one taken now, the implicit slot before a token. Never sleeps.
    bool slot_for(std::size_t running);
    // Gives back every slot held beyond count: the latest tokens first (each
    // byte as it was read), the implicit slot last.
    void give_back_beyond(std::size_t count);

private:
    std::size_t held() const;

    JobPool* pool_;
    // Reserved for every job at the start: giving back never allocates.
    std::vector<char, RunAllocator<char>> tokens_;
};

}  // namespace tarvo
