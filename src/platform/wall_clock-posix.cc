/*
 * Reads the real-time clock, and splits a count of seconds into local calendar fields through
 * localtime_r, which fills the caller's own buffer.
 */
#include "platform/wall_clock.h"

#include <time.h>

namespace tarvo {

WallTime wall_clock() {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return WallTime{now.tv_sec, now.tv_nsec};
}

bool read_local_calendar(int64_t seconds, LocalCalendar* calendar) {
    static_assert(sizeof(time_t) == sizeof(int64_t));
    time_t moment = static_cast<time_t>(seconds);
    struct tm read;
    // Fails when the year does not fit in tm_year, an int.
    if (!::localtime_r(&moment, &read)) return false;
    *calendar = LocalCalendar{read.tm_year + 1900LL, read.tm_mon + 1, read.tm_mday,
                              read.tm_hour,          read.tm_min,     read.tm_sec};
    return true;
}

}  // namespace tarvo
