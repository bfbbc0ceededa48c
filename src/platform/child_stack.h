// Where a run's programs start from, kept from one start to the next so that
// a start costs no mapping of its own. A system that starts programs without
// running on the caller's memory keeps nothing here.
#pragma once

namespace tarvo {

// The memory the child runs on until it runs the program; made at the first
// start and kept until the owner goes.
class ChildStack {
public:
    ChildStack() = default;
    ~ChildStack();
    ChildStack(const ChildStack&) = delete;
    ChildStack& operator=(const ChildStack&) = delete;

    // The stack's top (stacks grow down here), nullptr when there is no memory.
    void* top();

private:
    void* base_ = nullptr;
};

}  // namespace tarvo
