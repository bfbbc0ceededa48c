// The system's clock of the calendar, and the moments it and file times give.
#pragma once

#include <cstdint>

namespace tarvo {

// A moment as the system gives it: whole seconds since 1970-01-01 00:00:00
// UTC and the nanoseconds past them (0 to 999999999).
struct WallTime {
    int64_t seconds;
    long nanoseconds;
};

// The clock's now.
WallTime wall_clock();

}  // namespace tarvo
