#include "engine/file_time.h"

#include <cstdio>

#include "makefile/pattern.h"
#include "host/instance.h"
#include "host/output.h"
#include "platform/files.h"
#include "runtime/directory.h"
#include "runtime/memory.h"
#include "runtime/owned_text.h"
#include "runtime/run_ground.h"

namespace tarvo {

namespace {

constexpr int64_t SECONDS_PER_DAY = 86400;

// Days of a common year before each month, as (month - 1) * 30 plus these.
constexpr int8_t DAYS_BEFORE_MONTH_CORRECTION[12] = {0, 1, -1, 0, 0, 1, 1, 2, 3, 3, 4, 4};

int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

bool is_leap_offset(int64_t year_offset) { return floor_mod(year_offset, 4) == 0; }

// Days from 1980-01-01 to the first day of the year 1980 + offset.
int64_t days_before_year(int64_t year_offset) {
    return year_offset * 365 + floor_div(year_offset + 3, 4);
}

int days_before_month(int month, bool leap) {
    int days = (month - 1) * 30 + DAYS_BEFORE_MONTH_CORRECTION[month - 1];
    return days + ((leap && month >= 3) ? 1 : 0);
}

FileTime local_time_to_file_time(int64_t seconds, long nanoseconds) {
    int64_t local;
    if (!run().local_time.to_local_seconds(seconds, local)) return TIME_MISSING;
    // Beyond the nanosecond scale (some 292 years from 1970 either way) a
    // time is held at its end; the two reserved values never stand for a
    // file that exists.
    FileTime time;
    if (__builtin_mul_overflow(local, NANOS_PER_SECOND, &time) || __builtin_add_overflow(time, nanoseconds, &time))
        return local < 0 ? TIME_MISSING + 1 : std::numeric_limits<FileTime>::max();
    return time <= TIME_MISSING ? TIME_MISSING + 1 : time;
}

void warn_if_future(const char* name, FileTime time) {
    // A time the clock has already shown is not in the future: most files
    // are older than the run, and each then costs no reading of the clock.
    FileTime& seen = run().clock_seen;
    if (time <= seen) return;
    FileTime now = current_time();
    if (now > seen) seen = now;
    if (now >= time) return;
    char file_text[CALENDAR_TEXT_SIZE];
    char now_text[CALENDAR_TEXT_SIZE];
    calendar_text(time, file_text);
    calendar_text(now, now_text);
    print_out("File '%s' is newer than system time.\n", name);
    print_out("File time = %lld, system time = %lld\n", static_cast<long long>(whole_seconds(time)),
              static_cast<long long>(whole_seconds(now)));
    print_out("File time = '%s'\n", file_text);
    print_out("Sys  time = '%s'\n", now_text);
}

FileTime stat_time(const char* path) {
    FileFacts facts = look_up_file(run_directory_fd(), path, SymbolicLinks::followed);
    if (!facts.exists) return TIME_MISSING;
    return local_time_to_file_time(facts.modified.seconds, facts.modified.nanoseconds);
}

// The time of the first entry, in directory order, that the last component
// of name matches.
FileTime first_match_time(const char* name) {
    std::size_t dir_length = directory_part_length(name);
    OwnedText directory(dup_string(name, dir_length));
    DirectoryListing listing;
    if (!listing.read(directory.text)) return TIME_MISSING;
    for (const char* entry : listing.names()) {
        if (!match_pattern(name + dir_length, entry)) continue;
        OwnedText path(path_in_directory(name, dir_length, entry));
        return stat_time(path.text);
    }
    return TIME_MISSING;
}

}  // namespace

int64_t local_date_to_seconds(const LocalDate& date) {
    int64_t offset = date.year - 1980;
    int64_t days = days_before_year(offset) + days_before_month(date.month, is_leap_offset(offset)) +
                   (date.day - 1);
    int64_t of_day = date.hour * 3600LL + date.minute * 60LL + date.second;
    return days * SECONDS_PER_DAY + of_day + FILE_TIME_BASE;
}

LocalDate seconds_to_local_date(int64_t seconds) {
    int64_t since_base = seconds - FILE_TIME_BASE;
    int64_t days = floor_div(since_base, SECONDS_PER_DAY);
    int64_t of_day = floor_mod(since_base, SECONDS_PER_DAY);
    int64_t offset = floor_div(days * 4, 1461);
    while (days_before_year(offset + 1) <= days) ++offset;
    while (days_before_year(offset) > days) --offset;
    bool leap = is_leap_offset(offset);
    int of_year = static_cast<int>(days - days_before_year(offset));
    int month = 12;
    while (month > 1 && days_before_month(month, leap) > of_year) --month;
    LocalDate date{};
    date.year = 1980 + offset;
    date.month = month;
    date.day = of_year - days_before_month(month, leap) + 1;
    date.hour = static_cast<int>(of_day / 3600);
    date.minute = static_cast<int>(of_day / 60 % 60);
    date.second = static_cast<int>(of_day % 60);
    return date;
}

int64_t packed_to_seconds(uint16_t time_word, uint16_t date_word) {
    LocalDate date{};
    date.year = 1980 + (date_word >> 9);
    date.month = (date_word >> 5) & 0x0F;
    date.day = date_word & 0x1F;
    date.hour = time_word >> 11;
    date.minute = (time_word >> 5) & 0x3F;
    date.second = (time_word & 0x1F) * 2;
    // A month outside 1..12 in a damaged date word reads as the nearest one
    // rather than past the table.
    if (date.month < 1) date.month = 1;
    if (date.month > 12) date.month = 12;
    return local_date_to_seconds(date);
}

int64_t whole_seconds(FileTime time) { return floor_div(time, NANOS_PER_SECOND); }

void calendar_text(FileTime time, char* out) {
    static const char WEEKDAYS[] = "SunMonTueWedThuFriSat";
    static const char MONTHS[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    int64_t seconds = whole_seconds(time);
    LocalDate d = seconds_to_local_date(seconds);
    // 1980-01-01 was a Tuesday.
    int64_t days = floor_div(seconds - FILE_TIME_BASE, SECONDS_PER_DAY);
    int weekday = static_cast<int>(floor_mod(days + 2, 7));
    std::snprintf(out, CALENDAR_TEXT_SIZE, "%.3s %.3s %2d %02d:%02d:%02d %lld\n", WEEKDAYS + 3 * weekday,
                  MONTHS + 3 * (d.month - 1), d.day, d.hour, d.minute, d.second,
                  static_cast<long long>(d.year));
}

FileTime current_time() {
    WallTime now = wall_clock();
    return local_time_to_file_time(now.seconds, now.nanoseconds);
}

FileTime file_time(const char* name) {
    FileTime time = has_wildcards(name) ? first_match_time(name) : stat_time(name);
    if (time != TIME_MISSING) warn_if_future(name, time);
    return time;
}

FileTime reported_file_time(const char* name, int64_t raw_time) {
    FileTime time = local_time_to_file_time(floor_div(raw_time, NANOS_PER_SECOND),
                                            static_cast<long>(floor_mod(raw_time, NANOS_PER_SECOND)));
    if (time != TIME_MISSING) warn_if_future(name, time);
    return time;
}

FileTime engine_time_of(int64_t seconds, uint32_t nanoseconds) {
    return local_time_to_file_time(seconds, static_cast<long>(nanoseconds));
}

FileTime touch_file(const char* name) {
    print_out("touch('%s')\n", name);
    WallTime now = wall_clock();
    SystemHandle directory = run_directory_fd();
    if (!set_file_times(directory, name, now)) {
        // Setting an explicit time needs ownership; "now" needs only write
        // permission, which is all that touching asks for.
        set_file_times_to_now(directory, name);
    }
    return local_time_to_file_time(now.seconds, now.nanoseconds);
}

}  // namespace tarvo
