// Where a stack lies, to tell which stack a piece of code ran on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo_test {

struct StackBounds {
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;
    bool contains(const void* address) const {
        auto a = reinterpret_cast<std::uintptr_t>(address);
        return a >= low && a < high;
    }
};

// The calling thread's own stack, as the thread library knows it. Call it on
// that stack, before any run moves elsewhere.
StackBounds thread_stack();

// The stack of a fiber or other area given by its lowest address and size.
StackBounds stack_area(const void* bottom, std::size_t size);

}  // namespace tarvo_test
