// A manual-reset event: it stays set for every wait until the sleeper clears it.
#include "platform/wake_event.h"

#include "platform/system_text-windows.h"

namespace tarvo {

SystemHandle make_wake_event() {
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event ? as_system_handle(event) : NO_HANDLE;
}

void set_wake_event(SystemHandle event) { ::SetEvent(as_handle(event)); }

void clear_wake_event(SystemHandle event) { ::ResetEvent(as_handle(event)); }

void close_wake_event(SystemHandle event) { ::CloseHandle(as_handle(event)); }

}  // namespace tarvo
