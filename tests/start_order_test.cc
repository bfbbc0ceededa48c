// Which target a parallel build starts first, as a host sees it: a first
// build records how long each target's commands take, and the second, with
// the outputs gone and the log kept, starts the longest chain first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_host.h"

using namespace tarvo_test;

namespace {

const std::string HELPER = TARVO_TEST_PROGRAM;

// q1 .. q4 are quick; c2 and c1 are a chain of LONG milliseconds a step,
// written last.
const char* const CHAIN =
    "c2: c1\n\t$(P) sleep $(LONG)\n"
    "c1: src\n\t$(P) sleep $(LONG)\n"
    "q1 q2 q3 q4 k: src\n\t$(P) sleep $(SHORT)\n";

// The targets in the order their commands started.
std::vector<std::string> starts(const TestHost& host) {
    std::vector<std::string> order;
    for (const std::string& event : host.event_log) {
        if (event.rfind("start ", 0) != 0) continue;
        std::string target = event.substr(6, event.find(':') - 6);
        if (std::find(order.begin(), order.end(), target) == order.end()) order.push_back(target);
    }
    return order;
}

// The start order with each run of names that may start in any order among
// themselves (timing decides) sorted: groups gives the runs, each its names
// apart by blanks, and the result is the groups' names in that form.
std::vector<std::string> grouped(std::vector<std::string> order, const std::vector<std::string>& groups) {
    std::vector<std::string> result;
    std::size_t at = 0;
    for (const std::string& group : groups) {
        std::size_t size = static_cast<std::size_t>(std::count(group.begin(), group.end(), ' ')) + 1;
        if (at + size > order.size()) break;
        std::sort(order.begin() + static_cast<long>(at), order.begin() + static_cast<long>(at + size));
        std::string joined;
        for (std::size_t i = at; i < at + size; ++i) joined += (i > at ? " " : "") + order[i];
        result.push_back(joined);
        at += size;
    }
    for (; at < order.size(); ++at) result.push_back(order[at]);
    return result;
}

int build(TestHost& host, const char* log, int jobs, const std::string& long_ms, const std::string& short_ms = "1") {
    TarvoRunOptions& options = host.record_events();
    options.jobs = jobs;
    options.build_log = log;
    return host.run({"P=" + HELPER, "LONG=" + long_ms, "SHORT=" + short_ms});
}

void remove_outputs(std::initializer_list<const char*> names) {
    for (const char* name : names) std::remove(name);
}

struct OrderCase {
    const char* name;
    const char* goal;   // the first rule line
    const char* extra;  // more rules
    // Runs of names that may start in any order among themselves, sorted.
    std::vector<std::string> expected;
};

class StartOrderTest : public ::testing::TestWithParam<OrderCase> {};

// A first serial build records the durations; the second, at -j 2, is
// ordered by them.
TEST_P(StartOrderTest, TheSecondBuildStartsByRecordedDurations) {
    const OrderCase& c = GetParam();
    TempDir dir;
    write_file("src", "");
    write_file("makefile", std::string(c.goal) + c.extra + CHAIN);
    {
        TestHost first;
        ASSERT_EQ(build(first, ".log", 0, "150"), 0) << first.text();
    }
    TestHost second;
    ASSERT_EQ(build(second, ".log", 2, "1"), 0) << second.text();
    EXPECT_EQ(grouped(starts(second), c.expected), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartOrderTest,
    ::testing::Values(
        // The chain's first step starts first, though written last.
        OrderCase{"LongestChainFirst", "all: q1 q2 q3 q4 c2\n", "", {"c1", "c2 q1 q2 q3 q4"}},
        // A target whose commands set the environment is a fence: those
        // decided before it start before it, those after it after it, and
        // each side is ordered by itself. env would start first by its
        // duration, and c1 before env.
        OrderCase{"SetLineIsAFence", "all: q1 q2 env q3 q4 c2\n",
                  "env: src\n\t$(P) sleep $(LONG)\n\tset TARVO_ORDER_TEST=1\n",
                  {"q1 q2", "env", "c1", "c2 q3 q4"}},
        // A del line whose word comes from a macro fences as well.
        OrderCase{"DelFromAMacroIsAFence", "all: q1 k gone c2\n",
                  "RM = del\ngone: src\n\t$(RM) nothing.tmp\n",
                  {"k q1", "gone", "c1", "c2"}}),
    [](const ::testing::TestParamInfo<OrderCase>& param) { return param.param.name; });

// The commands of a target without a recorded duration count as the mean of
// those recorded: four of them in a chain outweigh one long target.
TEST(StartOrder, UnknownDurationsCountAsTheMean) {
    TempDir dir;
    write_file("src", "");
    set_mtime("src", 1000000000);
    write_file("makefile",
               "all: q1 q2 k u4\n"
               "u4: u3\n\t$(P) sleep 1\nu3: u2\n\t$(P) sleep 1\nu2: u1\n\t$(P) sleep 1\nu1: src\n\t$(P) sleep 1\n"
               "k: src\n\t$(P) sleep $(LONG)\n"
               "q1 q2: src\n\t$(P) sleep 1\n");
    // Up to date by the makefile: the u's get records without a duration.
    for (const char* name : {"u1", "u2", "u3", "u4"}) {
        write_file(name, "");
        set_mtime(name, 1000000100);
    }
    {
        TestHost first;
        ASSERT_EQ(build(first, ".log", 0, "150"), 0) << first.text();
        EXPECT_EQ(starts(first), (std::vector<std::string>{"q1", "q2", "k"}));
    }
    remove_outputs({"u1", "u2", "u3", "u4"});
    TestHost second;
    ASSERT_EQ(build(second, ".log", 2, "1"), 0) << second.text();
    std::vector<std::string> order = starts(second);
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], "u1");
    EXPECT_EQ(order[1], "k");
}

// A log that holds records but no duration (every target adopted as it
// stood) leaves the makefile's order exactly, as a run without a log.
TEST(StartOrder, ALogWithoutDurationsKeepsTheMakefilesOrder) {
    TempDir dir;
    write_file("src", "");
    set_mtime("src", 1000000000);
    write_file("makefile", std::string("all: q1 q2 q3 q4 c2\n") + CHAIN);
    auto make_outputs = [] {
        for (const char* name : {"q1", "q2", "q3", "q4", "c1", "c2"}) {
            write_file(name, "");
            set_mtime(name, 1000000100);
        }
    };
    make_outputs();
    {
        TestHost adopting;
        ASSERT_EQ(build(adopting, ".log", 0, "150"), 0) << adopting.text();
        EXPECT_TRUE(starts(adopting).empty());
    }
    ASSERT_TRUE(file_exists(".log"));
    remove_outputs({"q1", "q2", "q3", "q4", "c1", "c2"});
    TestHost with_log;
    ASSERT_EQ(build(with_log, ".log", 2, "1"), 0) << with_log.text();
    remove_outputs({"q1", "q2", "q3", "q4", "c1", "c2"});
    TestHost without_log;
    ASSERT_EQ(build(without_log, nullptr, 2, "1"), 0) << without_log.text();
    EXPECT_EQ(starts(with_log), (std::vector<std::string>{"q1", "q2", "q3", "q4", "c1", "c2"}));
    // Without a log nothing remakes c2 for c1, which left no file.
    std::vector<std::string> plain = starts(without_log);
    plain.push_back("c2");
    EXPECT_EQ(starts(with_log), plain);
}

// A serial run keeps the makefile's order whatever the log says.
TEST(StartOrder, ASerialRunKeepsTheMakefilesOrder) {
    TempDir dir;
    write_file("src", "");
    write_file("makefile", std::string("all: q1 q2 c2\n") + CHAIN);
    {
        TestHost first;
        ASSERT_EQ(build(first, ".log", 0, "100"), 0) << first.text();
    }
    TestHost second;
    ASSERT_EQ(build(second, ".log", 1, "1"), 0) << second.text();
    EXPECT_EQ(starts(second), (std::vector<std::string>{"q1", "q2", "c1", "c2"}));
}

}  // namespace
