/*
 * Converts epoch seconds to the engine's local seconds through a small table of hours. A lookup
 * picks the slot for its hour, refills it through look_at when it holds another hour, and then
 * adds the stored shift or, in a changing hour, asks localtime_r directly.
 */
#include "engine/local_time.h"

#include "engine/file_time.h"

namespace tarvo {

namespace {

constexpr int64_t SECONDS_PER_HOUR = 3600;

bool read_local(time_t seconds, int64_t& local) {
    struct tm calendar;
    if (!::localtime_r(&seconds, &calendar)) return false;
    LocalDate date{calendar.tm_year + 1900LL, calendar.tm_mon + 1, calendar.tm_mday,
                   calendar.tm_hour,          calendar.tm_min,     calendar.tm_sec};
    local = local_date_to_seconds(date);
    return true;
}

// Division truncates toward zero, so a negative remainder takes one hour more off: second -1
// belongs to hour -1, not 0.
int64_t hour_of(time_t seconds) {
    int64_t hour = seconds / SECONDS_PER_HOUR;
    return (seconds % SECONDS_PER_HOUR < 0) ? hour - 1 : hour;
}

}  // namespace

LocalTimeCache::Hour LocalTimeCache::look_at(int64_t number) {
    Hour hour{number, 0, Kind::changing};
    // An hour at either end of the range is cut off: read it second by second.
    if (number <= INT64_MIN / SECONDS_PER_HOUR || number >= INT64_MAX / SECONDS_PER_HOUR) return hour;
    time_t first = static_cast<time_t>(number * SECONDS_PER_HOUR);
    time_t last = first + (SECONDS_PER_HOUR - 1);
    int64_t first_local, last_local;
    if (!read_local(first, first_local) || !read_local(last, last_local)) return hour;
    if (first_local - first != last_local - last) return hour;
    hour.shift = first_local - first;
    hour.kind = Kind::steady;
    return hour;
}

bool LocalTimeCache::to_local_seconds(time_t seconds, int64_t& local) {
    int64_t number = hour_of(seconds);
    // The unsigned cast keeps the index in range for negative hours: -1 gives slot 31. Hours 32
    // apart share a slot and displace each other.
    Hour& hour = hours_[static_cast<uint64_t>(number) % HOURS];
    if (hour.kind == Kind::unseen || hour.number != number) hour = look_at(number);
    if (hour.kind == Kind::changing) return read_local(seconds, local);
    local = seconds + hour.shift;
    return true;
}

}  // namespace tarvo
