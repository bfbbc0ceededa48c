#include "platform/worker_threads.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

namespace tarvo {

namespace {

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));

// Helper threads only read file times and the like: a small stack does.
// The sanitizers' frames are larger, so the stack is left at its default
// size there.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t STACK_SIZE = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t STACK_SIZE = 0;
#else
constexpr std::size_t STACK_SIZE = 256 * 1024;
#endif
#else
constexpr std::size_t STACK_SIZE = 256 * 1024;
#endif

}  // namespace

std::size_t usable_processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<std::size_t>(count) : 1;
}

void* WorkerThreads::run_entry(void* self) {
    auto* threads = static_cast<WorkerThreads*>(self);
    threads->entry_(threads->context_);
    return nullptr;
}

std::size_t WorkerThreads::start(std::size_t wanted, Entry entry, void* context) {
    entry_ = entry;
    context_ = context;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return 0;
    if (STACK_SIZE != 0) pthread_attr_setstacksize(&attributes, STACK_SIZE);
    // The helpers start with every signal blocked (a thread takes its
    // creator's mask): a signal sent to the process is the host's to take on
    // a thread of its own, never on one of the library's.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    while (count_ < wanted && count_ < MOST) {
        pthread_t thread;
        if (pthread_create(&thread, &attributes, run_entry, this) != 0) break;
        threads_[count_++] = static_cast<std::uintptr_t>(thread);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attributes);
    return count_;
}

void WorkerThreads::join() {
    while (count_ > 0) pthread_join(static_cast<pthread_t>(threads_[--count_]), nullptr);
}

}  // namespace tarvo
