// When the dependency engine looks times up, as a host sees it: the
// future-time warning (printed on every lookup, so it shows each one), the
// times read back under -n, -q and -t, and what a touched or lent target
// leaves behind.
#include <gtest/gtest.h>
#include <time.h>

#include <regex>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_host.h"

using namespace tarvo_test;

namespace {

constexpr long long T0 = 1000000000;
constexpr long long FIXED_SEVEN_HOURS = 25200;


long long now() { return static_cast<long long>(::time(nullptr)); }

// The calendar text of a count of seconds on the engine's scale, computed
// from the C library rather than from the engine (valid from 1901 to 2099).
std::string calendar_of(long long engine_seconds) {
    time_t since_epoch = static_cast<time_t>(engine_seconds - FIXED_SEVEN_HOURS);
    struct tm date;
    gmtime_r(&since_epoch, &date);
    char text[64];
    strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", &date);
    return text;
}

// The engine's figure for a POSIX time: the local calendar's seconds since
// 1970 plus the fixed seven hours.
long long engine_seconds_of(long long posix_seconds) {
    time_t t = static_cast<time_t>(posix_seconds);
    struct tm local;
    localtime_r(&t, &local);
    return static_cast<long long>(timegm(&local)) + FIXED_SEVEN_HOURS;
}

// Checks every future-time warning in text and replaces it by
// "[future NAME]", so that a test can compare the rest, and the order of the
// lookups, exactly.
std::string with_warnings_as_tokens(const std::string& text) {
    static const std::regex WARNING(
        "File '([^']*)' is newer than system time.\n"
        "File time = (-?[0-9]+), system time = (-?[0-9]+)\n"
        "File time = '([^\n]{24}\n)'\n"
        "Sys  time = '([^\n]{24}\n)'\n");
    std::string out;
    auto from = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), WARNING), end; it != end; ++it) {
        const std::smatch& m = *it;
        long long file_seconds = std::stoll(m[2]);
        long long system_seconds = std::stoll(m[3]);
        EXPECT_LT(system_seconds, file_seconds) << m[0];
        EXPECT_NEAR(static_cast<double>(system_seconds), static_cast<double>(engine_seconds_of(now())), 5.0);
        EXPECT_EQ(m[4].str(), calendar_of(file_seconds));
        EXPECT_EQ(m[5].str(), calendar_of(system_seconds));
        out.append(from, m[0].first);
        out += "[future " + m[1].str() + "]\n";
        from = m[0].second;
    }
    out.append(from, text.cend());
    return out;
}

class EngineTimes : public ::testing::Test {
protected:
    static void file(const std::string& name, long long seconds) {
        write_file(name, "");
        set_mtime(name, seconds);
    }
    TempDir dir;
    TestHost host;
};

}  // namespace

TEST_F(EngineTimes, TheWarningGivesTheFileTimeAndBothCalendarTexts) {
    long long later = now() + 86400 + 7;
    file("future.h", later);
    write_file("makefile", "future.h:\n");
    EXPECT_EQ(host.run({}), 0);
    long long figure = engine_seconds_of(later);
    std::string calendar = calendar_of(figure);
    std::string first_lines = "File 'future.h' is newer than system time.\r\nFile time = " +
                              std::to_string(figure) + ", system time = ";
    ASSERT_EQ(host.output.rfind(first_lines, 0), 0u) << host.output;
    std::string file_line = "\r\nFile time = '" + calendar.substr(0, 24) + "\r\n'\r\nSys  time = '";
    EXPECT_NE(host.output.find(file_line), std::string::npos) << host.output;
    EXPECT_EQ(with_warnings_as_tokens(host.text()), "[future future.h]\nTarget 'future.h' is up to date\n");
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(EngineTimes, DatesPast2038CountEveryFourthYearAsLeap) {
    // The engine's calendar has a 29th of February in 2100: its figure for
    // the local 1 March 2100 is one day above the real count, and the text
    // reads back the same date.
    struct tm date {};
    date.tm_year = 2100 - 1900;
    date.tm_mon = 2;
    date.tm_mday = 1;
    date.tm_isdst = -1;
    time_t posix = mktime(&date);
    ASSERT_NE(posix, static_cast<time_t>(-1));
    file("far.h", static_cast<long long>(posix));
    write_file("makefile", "far.h:\n");
    EXPECT_EQ(host.run({}), 0);
    EXPECT_NE(host.text().find("\nFile time = 4107654000, system time = "), std::string::npos) << host.text();
    EXPECT_NE(host.text().find("\nFile time = 'Tue Mar  1 00:00:00 2100\n'\n"), std::string::npos) << host.text();
}

TEST_F(EngineTimes, EachLookupOfATargetsOwnTimeShows) {
    struct Case {
        const char* title;
        const char* makefile;
        std::vector<const char*> args;
        const char* expected;
    };
    const Case cases[] = {
        // No commands: looked up before the walk, and again at its end since
        // no dependency compared newer.
        {"pseudo target", "t: old.h\n", {"-n"}, "[future t]\n[future t]\nTarget 't' is up to date\n"},
        // Commands: the unknown time makes the first dependency compare newer,
        // so the time is looked up inside the loop, and not again at the end.
        {"target with commands", "t: old.h\n\techo t\n", {"-n"}, "[future t]\nTarget 't' is up to date\n"},
        // Made on every visit; the time is read back after the echo.
        {"no dependencies", "t:\n\techo t\n", {"-n"}, "echo t\n[future t]\n"},
        {"question", "t:\n\techo t\n", {"-q"}, "[future t]\n"},
        // A source's time is stored when the rule is chosen and not looked up
        // again; the -d line follows the target's own lookup.
        {"inference source",
         "t.obj:\n.h.obj:\n\techo cc $<\n",
         {"-n", "-d"},
         "[future t.h]\nFile 't.obj' doesn't exist\necho cc t.h\n"},
        {"-d after the lookup", "t: new.h\n\techo t\n", {"-n", "-d"},
         "[future new.h]\n[future t]\nfile 't' is older than 'new.h'\necho t\n[future t]\n"},
    };
    long long soon = now() + 3600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir fresh;
        file("old.h", T0);
        file("new.h", soon + 3600);
        file("t.h", soon);
        if (std::string(c.title) != "inference source") file("t", soon);
        write_file("makefile", c.makefile);
        host.clear();
        std::vector<std::string> args(c.args.begin(), c.args.end());
        host.run(args);
        EXPECT_EQ(with_warnings_as_tokens(host.text()), c.expected);
    }
}

TEST_F(EngineTimes, NoExecuteAndQuestionReadTheUnchangedTimeBack) {
    // Nothing runs, so x.obj stays older than x.c and the second path to it
    // finds it out of date again.
    file("x.obj", T0);
    file("x.c", T0 + 1);
    write_file("makefile", "all: a b\na: x.obj\nb: x.obj\nx.obj: x.c\n\techo cc\n");
    EXPECT_EQ(host.run({"-n"}), 0);
    EXPECT_EQ(host.text(), "echo cc\necho cc\n");
    EXPECT_EQ(host.targets, (std::vector<std::string>{"x.obj", "x.obj"}));
    host.clear();
    EXPECT_EQ(host.run({"-q", "-d"}), 1);
    EXPECT_EQ(host.text(),
              "file 'x.obj' is older than 'x.c'\nFile 'a' doesn't exist\n"
              "file 'x.obj' is older than 'x.c'\nFile 'b' doesn't exist\n");
}

TEST_F(EngineTimes, ATouchedMissingFileCountsAsNow) {
    // q is never created, yet its time is now, so the existing p is older
    // and is touched too; the pseudo target all has no block to touch.
    file("p", T0);
    write_file("makefile", "all: p\np: q\n\techo p\nq:\n\techo q\n");
    EXPECT_EQ(host.run({"-t"}), 0);
    EXPECT_EQ(host.text(), "touch('q')\ntouch('p')\n");
    EXPECT_FALSE(file_exists("q"));
    EXPECT_TRUE(host.targets.empty());
    host.clear();
    write_file("makefile", "p:\n");
    EXPECT_EQ(host.run({}), 0);
    EXPECT_EQ(host.text(), "Target 'p' is up to date\n");
}

TEST_F(EngineTimes, AnEmptyRuleBlockIsReportedOnlyWhenItsSourceIsNewer) {
    file("x.obj", T0);
    file("x.c", T0 + 1);
    file("y.obj", T0 + 1);
    file("y.c", T0);
    write_file("makefile", ".c.obj:\n");
    EXPECT_EQ(host.run({"-n", "x.obj", "y.obj"}), 0);
    EXPECT_EQ(host.text(), "Target 'y.obj' is up to date\n");
    EXPECT_EQ(host.targets, std::vector<std::string>{"x.obj"});
}

TEST_F(EngineTimes, LentDefaultCommandsSeeTheSourceOfTheLastRuleThatFitted) {
    write_file("makefile", "x.obj:\n.c.obj:\n\techo cc\n.DEFAULT:\n\techo fetch [$@] [$*] [$<]\n");
    EXPECT_EQ(host.run({"-n"}), 0);
    EXPECT_EQ(host.text(), "echo fetch [x.obj] [x] [x.c]\n");
    EXPECT_EQ(host.targets, std::vector<std::string>{"x.obj"});
}

TEST_F(EngineTimes, TimesBefore1970KeepTheirOrder) {
    constexpr long long Y1960 = -315619200;
    constexpr long long Y1965 = -157766400;
    struct Case {
        const char* title;
        long long target;  // 0: missing
        long long dependency;
        const char* output;
    };
    for (const Case& c : {Case{"a 1960 target, a 1965 dependency", Y1960, Y1965, "echo made\n"},
                          Case{"a 1965 target, a 1960 dependency", Y1965, Y1960, "Target 't' is up to date\n"},
                          Case{"the same time before 1970", Y1960, Y1960, "Target 't' is up to date\n"},
                          Case{"a missing target, a 1960 dependency", 0, Y1960, "echo made\n"}}) {
        SCOPED_TRACE(c.title);
        TempDir fresh;
        if (c.target != 0) file("t", c.target);
        file("d", c.dependency);
        write_file("makefile", "t: d\n\techo made\n");
        host.clear();
        EXPECT_EQ(host.run({"-n"}), 0);
        EXPECT_EQ(host.text(), c.output);
    }
}
