// File times on the make engine's scale: nanoseconds since 1970-01-01
// 00:00:00 read on the local calendar (no zone or daylight adjustment), plus
// a fixed seven hours. Whole seconds of it are the figures the engine prints.
//
// The calendar is the engine's own: every fourth year from 1980 is a leap
// year, with no century rule, and the count runs on below 1980 with floor
// division. Real dates from 1901 to 2099 land where the clock puts them; the
// calendar text inverts the same count, so a value and its text always agree.
#pragma once

#include <cstdint>

#include "runtime/file_time_value.h"

namespace tarvo {

// 1970-01-01 to 1980-01-01, plus the fixed seven hours.
constexpr int64_t FILE_TIME_BASE = 315558000;

// A local date and time as the calendar reads it.
struct LocalDate {
    int64_t year;
    int month;  // 1..12
    int day;    // 1..31
    int hour;
    int minute;
    int second;
};

// Whole seconds on the engine's scale for a local date and time.
int64_t local_date_to_seconds(const LocalDate& date);
// The inverse: the local date and time that a count of seconds encodes.
LocalDate seconds_to_local_date(int64_t seconds);

// Whole seconds for a packed file-system time word (hours, minutes,
// seconds halved) and date word (years since 1980, month, day).
int64_t packed_to_seconds(uint16_t time_word, uint16_t date_word);

// The whole seconds of a FileTime, rounded down.
int64_t whole_seconds(FileTime time);

// "Www Mmm dd hh:mm:ss yyyy\n" for the whole seconds of time, NUL-terminated.
// out must hold CALENDAR_TEXT_SIZE bytes.
constexpr int CALENDAR_TEXT_SIZE = 48;
void calendar_text(FileTime time, char* out);

// The clock's local date and time on the engine's scale.
FileTime current_time();

// The modification time of the file or directory name (for a name with "*"
// or "?", of the first directory entry matching it), or TIME_MISSING. Prints
// the four-line warning when the file is dated after the clock.
FileTime file_time(const char* name);

// What file_time gives for name when the file exists with the modification
// time raw_time, in nanoseconds since 1970: the engine's time, with the
// warning when it is after the clock.
FileTime reported_file_time(const char* name, int64_t raw_time);

// A file system's time (seconds and nanoseconds since 1970) on the engine's
// scale, without the warning of a time after the clock: TIME_MISSING only
// where the calendar cannot hold it.
FileTime engine_time_of(int64_t seconds, uint32_t nanoseconds);

// Prints "touch('name')", sets an existing file's time to now without ever
// creating it, and returns now.
FileTime touch_file(const char* name);

}  // namespace tarvo
