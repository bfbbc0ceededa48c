/*
 * Hands page ranges from the run's thread to one helper through a single pending slot, pages_ and
 * size_, guarded by lock_, with wake_ signalling a new range or the stop.
 */
#include "runtime/page_filler.h"

#include "platform/pages.h"

namespace tarvo {

bool PageFiller::start() {
    // With one processor the helper would only take turns with the run.
    if (usable_processors() < 2) return false;
    slots_ = take_worker_slots(1);
    if (slots_ == 0) return false;
    if (thread_.start(1, serve, this) == 1) return true;
    release_worker_slots(slots_);
    slots_ = 0;
    return false;
}

bool PageFiller::fill(char* pages, std::size_t size) {
    if (unavailable_) return false;
    if (!started_) {
        started_ = true;
        if (!start()) {
            // Remembered, so that later calls return false at once instead of trying to start
            // again.
            unavailable_ = true;
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        pages_ = pages;
        size_ = size;
    }
    wake_.notify_one();
    return true;
}

void PageFiller::serve(void* self) {
    auto* filler = static_cast<PageFiller*>(self);
    std::unique_lock<std::mutex> guard(filler->lock_);
    for (;;) {
        filler->wake_.wait(guard, [filler] { return filler->stopping_ || filler->pages_; });
        if (filler->stopping_) return;
        char* pages = filler->pages_;
        std::size_t size = filler->size_;
        // Emptied under the lock but populated outside it, so fill() can post the next range
        // without waiting for this one.
        filler->pages_ = nullptr;
        guard.unlock();
        populate_pages(pages, size);
        guard.lock();
    }
}

void PageFiller::stop() {
    if (thread_.count() == 0) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        // Drops a range still waiting; one already taken is finished before the join.
        pages_ = nullptr;
    }
    wake_.notify_one();
    thread_.join();
    release_worker_slots(slots_);
    slots_ = 0;
}

}  // namespace tarvo
