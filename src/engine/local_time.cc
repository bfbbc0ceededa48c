/*
 * Turns seconds since the epoch into local seconds with few calls to the system. to_local_seconds
 * picks the hour's slot, has look_at measure the hour if the slot does not hold it yet, then adds
 * the shift or reads that one second directly.
 */
#include "engine/local_time.h"

#include "engine/file_time.h"
#include "platform/wall_clock.h"

namespace tarvo {

namespace {

constexpr int64_t SECONDS_PER_HOUR = 3600;

bool read_local(int64_t seconds, int64_t& local) {
    LocalCalendar calendar;
    if (!read_local_calendar(seconds, &calendar)) return false;
    LocalDate date{calendar.year, calendar.month, calendar.day, calendar.hour, calendar.minute, calendar.second};
    local = local_date_to_seconds(date);
    return true;
}

// Rounds down, so that -1 belongs to hour -1 and not to hour 0.
int64_t hour_of(int64_t seconds) {
    int64_t hour = seconds / SECONDS_PER_HOUR;
    return (seconds % SECONDS_PER_HOUR < 0) ? hour - 1 : hour;
}

}  // namespace

LocalTimeCache::Hour LocalTimeCache::look_at(int64_t number) {
    Hour hour{number, 0, Kind::changing};
    // An hour at either end of the range is cut off: read it second by second.
    if (number <= INT64_MIN / SECONDS_PER_HOUR || number >= INT64_MAX / SECONDS_PER_HOUR) return hour;
    int64_t first = number * SECONDS_PER_HOUR;
    int64_t last = first + (SECONDS_PER_HOUR - 1);
    int64_t first_local, last_local;
    // An end the system cannot read leaves the hour changing, so each second reports its own
    // failure.
    if (!read_local(first, first_local) || !read_local(last, last_local)) return hour;
    if (first_local - first != last_local - last) return hour;
    hour.shift = first_local - first;
    hour.kind = Kind::steady;
    return hour;
}

bool LocalTimeCache::to_local_seconds(int64_t seconds, int64_t& local) {
    int64_t number = hour_of(seconds);
    // Hours 32 apart share a slot and replace each other; the unsigned cast keeps a negative
    // hour's index in range, -1 giving 31.
    Hour& hour = hours_[static_cast<uint64_t>(number) % HOURS];
    if (hour.kind == Kind::unseen || hour.number != number) hour = look_at(number);
    if (hour.kind == Kind::changing) return read_local(seconds, local);
    local = seconds + hour.shift;
    return true;
}

}  // namespace tarvo
