// An eventfd: readable while its counter is above zero, which a read clears.
#include "platform/wake_event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace tarvo {

SystemHandle make_wake_event() { return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

void set_wake_event(SystemHandle event) {
    uint64_t one = 1;
    ssize_t ignored = ::write(event, &one, sizeof one);
    (void)ignored;  // a full counter is readable already
}

void clear_wake_event(SystemHandle event) {
    uint64_t count;
    ssize_t ignored = ::read(event, &count, sizeof count);
    (void)ignored;  // nonblocking: nothing to clear is no error
}

void close_wake_event(SystemHandle event) { ::close(event); }

}  // namespace tarvo
