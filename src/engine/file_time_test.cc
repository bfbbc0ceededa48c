/*
 * Checks the engine's time scale in two parts. The FileTimeScale tests need no files: they run
 * dates through the conversions to seconds, packed words and text, and back again. The
 * FileTimeLookup tests write files, give them known modification times and compare what file_time
 * and touch_file return with the system's own local reading. They also check the captured output,
 * where warnings and touch lines appear.
 */
#include "engine/file_time.h"

#include <sys/stat.h>
#include <time.h>

#include <regex>
#include <string>

#include "platform/wall_clock.h"
#include "support/captured_run.h"
#include "support/temp_dir.h"

using namespace tarvo;
using tarvo_test::CapturedRunTest;

namespace {

struct DateCase {
    LocalDate date;
    // The engine's scale puts 1970-01-01 00:00:00 at 25200, seven hours rather than zero: 1980
    // starts 3652 days later, at 3652 * 86400 + 25200 = 315558000.
    int64_t seconds;
    const char* text;
};

const DateCase DATES[] = {
    {{1980, 1, 1, 0, 0, 0}, 315558000, "Tue Jan  1 00:00:00 1980\n"},
    {{1992, 2, 29, 23, 59, 58}, 699433198, "Sat Feb 29 23:59:58 1992\n"},
    {{1992, 3, 1, 0, 0, 0}, 699433200, "Sun Mar  1 00:00:00 1992\n"},
    {{1993, 3, 1, 12, 0, 0}, 731012400, "Mon Mar  1 12:00:00 1993\n"},
    {{1993, 3, 2, 12, 0, 0}, 731098800, "Tue Mar  2 12:00:00 1993\n"},
    {{2038, 1, 18, 20, 14, 7}, 2147483647, "Mon Jan 18 20:14:07 2038\n"},
    // No century rule: 2100 has a 29th of February, so March begins two
    // days after the 28th.
    {{2100, 2, 28, 0, 0, 0}, 4107481200, "Sun Feb 28 00:00:00 2100\n"},
    {{2100, 3, 1, 0, 0, 0}, 4107654000, "Tue Mar  1 00:00:00 2100\n"},
    {{1979, 12, 31, 0, 0, 0}, 315471600, "Mon Dec 31 00:00:00 1979\n"},
    // The last packed date: one day later than the real calendar's count
    // since 2100-02-29, and so its weekday too.
    {{2107, 12, 31, 23, 59, 58}, 4354930798, "Sun Dec 31 23:59:58 2107\n"},
    {{1970, 1, 1, 0, 0, 0}, 25200, "Thu Jan  1 00:00:00 1970\n"},
};

// Seven bits of year from 1980, four of month and five of day. 1980-01-01 gives 0 | 32 | 1 = 33; a
// year before 1980 or after 2107 does not fit the word.
uint16_t date_word(const LocalDate& d) {
    return static_cast<uint16_t>(((d.year - 1980) << 9) | (d.month << 5) | d.day);
}
// Five bits are left for the seconds, enough for 0 to 31, so they are stored halved: 20:14:07
// gives 40960 | 448 | 3 = 41411 and the odd second is lost.
uint16_t time_word(const LocalDate& d) {
    return static_cast<uint16_t>((d.hour << 11) | (d.minute << 5) | (d.second / 2));
}

std::string text_of(FileTime time) {
    char text[CALENDAR_TEXT_SIZE];
    calendar_text(time, text);
    return text;
}

}  // namespace

TEST(FileTimeScale, DatesConvertBothWays) {
    for (const DateCase& c : DATES) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(local_date_to_seconds(c.date), c.seconds);
        // The rows of 1970 and 1979 lie before the packed range and skip this check.
        if (c.date.year >= 1980 && c.date.year < 2108) {
            // An odd second comes back one lower: the 2038 row packs 7 as 3, which reads as 6, so
            // 2147483646 is expected.
            EXPECT_EQ(packed_to_seconds(time_word(c.date), date_word(c.date)),
                      c.seconds - c.date.second % 2);
        }
        // The largest fraction of a second must not round the text up to the next one.
        EXPECT_EQ(text_of(c.seconds * NANOS_PER_SECOND + 999999999), c.text);
        LocalDate back = seconds_to_local_date(c.seconds);
        EXPECT_EQ(back.year, c.date.year);
        EXPECT_EQ(back.month, c.date.month);
        EXPECT_EQ(back.day, c.date.day);
        EXPECT_EQ(back.hour * 3600 + back.minute * 60 + back.second,
                  c.date.hour * 3600 + c.date.minute * 60 + c.date.second);
    }
}

TEST(FileTimeScale, PackedTimesKeepSecondsHalved) {
    LocalDate odd{1993, 3, 1, 12, 0, 7};
    EXPECT_EQ(packed_to_seconds(time_word(odd), date_word(odd)), 731012406);
}

TEST(FileTimeScale, EveryDayOfFourCenturiesRoundTrips) {
    int64_t first = local_date_to_seconds({1900, 1, 1, 0, 0, 0});
    int64_t last = local_date_to_seconds({2300, 1, 1, 0, 0, 0});
    int64_t previous_day = -1;
    // A step of one day and 3601 seconds moves each sample to a later date and another time of
    // day, so dates and clock fields are tried together.
    for (int64_t s = first; s < last; s += 86400 + 3601) {
        LocalDate d = seconds_to_local_date(s);
        ASSERT_EQ(local_date_to_seconds(d), s);
        ASSERT_GE(d.day, 1);
        ASSERT_LE(d.day, 31);
        ASSERT_NE(d.year * 10000 + d.month * 100 + d.day, previous_day);
        previous_day = d.year * 10000 + d.month * 100 + d.day;
    }
}

TEST(FileTimeScale, NegativeTimesRoundDown) {
    // Plain integer division would give 0 here, putting the last nanosecond before zero into the
    // second after it.
    EXPECT_EQ(whole_seconds(-1), -1);
    EXPECT_EQ(whole_seconds(NANOS_PER_SECOND - 1), 0);
    EXPECT_EQ(whole_seconds(-NANOS_PER_SECOND), -1);
}

class FileTimeLookup : public CapturedRunTest {
protected:
    tarvo_test::TempDir dir;

    // The engine's value for a file time given as a POSIX time, read on
    // the local calendar by the system itself.
    static FileTime expected(time_t seconds, long nanoseconds) {
#if defined(_WIN32)
        LocalCalendar local;
        EXPECT_TRUE(read_local_calendar(seconds, &local));
        LocalDate d{local.year, local.month, local.day, local.hour, local.minute, local.second};
#else
        struct tm local;
        localtime_r(&seconds, &local);
        // struct tm counts years from 1900 and months from 0, LocalDate years in full and months
        // from 1.
        LocalDate d{local.tm_year + 1900LL, local.tm_mon + 1, local.tm_mday,
                    local.tm_hour,         local.tm_min,     local.tm_sec};
#endif
        return local_date_to_seconds(d) * NANOS_PER_SECOND + nanoseconds;
    }
};

TEST_F(FileTimeLookup, KeepsNanosecondsAndFindsDirectoriesAndDotFiles) {
    tarvo_test::write_file("a.c", "");
    tarvo_test::write_file(".hidden", "");
    ASSERT_TRUE(tarvo_test::make_directory("sub"));
    tarvo_test::set_mtime("a.c", 1000000000, 300000000);
    tarvo_test::set_mtime(".hidden", 1000000001);
    tarvo_test::set_mtime("sub", 1000000002);
    EXPECT_EQ(file_time("a.c"), expected(1000000000, 300000000));
    EXPECT_EQ(file_time(".hidden"), expected(1000000001, 0));
    EXPECT_EQ(file_time("sub"), expected(1000000002, 0));
    EXPECT_EQ(file_time("missing"), TIME_MISSING);
    // An empty name and a path that goes through a regular file count as missing, and none of
    // these lookups prints anything.
    EXPECT_EQ(file_time(""), TIME_MISSING);
    EXPECT_EQ(file_time("a.c/x"), TIME_MISSING);
    EXPECT_EQ(output(), "");
}

TEST_F(FileTimeLookup, WildcardNamesTakeTheFirstEntryThatMatches) {
    ASSERT_TRUE(tarvo_test::make_directory("sub"));
    tarvo_test::write_file("sub/only.obj", "");
    tarvo_test::set_mtime("sub/only.obj", 1100000000);
    EXPECT_EQ(file_time("sub/*.obj"), expected(1100000000, 0));
    EXPECT_EQ(file_time("sub/o?ly.*"), expected(1100000000, 0));
    EXPECT_EQ(file_time("sub/*.c"), TIME_MISSING);
    EXPECT_EQ(file_time("nodir/*.obj"), TIME_MISSING);
}

TEST_F(FileTimeLookup, AFileDatedAfterTheClockIsReportedEachTime) {
    // Older files looked up first: the clock they saw does not hide it.
    tarvo_test::write_file("old.c", "");
    tarvo_test::set_mtime("old.c", 1000000000);
    file_time("old.c");
    tarvo_test::write_file("now.c", "");
    file_time("now.c");
    tarvo_test::write_file("future.c", "");
    time_t later = ::time(nullptr) + 86400;
    tarvo_test::set_mtime("future.c", later);
    FileTime time = file_time("future.c");
    EXPECT_EQ(time, expected(later, 0));
    std::smatch m;
    // m keeps iterators into this string, so it has to outlive the uses of m below.
    std::string out = output();
    ASSERT_TRUE(std::regex_match(out, m,
                                 std::regex("File 'future.c' is newer than system time.\n"
                                            "File time = ([0-9]+), system time = ([0-9]+)\n"
                                            "File time = '(.{24}\n)'\n"
                                            "Sys  time = '(.{24}\n)'\n")))
        << out;
    int64_t file_seconds = std::stoll(m[1]);
    int64_t now_seconds = std::stoll(m[2]);
    EXPECT_EQ(file_seconds, whole_seconds(time));
    // The engine reads the clock a little after the test did, so the gap may fall short of a day
    // by a few seconds.
    EXPECT_NEAR(static_cast<double>(file_seconds - now_seconds), 86400.0, 5.0);
    EXPECT_EQ(m[3].str(), text_of(time));
    EXPECT_EQ(m[4].str(), text_of(now_seconds * NANOS_PER_SECOND));
    file_time("future.c");
    // output() gathers everything printed so far: the second lookup adds a report of equal length.
    EXPECT_EQ(output().size(), 2 * out.size());
}

TEST_F(FileTimeLookup, AFileDatedNowRaisesNoWarning) {
    tarvo_test::write_file("now.c", "");
    file_time("now.c");
    EXPECT_EQ(output(), "");
    EXPECT_LE(file_time("now.c"), current_time());
}

TEST_F(FileTimeLookup, TouchSetsTheTimeToNowAndNeverCreates) {
    tarvo_test::write_file("old.obj", "");
    tarvo_test::set_mtime("old.obj", 1000000000);
    FileTime before = current_time();
    FileTime touched = touch_file("old.obj");
    EXPECT_GE(touched, before);
    EXPECT_EQ(file_time("old.obj"), touched);
    // A missing file still yields a present time, and its touch line is printed too, yet no file
    // appears.
    FileTime missing = touch_file("never.obj");
    EXPECT_GE(missing, touched);
    EXPECT_FALSE(tarvo_test::file_exists("never.obj"));
    EXPECT_EQ(output(), "touch('old.obj')\ntouch('never.obj')\n");
}
