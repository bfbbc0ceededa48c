// Windows' makes keep their pool of job slots in a named semaphore; joining
// and serving one come with the programs that would share it (the next
// step). Until then no pool opens here, and a run runs as it does without.
#include <cerrno>

#include "platform/job_pool.h"
#include "platform/job_pool_access.h"

namespace tarvo {

SystemHandle JobPoolAccess::implicit_descriptor(const JobPool&) { return NO_HANDLE; }

bool JobPool::join(const char*, ImplicitSlot) { return false; }

int JobPool::serve(PoolForm, int, const char*) { return ENOSYS; }

bool JobPool::try_take_implicit() { return false; }

void JobPool::give_back_implicit() { holds_implicit_ = false; }

bool JobPool::try_take(char*) { return false; }

void JobPool::give_back(char) {}

int JobPool::take_all() { return 0; }

void JobPool::close() {
    holds_implicit_ = served_ = shares_implicit_ = false;
    tokens_ = 0;
    auth_[0] = '\0';
}

}  // namespace tarvo
