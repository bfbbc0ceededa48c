// Why a target would be remade, as a host asks it (the run option why) and
// as tarvo --why prints it: the record, the files beside it, and a decision
// in the very words the next run's -d then prints. Nothing is made or
// written.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/temp_dir.h"
#include "support/test_host.h"

using namespace tarvo_test;

namespace {

// Copies the source and the headers named on its first line into the
// object and writes a depfile as gcc's -MMD -MF does; a source holding FAIL
// leaves half an object and fails.
const char* const FAKE_COMPILER =
    "dep=$2; src=$3; out=$4\n"
    "if grep -q FAIL \"$src\"; then echo half > \"$out\"; exit 1; fi\n"
    "hdrs=$(head -n 1 \"$src\")\n"
    "cat \"$src\" $hdrs > \"$out\" || exit 1\n"
    "{ printf '%s: %s' \"$out\" \"$src\"; for h in $hdrs; do printf ' %s' \"$h\"; done; echo; } > \"$dep\"\n";

void write_project() {
    write_file("cc.sh", FAKE_COMPILER);
    write_file("makefile",
               "CFLAGS = -O1\n"
               "all: a.o\n"
               "a.o: a.c\n\tsh cc.sh -MF a.d a.c a.o $(CFLAGS)\n");
    write_file("a.c", "h.h g.h\n");
    write_file("h.h", "h\n");
    write_file("g.h", "g\n");
}

int build(std::vector<std::string> args = {}) {
    TestHost host;
    host.record_events().build_log = ".log";
    return host.run(std::move(args));
}

struct Why {
    int status;
    std::string text;
    std::size_t commands;  // command events: none may come
};

Why ask_why(const char* target, std::vector<std::string> args = {}, const char* log = ".log") {
    TestHost host;
    TarvoRunOptions& options = host.record_events();
    options.build_log = log;
    options.why = target;
    int status = host.run(std::move(args));
    return {status, host.text(), host.commands.size()};
}

// The -d lines of a real build now.
std::string debug_build(std::vector<std::string> args = {}) {
    args.insert(args.begin(), "-d");
    TestHost host;
    host.record_events().build_log = ".log";
    host.run(std::move(args));
    return host.text();
}

std::string last_line(const std::string& text) {
    std::size_t end = text.find_last_not_of('\n') + 1;
    std::size_t start = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    return text.substr(start, end - start);
}

const std::string NEXT_RUN = "the next run makes 'a.o': ";

struct WhyCase {
    const char* name;
    std::function<void()> change;    // after the first build
    std::vector<std::string> args;   // of --why and of the build after it
    std::vector<std::string> shown;  // what the record shows (a line, or its start)
    std::string decision;            // the last line, after NEXT_RUN when made
    bool made;
};

class WhyTest : public ::testing::TestWithParam<WhyCase> {};

TEST_P(WhyTest, TheRecordIsShownAndTheDecisionIsTheNextRunsDebugLine) {
    const WhyCase& c = GetParam();
    TempDir dir;
    write_project();
    ASSERT_EQ(build(), 0);
    c.change();
    std::string log = read_file(".log");
    Why why = ask_why("a.o", c.args);
    ASSERT_EQ(why.status, 0) << why.text;
    for (const std::string& line : c.shown)
        EXPECT_NE(why.text.find(line), std::string::npos) << line << "\n" << why.text;
    EXPECT_EQ(last_line(why.text), (c.made ? NEXT_RUN : "") + c.decision) << why.text;
    EXPECT_EQ(why.commands, 0u);
    EXPECT_TRUE(read_file(".log") == log) << "the log changed";
    EXPECT_FALSE(file_exists(".log.bad"));
    // The next run decides so, and its -d says it in the same words.
    std::string debug = debug_build(c.args);
    if (c.made) EXPECT_NE(debug.find(c.decision + "\n"), std::string::npos) << debug;
    else EXPECT_NE(debug.find("Target 'all' is up to date"), std::string::npos) << debug;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WhyTest,
    ::testing::Values(
        WhyCase{"UpToDate", [] {}, {}, {"the commands of 'a.o' are as recorded",
                                         "dependencies of 'a.o' recorded from its depfile:"},
                "Target 'a.o' is up to date", false},
        WhyCase{"HeaderTouched", [] { touch_now("h.h"); }, {}, {},
                "file 'a.o' is older than 'h.h' (recorded from its depfile)", true},
        WhyCase{"HeaderDeleted", [] { std::remove("g.h"); }, {}, {"  g.h  missing"},
                "file 'a.o' is older than 'g.h' (recorded from its depfile)", true},
        WhyCase{"FlagsChanged", [] {}, {"CFLAGS=-O2"},
                {"the commands of 'a.o' changed at line 1:", "  recorded: sh cc.sh -MF a.d a.c a.o -O1",
                 "  now:      sh cc.sh -MF a.d a.c a.o -O2"},
                "the commands of 'a.o' changed", true},
        WhyCase{"ObjectChangedOutside", [] { touch_now("a.o"); }, {}, {"file 'a.o' changed outside the build: "},
                "file 'a.o' changed outside the build", true},
        WhyCase{"CompileFailed",
                [] {
                    write_file("a.c", "h.h g.h\nFAIL\n");
                    touch_now("a.c");
                    EXPECT_NE(build(), 0);
                    write_file("a.c", "h.h g.h\n");
                    set_mtime("a.c", 1000000000);
                },
                {}, {"the last commands of 'a.o' failed"}, "the last commands of 'a.o' failed or did not end",
                true},
        // Without a record, and its depfile gone: made once, its headers unknown.
        WhyCase{"NoRecordNoDepfile",
                [] {
                    std::remove(".log");
                    std::remove("a.d");
                },
                {}, {"the build log '.log' holds no record of 'a.o'"}, "the depfile 'a.d' of 'a.o' is missing",
                true}),
    [](const ::testing::TestParamInfo<WhyCase>& param) { return param.param.name; });

// The time and mark of each recorded dependency: newer than the target was
// made, or gone.
TEST(Why, EachRecordedDependencyIsShownWithItsState) {
    TempDir dir;
    write_project();
    ASSERT_EQ(build(), 0);
    touch_now("h.h");
    std::remove("g.h");
    Why why = ask_why("a.o");
    ASSERT_EQ(why.status, 0);
    std::size_t listed = why.text.find("dependencies of 'a.o' recorded from its depfile:\n");
    ASSERT_NE(listed, std::string::npos) << why.text;
    std::string list = why.text.substr(listed);
    std::size_t a = list.find("\n  a.c  "), h = list.find("\n  h.h  "), g = list.find("\n  g.h  missing\n");
    ASSERT_NE(a, std::string::npos) << list;
    ASSERT_NE(h, std::string::npos) << list;
    ASSERT_NE(g, std::string::npos) << list;
    EXPECT_LT(a, h);
    EXPECT_LT(h, g);
    EXPECT_EQ(list.substr(a, list.find('\n', a + 1) - a).find("newer"), std::string::npos) << list;
    EXPECT_NE(list.substr(h, list.find('\n', h + 1) - h).find("  newer"), std::string::npos) << list;
    EXPECT_NE(why.text.find("the last commands of 'a.o' succeeded\n"), std::string::npos) << why.text;
    EXPECT_NE(why.text.find("file 'a.o' is as its commands left it\n"), std::string::npos) << why.text;
}

// A target with no reason of its own is made when something below it is
// made first: the answer names that dependency.
TEST(Why, ADependencyMadeFirstRemakesItsTarget) {
    TempDir dir;
    write_project();
    write_file("makefile", read_file("makefile") + "app: a.o\n\tsh -c \"cat a.o > app\"\n");
    ASSERT_EQ(build({"app"}), 0);
    Why before = ask_why("app");
    EXPECT_EQ(last_line(before.text), "Target 'app' is up to date") << before.text;
    touch_now("h.h");
    Why why = ask_why("app");
    ASSERT_EQ(why.status, 0) << why.text;
    EXPECT_EQ(last_line(why.text), "the next run makes 'a.o' first, then 'app': file 'app' is older than 'a.o'")
        << why.text;
    EXPECT_NE(debug_build({"app"}).find("file 'app' is older than 'a.o'\n"), std::string::npos);
}

TEST(Why, ANameNoOneKnowsIsAnError) {
    TempDir dir;
    write_project();
    ASSERT_EQ(build(), 0);
    Why why = ask_why("nothing.o");
    EXPECT_EQ(why.status, 1);
    EXPECT_NE(why.text.find("don't know how to make 'nothing.o'"), std::string::npos) << why.text;
    // Without a log the makefile still answers.
    Why without = ask_why("a.o", {}, nullptr);
    EXPECT_EQ(without.status, 0);
    EXPECT_NE(without.text.find("no build log is kept\n"), std::string::npos) << without.text;
    EXPECT_EQ(last_line(without.text), "Target 'a.o' is up to date");
}

// tarvo --why takes the next word and prints the answer on its standard
// output; the log it reads is its own default.
TEST(CliWhy, TarvoPrintsTheRecordOfTheTarget) {
    TempDir dir;
    write_project();
    CommandResult first = run_command({TARVO_CLI});
    ASSERT_EQ(first.status, 0) << first.err;
    touch_now("h.h");
    std::string log = read_file(".tarvo_log");
    CommandResult why = run_command({TARVO_CLI, "--why", "a.o"});
    EXPECT_EQ(why.status, 0) << why.err;
    EXPECT_EQ(last_line(why.out), NEXT_RUN + "file 'a.o' is older than 'h.h' (recorded from its depfile)") << why.out;
    EXPECT_TRUE(read_file(".tarvo_log") == log) << "the log changed";
    CommandResult without = run_command({TARVO_CLI, "--no-build-log", "--why", "a.o"});
    EXPECT_EQ(without.status, 0) << without.err;
    EXPECT_NE(without.out.find("no build log is kept"), std::string::npos) << without.out;
    CommandResult alone = run_command({TARVO_CLI, "--why"});
    EXPECT_EQ(alone.status, 1);
    EXPECT_NE(alone.err.find("--why needs a target: --why TARGET"), std::string::npos) << alone.err;
    CommandResult both = run_command({TARVO_CLI, "--why", "a.o", "--graph"});
    EXPECT_EQ(both.status, 1);
    EXPECT_NE(both.err.find("--why and --graph cannot be used together"), std::string::npos) << both.err;
}

}  // namespace
