// Tasks: every thread that calls the library is a task with a small handle.
#pragma once

#include <cstdint>

namespace tarvo {

// The calling thread's task handle: 16-bit, never 0, never reused while the
// thread lives.
uint16_t GetCurrentTask();

}  // namespace tarvo
