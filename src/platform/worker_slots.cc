// The budget of helper threads is the same on every system: a count under a lock.
#include "platform/worker_threads.h"

#include <mutex>

namespace tarvo {

namespace {

constexpr std::size_t PROCESS_SLOTS = 32;

std::mutex slots_lock;
std::size_t slots_taken = 0;

}  // namespace

std::size_t take_worker_slots(std::size_t wanted) {
    std::lock_guard<std::mutex> guard(slots_lock);
    std::size_t free = PROCESS_SLOTS - slots_taken;
    std::size_t got = wanted < free ? wanted : free;
    slots_taken += got;
    return got;
}

void release_worker_slots(std::size_t count) {
    std::lock_guard<std::mutex> guard(slots_lock);
    slots_taken -= count;
}

}  // namespace tarvo
