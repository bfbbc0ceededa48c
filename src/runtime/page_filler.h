// Commits pages of the run's heap on a helper thread, ahead of their use: a
// run that holds many megabytes (long macro values, expanded command lines)
// otherwise waits for the system to clear each page as it first touches it.
// The run's own thread never waits for the helper; a page it reaches first
// it commits itself, as it would without one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "platform/worker_threads.h"

namespace tarvo {

class PageFiller {
public:
    PageFiller() = default;
    // Waits for the helper to finish what it was asked and joins it: the
    // pages must still be the run's when it commits them.
    ~PageFiller() { stop(); }
    PageFiller(const PageFiller&) = delete;
    PageFiller& operator=(const PageFiller&) = delete;

    // Hands [pages, pages + size) to the helper, which is started on the
    // first call; false, with nothing asked, when no helper can run (one
    // processor, no thread slot left, or a start that failed). A range asked
    // for while the helper is busy replaces one still waiting.
    bool fill(char* pages, std::size_t size);
    void stop();

private:
    static void serve(void* self);
    bool start();

    std::mutex lock_;
    std::condition_variable wake_;
    char* pages_ = nullptr;  // the range waiting, if any
    std::size_t size_ = 0;
    bool stopping_ = false;
    bool started_ = false;
    bool unavailable_ = false;
    std::size_t slots_ = 0;
    WorkerThreads thread_;
};

}  // namespace tarvo
