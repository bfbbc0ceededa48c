// Inside the layer: the descriptors of a job pool that a wait sleeps on and
// that a started program keeps open.
#pragma once

#include "platform/job_pool.h"

namespace tarvo {

struct JobPoolAccess {
    // Readable while the pool may hold a token; NO_HANDLE: none.
    static SystemHandle token_descriptor(const JobPool& pool) { return pool.read_; }
    // Readable while the process's shared implicit slot is free, for a pool
    // joined whose run does not hold it; NO_HANDLE: none to wait for.
    static SystemHandle implicit_descriptor(const JobPool& pool);
    // The descriptors a program keeps at their own numbers (-1: none), so
    // that the pool's --jobserver-auth= names them in the program too.
    static SystemHandle kept_descriptor(const JobPool& pool, int nth) { return pool.kept_[nth]; }
};

}  // namespace tarvo
