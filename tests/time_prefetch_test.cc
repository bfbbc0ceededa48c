// File times read ahead on helper threads, as a host sees it: every result
// is that of a run with the helpers turned off, whatever the makefile does.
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
const std::string HELPER = TARVO_TEST_PROGRAM;

void file(const std::string& name, long long seconds) {
    write_file(name, "");
    set_mtime(name, seconds);
}

// The benchmarks' flat tree: N objects from N sources through the suffix
// rule, all sharing common.h, linked into app. Every stale-th object is
// older than its source, every missing-th is not there, every future-th
// source is dated after the clock.
struct Flat {
    int n;
    int stale;
    int missing;
    int future;
    const char* compile;  // the suffix rule's command
};

void make_flat(const Flat& f) {
    std::string objects;
    std::string rules;
    static const long long later = static_cast<long long>(::time(nullptr)) + 86400;
    for (int k = 1; k <= f.n; ++k) {
        std::string s = "src" + std::to_string(k);
        objects += " " + s + ".o";
        rules += s + ".o: " + s + ".c common.h\n";
        file(s + ".c", f.future && k % f.future == 0 ? later : T0);
        if (f.missing && k % f.missing == 0) continue;
        file(s + ".o", f.stale && k % f.stale == 0 ? T0 - 10 : T0 + 10);
    }
    file("common.h", T0);
    file("app", T0 + 20);
    write_file("makefile", "OBJS =" + objects + "\napp: $(OBJS)\n\techo link\n.SUFFIXES: .c .o\n.c.o:\n\t" +
                               f.compile + "\n" + rules);
}

// The benchmarks' deep chain t1: t2, t2: t3 ... with a file for each link.
void make_deep(int n, int stale_at) {
    std::string rules;
    for (int k = 1; k <= n; ++k) {
        if (k < n) rules += "t" + std::to_string(k) + ": t" + std::to_string(k + 1) + "\n\techo making $@\n";
        file("t" + std::to_string(k), T0 + 2 * (n - k) - (k == stale_at ? 5 : 0));
    }
    write_file("makefile", rules);
}

// The clock's figures in the future-time warnings blanked out: they move
// from run to run.
std::string without_clock(const std::string& text) {
    static const std::regex CLOCK("(system time = )-?[0-9]+|(Sys  time = ')[^\n]*");
    return std::regex_replace(text, CLOCK, "$1$2<now>");
}

struct Outcome {
    int status;
    std::string output;
    std::vector<std::string> targets;
    std::vector<std::string> messages;
};

}  // namespace

TEST(TimePrefetch, EveryRunGivesWhatASerialRunGives) {
    const std::string compile = HELPER + " out cc_$<";
    struct Case {
        const char* title;
        std::vector<const char*> args;
        bool deep;
        Flat flat;
        bool changes_tree;
    };
    const Case cases[] = {
        {"null build", {}, false, {2500, 0, 0, 0, "cc $<"}, false},
        {"dry run, -d", {"-n", "-d"}, false, {2500, 7, 11, 0, "cc $<"}, false},
        {"objects missing", {"-n"}, false, {2500, 0, 1, 0, "cc $<"}, false},
        {"dated after the clock", {"-n"}, false, {2500, 0, 13, 97, "cc $<"}, false},
        {"question", {"-q"}, false, {2500, 400, 0, 0, "cc $<"}, false},
        {"touch", {"-t"}, false, {2500, 9, 0, 0, "cc $<"}, true},
        {"commands carried out", {}, false, {2500, 50, 170, 0, compile.c_str()}, false},
        {"deep chain", {"-n", "-d"}, true, {2500, 0, 0, 0, ""}, false},
        // Too few targets for helpers: the walk reads a few times ahead itself.
        {"small tree, dry run, -d", {"-n", "-d"}, false, {600, 7, 11, 0, "cc $<"}, false},
        {"small tree, commands carried out", {}, false, {600, 50, 170, 0, compile.c_str()}, false},
    };
    for (const Case& c : cases) {
        std::vector<Outcome> outcomes;
        TempDir dir;
        for (int run = 0; run < 5; ++run) {
            // Off, then the library's choice and three helpers, in both stack modes.
            int stat_threads = run == 0 ? 1 : run < 3 ? 0 : 3;
            int stack_mode = run % 2 == 0 ? 0 : STACK_MODE_PRIVATE;
            SCOPED_TRACE(std::string(c.title) + ", stack mode " + std::to_string(stack_mode) +
                         ", stat_threads " + std::to_string(stat_threads));
            if (run == 0 || c.changes_tree) {
                if (c.deep) make_deep(c.flat.n, c.flat.n / 2);
                else make_flat(c.flat);
            }
            TestHost host;
            TarvoRunOptions options = TARVO_RUN_OPTIONS_INIT;
            options.stat_threads = stat_threads;
            host.run_options = &options;
            host.callbacks.stack_mode = static_cast<uint16_t>(stack_mode);
            std::vector<std::string> args(c.args.begin(), c.args.end());
            Outcome o{host.run(args), without_clock(host.text()), host.targets, {}};
            for (const RecordedMessage& m : host.messages) o.messages.push_back(m.text);
            if (!outcomes.empty()) {
                const Outcome& serial = outcomes.front();
                EXPECT_EQ(o.status, serial.status);
                EXPECT_EQ(o.output, serial.output);
                EXPECT_EQ(o.targets, serial.targets);
                EXPECT_EQ(o.messages, serial.messages);
            }
            outcomes.push_back(o);
        }
        // The case shows what it is meant to.
        EXPECT_TRUE(outcomes.front().status != 0 || !outcomes.front().output.empty()) << c.title;
    }
}

// A command deletes a file whose time was read ahead: the lookup after it
// finds the file gone. With helpers, the walk visits many files first,
// giving them time to reach the victim, which they read among the first;
// without, the walk reads the victim's time with its neighbours' before the
// command runs.
TEST(TimePrefetch, AFileChangedByACommandIsSeenAfresh) {
    struct Case {
        int fillers;
        int stat_threads;
    };
    for (Case c : {Case{4000, 4}, Case{1, 0}}) {
        SCOPED_TRACE(c.stat_threads);
        TempDir dir;
        std::string fillers;
        for (int k = 0; k < c.fillers; ++k) {
            fillers += " f" + std::to_string(k);
            file("f" + std::to_string(k), T0);
        }
        file("app", T0);
        file("victim", T0 + 10);
        write_file("makefile", "all: fillers wipe app victim\napp: victim\n\t" + HELPER +
                                   " out linked\nfillers:" + fillers + "\nwipe:\n\tdel victim\n");
        TestHost host;
        TarvoRunOptions options = TARVO_RUN_OPTIONS_INIT;
        options.stat_threads = c.stat_threads;
        host.run_options = &options;
        EXPECT_EQ(host.run({}), 1);
        EXPECT_EQ(host.text(), "del victim\nError: don't know how to make 'victim'\n");
        EXPECT_FALSE(file_exists("victim"));
    }
}

// A compiler wrapper that, compiling an early object, deletes later ones:
// files whose times the helpers read ahead, before the command and again
// after the walk has gone on long enough for the read-ahead to start again.
// (The sources' times are taken before anything runs, by inference.) Each run sees the changes as the run with
// the helpers turned off does, and so makes the same targets.
TEST(TimePrefetch, FilesAWrapperChangesAreSeenAsWithoutHelpers) {
    // Objects by number: the stale one, the two the first compile deletes,
    // the one the second deletes after the first, and one the walk passed.
    // The first compile deletes victim too, which the goal names after app
    // and 300 more files: its time is read ahead long before the walk comes
    // to it, and the reading ahead has started again after the link. The small
    // tree has too few targets for helpers: the walk reads ahead itself,
    // and starts again after a command too.
    struct Case {
        int n, stale, gone, also_gone, later_gone, passed;
    };
    for (Case c : {Case{6000, 2000, 3000, 5000, 5500, 1000}, Case{1000, 100, 500, 700, 900, 50}}) {
        SCOPED_TRACE(c.n);
        auto object = [](int k) { return "src" + std::to_string(k) + ".o"; };
        std::vector<std::string> outputs;
        for (int stat_threads : {1, 0, 4}) {
            SCOPED_TRACE(stat_threads);
            TempDir dir;
            write_file("wrap.sh", "case $1 in\n" + object(c.stale) + ") rm -f victim " + object(c.also_gone) + " " +
                                      object(c.gone) + " ;;\n" + object(c.gone) + ") rm -f " +
                                      object(c.later_gone) + " " + object(c.passed) +
                                      " ;;\nesac\ntouch $1\necho compiled $1\n");
            make_flat({c.n, 0, 0, 0, "sh wrap.sh $@"});
            std::string more;
            for (int k = 0; k < 300; ++k) {
                more += " m" + std::to_string(k);
                file("m" + std::to_string(k), T0);
            }
            write_file("makefile", "top: app more victim\nmore:" + more + "\n" + read_file("makefile"));
            file("victim", T0);
            set_mtime(object(c.stale), T0 - 10);
            TestHost host;
            TarvoRunOptions options = TARVO_RUN_OPTIONS_INIT;
            options.stat_threads = stat_threads;
            host.run_options = &options;
            EXPECT_EQ(host.run({}), 1) << host.text();
            outputs.push_back(host.text());
            EXPECT_EQ(outputs.back(), outputs.front());
            // Looked up before it went: nothing makes it again.
            EXPECT_FALSE(file_exists(object(c.passed)));
        }
        std::string made;
        for (int k : {c.stale, c.gone, c.also_gone, c.later_gone})
            made += "sh wrap.sh " + object(k) + "\ncompiled " + object(k) + "\n";
        EXPECT_EQ(outputs.front(), made + "echo link\nlink\nError: don't know how to make 'victim'\n");
    }
}
