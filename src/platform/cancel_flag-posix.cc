// The wake descriptors are eventfds that are written and never read: a
// readable one stays readable for every run that sleeps on it.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/cancel_flag.h"

namespace tarvo {

CancelFlag::~CancelFlag() {
    if (first_ >= 0) ::close(first_);
    if (second_ >= 0) ::close(second_);
}

bool CancelFlag::open() {
    first_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    second_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return first_ >= 0 && second_ >= 0;
}

void CancelFlag::request() noexcept {
    int saved = errno;  // a signal handler must leave errno as it found it
    int nth = requests_.fetch_add(1, std::memory_order_relaxed) + 1;
    const uint64_t one = 1;
    ssize_t written = ::write(nth == 1 ? first_ : second_, &one, sizeof one);
    (void)written;  // a full counter is readable already
    errno = saved;
}

}  // namespace tarvo
