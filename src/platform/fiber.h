// A fiber: a second stack of execution on the calling thread, entered from
// the thread's stack and left back to it at well-defined points. Switches are
// strictly nested: only the side that resumed a fiber is ever returned to.
#pragma once

#include <cstddef>

namespace tarvo {

struct FiberHeader;

class Fiber {
public:
    using Entry = void (*)(void* context);

    Fiber() = default;
    // Unmaps the stack. The fiber must have finished, or never have started:
    // a suspended fiber's frames would be abandoned.
    ~Fiber();
    Fiber(const Fiber&) = delete;
    Fiber& operator=(const Fiber&) = delete;

    // Maps a stack of at least size bytes, with an inaccessible guard page
    // below it so that an overflow faults at once, on which entry(context)
    // will run. entry must not throw. False when the memory cannot be mapped.
    bool create(std::size_t size, Entry entry, void* context);

    // From the side that owns the fiber: continue on the fiber's stack
    // (starting entry the first time) until it suspends or entry returns.
    void resume();
    // From the fiber's stack: continue where the last resume was called;
    // returns when the fiber is resumed again.
    void suspend();

    // True while execution is on the fiber's stack.
    bool running() const { return running_; }
    // True once entry has returned; the fiber cannot be resumed then.
    bool finished() const { return finished_; }

    // The usable stack: its lowest address and size in bytes.
    const void* stack_bottom() const;
    std::size_t stack_size() const;

private:
    // Each system's body keeps its own record of the switches there.
    friend struct FiberHeader;

    static void start(unsigned high, unsigned low);
    // Leaves the fiber's stack; dying: it will never be resumed.
    void switch_to_owner(bool dying);

    void* mapping_ = nullptr;
    std::size_t mapping_size_ = 0;
    FiberHeader* header_ = nullptr;
    Entry entry_ = nullptr;
    void* context_ = nullptr;
    bool running_ = false;
    bool finished_ = false;
};

// Testing: how many fiber stacks are mapped in the process right now; and
// the next create on this thread fails as if no memory were left.
std::size_t testing_mapped_fibers();
void testing_fail_next_fiber();

}  // namespace tarvo
