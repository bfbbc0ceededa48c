// Work that must run on the host's own stack while the run may be on the
// library's private stack.
#pragma once

namespace tarvo {

// Calls fn(context) on the host's stack: directly when the run is there
// already, else across a switch and back. An exception fn throws is carried
// back and rethrown on the stack the caller is on.
void call_on_host_stack(void (*fn)(void* context), void* context);

}  // namespace tarvo
