// The wake handles are manual-reset events that are set and never cleared:
// a set one ends every wait on it, for every run.
#include "platform/cancel_flag.h"

#include "platform/system_text-windows.h"

namespace tarvo {

CancelFlag::~CancelFlag() {
    if (first_ != NO_HANDLE) ::CloseHandle(as_handle(first_));
    if (second_ != NO_HANDLE) ::CloseHandle(as_handle(second_));
}

bool CancelFlag::open() {
    HANDLE first = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE second = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    first_ = first ? as_system_handle(first) : NO_HANDLE;
    second_ = second ? as_system_handle(second) : NO_HANDLE;
    return first && second;
}

// Called from a console control handler, on a thread of the system's own.
void CancelFlag::request() noexcept {
    int nth = requests_.fetch_add(1, std::memory_order_relaxed) + 1;
    SystemHandle event = nth == 1 ? first_ : second_;
    if (nth <= 2 && event != NO_HANDLE) ::SetEvent(as_handle(event));
}

}  // namespace tarvo
