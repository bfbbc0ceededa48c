// Helper threads that a run starts for work of its own and joins before it
// ends. The work they run must never call into the host, a tool or the run's
// heap: they have no run of their own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo {

// The processors this process may run on (its affinity mask), at least 1.
std::size_t usable_processors();

class WorkerThreads {
public:
    using Entry = void (*)(void* context);
    static constexpr std::size_t MOST = 16;

    WorkerThreads() = default;
    // Joins whatever is still running.
    ~WorkerThreads() { join(); }
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Starts up to wanted threads (at most MOST), each running
    // entry(context), and gives how many started: fewer when the system
    // could start no more. Call once, and join before calling again.
    std::size_t start(std::size_t wanted, Entry entry, void* context);
    // Waits for every started thread to return.
    void join();
    std::size_t count() const { return count_; }

private:
    static void* run_entry(void* self);

    Entry entry_ = nullptr;
    void* context_ = nullptr;
    // The system's names of the threads, wide enough for either system's.
    std::uintptr_t threads_[MOST] = {};
    std::size_t count_ = 0;
};

// The library-wide budget of helper threads, shared by every run of the
// process: takes up to wanted slots and gives how many it got (0 when none is
// free). Every slot taken is given back with release_worker_slots.
std::size_t take_worker_slots(std::size_t wanted);
void release_worker_slots(std::size_t count);

}  // namespace tarvo
