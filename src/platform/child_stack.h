// Where a run's programs start from, kept from one start to the next so that
// a start costs no mapping of its own. A system that starts programs without
// running on the caller's memory keeps nothing here.
#pragma once

#if defined(_WIN32)
#include <memory>
#endif

namespace tarvo {

#if defined(_WIN32)
struct ProgramGroup;
#endif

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

#if defined(_WIN32)
    // Windows starts a program with no stack of the caller's: what a run's
    // programs share there is their job object and completion port, made at
    // the first start and held until the owner and the last of them have gone.
    // nullptr when the system has none to give, or, with make false, when no
    // program has started yet.
    std::shared_ptr<ProgramGroup> group(bool make = true);
#endif

private:
    void* base_ = nullptr;
#if defined(_WIN32)
    std::shared_ptr<ProgramGroup> group_;
#endif
};

}  // namespace tarvo
