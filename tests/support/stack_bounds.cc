/*
 * Asks the system for the calling thread's stack and turns a lowest address and a size into
 * bounds, with the upper one exclusive.
 */
#include "support/stack_bounds.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace tarvo_test {

#if defined(_WIN32)
// The stack of whatever runs now: the thread's own, or a fiber's.
StackBounds thread_stack() {
    ULONG_PTR low = 0, high = 0;
    ::GetCurrentThreadStackLimits(&low, &high);
    return stack_area(reinterpret_cast<const void*>(low), high - low);
}
#else
StackBounds thread_stack() {
    StackBounds bounds;
    pthread_attr_t attr;
    // On failure the bounds stay 0 and 0, for which contains() is false at every address, since
    // none is below high.
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return bounds;
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0) bounds = stack_area(low, size);
    pthread_attr_destroy(&attr);
    return bounds;
}
#endif

StackBounds stack_area(const void* bottom, std::size_t size) {
    StackBounds bounds;
    bounds.low = reinterpret_cast<std::uintptr_t>(bottom);
    bounds.high = bounds.low + size;
    return bounds;
}

}  // namespace tarvo_test
