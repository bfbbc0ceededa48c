/*
 * Turns a stack's lowest address and size into a half-open range, asking the thread library for
 * the calling thread's values.
 */
#include "support/stack_bounds.h"

#include <pthread.h>

namespace tarvo_test {

StackBounds thread_stack() {
    StackBounds bounds;
    pthread_attr_t attr;
    // On failure the bounds stay 0 and 0, a range that contains no address.
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return bounds;
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0) bounds = stack_area(low, size);
    pthread_attr_destroy(&attr);
    return bounds;
}

StackBounds stack_area(const void* bottom, std::size_t size) {
    StackBounds bounds;
    bounds.low = reinterpret_cast<std::uintptr_t>(bottom);
    bounds.high = bounds.low + size;
    return bounds;
}

}  // namespace tarvo_test
