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

// A moment on the local calendar: the year in full, the month and day from 1.
struct LocalCalendar {
    int64_t year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};

// seconds since the epoch on the local calendar, by the zone's rules as the
// system reads them for the process; false when the system cannot read them.
bool read_local_calendar(int64_t seconds, LocalCalendar* calendar);

}  // namespace tarvo
