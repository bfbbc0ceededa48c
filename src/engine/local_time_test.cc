#include "engine/local_time.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include "engine/file_time.h"

using namespace tarvo;

namespace {

// The zone is the process's, so each case sets TZ and puts it back after.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old, had_ = true;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope() {
        if (had_) ::setenv("TZ", saved_.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    std::string saved_;
    bool had_ = false;
};

// What localtime_r itself reads, on the engine's scale.
int64_t direct(time_t seconds) {
    struct tm calendar;
    EXPECT_NE(::localtime_r(&seconds, &calendar), nullptr);
    return local_date_to_seconds({calendar.tm_year + 1900LL, calendar.tm_mon + 1, calendar.tm_mday,
                                  calendar.tm_hour, calendar.tm_min, calendar.tm_sec});
}

int mismatches = 0;

void expect_same(LocalTimeCache& cache, time_t seconds) {
    int64_t local = 0;
    ASSERT_TRUE(cache.to_local_seconds(seconds, local));
    if (local != direct(seconds) && ++mismatches <= 5)
        ADD_FAILURE() << "at " << seconds << ": " << local << " against " << direct(seconds);
}

// Every stride seconds from first to last, and every second for an hour on
// each side of a place where the shift changes.
void check_range(time_t first, time_t last, time_t stride) {
    LocalTimeCache cache;
    mismatches = 0;
    int64_t previous_shift = direct(first) - first;
    for (time_t t = first; t <= last; t += stride) {
        expect_same(cache, t);
        int64_t shift = direct(t) - t;
        if (shift == previous_shift) continue;
        previous_shift = shift;
        for (time_t near = t - stride - 3600; near <= t + 3600; ++near) expect_same(cache, near);
    }
}

constexpr time_t JUNE_2016 = 1464739200;
constexpr time_t JUNE_2017 = 1496275200;

}  // namespace

// Daylight saving forward and back, half-hour offsets and half-hour changes,
// a negative daylight saving, and the leap second at the end of 2016 (right/
// zones count it; without the zone files glibc reads UTC, checked all the
// same).
TEST(LocalTimeCache, ReadsWhatLocaltimeReadsAcrossEveryChange) {
    for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "NST3:30NDT,M3.2.0,M11.1.0",
                             "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "Europe/Dublin", "America/St_Johns",
                             "right/Europe/Berlin"}) {
        SCOPED_TRACE(zone);
        ZoneScope scope(zone);
        check_range(JUNE_2016, JUNE_2017, 599);
    }
}

// 2100 has no 29th of February but the engine's calendar has, so the local
// midnight before March jumps a day; at a half-hour offset it falls inside an
// hour of the cache.
TEST(LocalTimeCache, ReadsWhatLocaltimeReadsWhereTheCalendarsPart) {
    ZoneScope scope("NST3:30");
    constexpr time_t MARCH_2100 = 4107542400;
    check_range(MARCH_2100 - 86400, MARCH_2100 + 86400, 61);
}

TEST(LocalTimeCache, ReportsWhatLocaltimeCannotRead) {
    ZoneScope scope("UTC0");
    LocalTimeCache cache;
    for (time_t huge : {time_t{INT64_MAX}, time_t{INT64_MIN}, time_t{INT64_MAX / 3600 * 3600}}) {
        SCOPED_TRACE(huge);
        int64_t local = 0;
        struct tm calendar;
        bool readable = ::localtime_r(&huge, &calendar) != nullptr;
        EXPECT_EQ(cache.to_local_seconds(huge, local), readable);
    }
}
