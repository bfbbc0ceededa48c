#include "platform/worker_threads.h"

#include <windows.h>

#include "platform/processors.h"

namespace tarvo {

namespace {

// Helper threads only read file times and the like: a small stack does.
constexpr std::size_t STACK_SIZE = 256 * 1024;

struct Start {
    WorkerThreads::Entry entry;
    void* context;
};

}  // namespace

std::size_t usable_processors() { return static_cast<std::size_t>(AffinityProcessorCount()); }

void* WorkerThreads::run_entry(void* self) {
    auto* threads = static_cast<WorkerThreads*>(self);
    threads->entry_(threads->context_);
    return nullptr;
}

std::size_t WorkerThreads::start(std::size_t wanted, Entry entry, void* context) {
    entry_ = entry;
    context_ = context;
    // No signals to block here: the console's control events come on a
    // thread of the system's own.
    auto begin = [](void* self) -> DWORD {
        run_entry(self);
        return 0;
    };
    while (count_ < wanted && count_ < MOST) {
        HANDLE thread = ::CreateThread(nullptr, STACK_SIZE, begin, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (!thread) break;
        threads_[count_++] = reinterpret_cast<std::uintptr_t>(thread);
    }
    return count_;
}

void WorkerThreads::join() {
    while (count_ > 0) {
        HANDLE thread = reinterpret_cast<HANDLE>(threads_[--count_]);
        ::WaitForSingleObject(thread, INFINITE);
        ::CloseHandle(thread);
    }
}

}  // namespace tarvo
