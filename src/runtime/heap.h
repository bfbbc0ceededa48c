// The run's heap: every allocation of a run comes from here, and whatever the
// run still holds when it ends is released in one sweep by the destructor.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo {

class RunHeap {
public:
    RunHeap() = default;
    ~RunHeap();
    RunHeap(const RunHeap&) = delete;
    RunHeap& operator=(const RunHeap&) = delete;

    // A zero-filled block, or nullptr when no memory is left (or a test asked
    // this allocation to fail).
    void* allocate(std::size_t size);
    // The block resized with its contents kept (nullptr block: a new one), or
    // nullptr on failure with the old block untouched.
    void* reallocate(void* block, std::size_t size);
    // nullptr is accepted and ignored.
    void release(void* block);

    std::size_t live_blocks() const { return live_; }
    // How many allocations were attempted so far, failed ones included.
    std::int64_t allocations() const { return attempts_; }
    // Testing: the allocation with this 0-based number fails; -1 for none.
    void fail_allocation(std::int64_t number) { fail_at_ = number; }

private:
    struct alignas(16) Header {
        Header* previous;
        Header* next;
        std::size_t size;
    };
    bool should_fail();
    void link(Header* h);
    void unlink(Header* h);

    Header* first_ = nullptr;
    std::size_t live_ = 0;
    std::int64_t attempts_ = 0;
    std::int64_t fail_at_ = -1;
};

}  // namespace tarvo
