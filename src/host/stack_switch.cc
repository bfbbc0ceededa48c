#include "host/stack_switch.h"

namespace tarvo {

void call_on_host_stack(void (*fn)(void* context), void* context) { fn(context); }

}  // namespace tarvo
