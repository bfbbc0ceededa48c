// A host's request to stop, shared by every run it is given to. The request
// comes from any thread or from a signal handler, so making it takes no lock
// and no memory; a run sees it by one load, and its waits sleep on a
// descriptor that becomes readable at the first request and another that
// becomes readable at the second, so that neither wakes a wait twice.
#pragma once

#include <atomic>

#include "platform/system_handle.h"

namespace tarvo {

class CancelFlag {
public:
    CancelFlag() = default;
    ~CancelFlag();
    CancelFlag(const CancelFlag&) = delete;
    CancelFlag& operator=(const CancelFlag&) = delete;

    // Makes the descriptors; false when the system has none to give.
    bool open();
    // Async-signal-safe. Requests are counted and never taken back.
    void request() noexcept;
    int requests() const noexcept { return requests_.load(std::memory_order_relaxed); }
    // The descriptor that is readable once the nth request (1 or 2) is made.
    SystemHandle wake_descriptor(int nth) const noexcept { return nth == 1 ? first_ : second_; }

private:
    std::atomic<int> requests_{0};
    SystemHandle first_ = NO_HANDLE;
    SystemHandle second_ = NO_HANDLE;
};

}  // namespace tarvo
