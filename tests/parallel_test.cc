// Parallel builds as a host sees them: tarvo_run with a job count, real
// programs, and the recording host.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "exec/program_stopper.h"
#include "exec/term_watch.h"
#include "host/instance.h"
#include "platform/program.h"
#include "support/out_of_memory.h"
#include "support/temp_dir.h"
#include "support/test_host.h"
#include "tarvo/quernex.h"

using namespace tarvo_test;

namespace {

// A file of /proc, or "" once its process is gone (which a stream would
// report by throwing).
std::string read_proc(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// Every process whose command line holds marker (this process's children
// and whatever they left behind alike).
std::vector<std::string> processes_with(const std::string& marker) {
    std::vector<std::string> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::string text = read_proc(std::string("/proc/") + entry->d_name + "/cmdline");
        std::replace(text.begin(), text.end(), '\0', ' ');
        if (text.find(marker) != std::string::npos && text.find("/proc") == std::string::npos)
            found.push_back(text);
    }
    ::closedir(proc);
    return found;
}

// The children of this process, zombies included.
std::vector<std::string> children() {
    std::vector<std::string> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    std::string self = std::to_string(::getpid());
    while (dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::string stat = read_proc(std::string("/proc/") + entry->d_name + "/stat");
        std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state, parent;
        fields >> state >> parent;
        if (parent == self) found.push_back(stat.substr(0, close + 1) + " " + state);
    }
    ::closedir(proc);
    return found;
}

std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

class Parallel : public ::testing::Test {
protected:
    void SetUp() override { host.run_options = &options; }
    void TearDown() override {
        quernex_unregister_all();
        EXPECT_EQ(tarvo::testing_term_watch_count(), 0u);
        EXPECT_EQ(children(), std::vector<std::string>{});
        for (int i = 0; i < 1000 && tarvo::testing_programs_kept() != 0; ++i) ::usleep(5000);
        EXPECT_EQ(tarvo::testing_programs_kept(), 0u);
    }
    int build(int jobs, std::vector<std::string> args = {}) {
        options.jobs = jobs;
        host.clear();
        return host.run(std::move(args));
    }

    // build, for a run that could hang: one that has not ended within
    // seconds ends the test program, rather than the suite's time-out.
    int build_or_abort(int jobs, std::vector<std::string> args = {}) {
        std::promise<int> ended;
        std::future<int> status = ended.get_future();
        std::thread run([&] { ended.set_value(build(jobs, std::move(args))); });
        if (status.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            std::fprintf(stderr, "%s: a run of %d jobs hung\n",
                         ::testing::UnitTest::GetInstance()->current_test_info()->name(), jobs);
            std::abort();
        }
        run.join();
        return status.get();
    }

    TempDir dir;
    TarvoRunOptions options = TARVO_RUN_OPTIONS_INIT;
    TestHost host;
};

// Each target waits for the other's marker: they finish only together.
TEST_F(Parallel, TwoProgramsReallyRunAtOnce) {
    const char* wait_for = "@sh -c \"touch %s.mark; i=0; while [ ! -e %s.mark ]; do "
                           "i=$$((i+1)); [ $$i -gt 3000 ] && exit 9; sleep 0.01; done\"\n";
    char a[256], b[256];
    std::snprintf(a, sizeof a, wait_for, "a", "b");
    std::snprintf(b, sizeof b, wait_for, "b", "a");
    write_file("makefile", std::string("all: a b\na:\n\t") + a + "b:\n\t" + b);
    EXPECT_EQ(build(2), 0) << host.text();
    EXPECT_TRUE(file_exists("a.mark") && file_exists("b.mark"));
}

// Programs note their start and end; at no moment do more than N run.
TEST_F(Parallel, TheJobCountIsNeverExceeded) {
    std::string text = "all:";
    for (int i = 0; i < 12; ++i) text += " t" + std::to_string(i);
    text += "\n";
    for (int i = 0; i < 12; ++i) {
        std::string t = "t" + std::to_string(i);
        text += t + ":\n\t@sh -c \"date +%s%N > " + t + ".start; sleep 0.05; date +%s%N > " + t + ".end\"\n";
    }
    write_file("makefile", text);
    for (int jobs : {3, 5}) {
        SCOPED_TRACE(jobs);
        ASSERT_EQ(build(jobs), 0) << host.text();
        std::vector<std::pair<long long, int>> events;
        for (int i = 0; i < 12; ++i) {
            std::string t = "t" + std::to_string(i);
            events.emplace_back(std::stoll(read_file(t + ".start")), 1);
            events.emplace_back(std::stoll(read_file(t + ".end")), -1);
        }
        std::sort(events.begin(), events.end());  // an end before a start at the same time
        int running = 0, most = 0;
        for (auto& e : events) most = std::max(most, running += e.second);
        EXPECT_LE(most, jobs);
        EXPECT_GE(most, 1);
    }
}

struct Event {
    bool is_target;
    std::string text;
};
thread_local std::vector<Event>* events = nullptr;

void record_target(const char* name) { events->push_back({true, name}); }

// Each target's output arrives as one piece right after target_fn names it
// a second time; the first naming comes when its commands start. In both
// stack modes, on the calling thread.
TEST_F(Parallel, EachTargetsOutputIsOneBlockAfterItsName) {
    std::string text = "all: p q r s\n";
    for (const char* t : {"p", "q", "r", "s"})
        text += std::string(t) + ":\n\techo " + t + "1\n\t@sh -c \"echo " + t + "2; sleep 0.03; echo " + t +
                "3\"\n\t@echo " + t + "4\n";
    write_file("makefile", text);
    for (uint16_t mode : {uint16_t{0}, uint16_t{STACK_MODE_PRIVATE}}) {
        SCOPED_TRACE(mode);
        std::vector<Event> seen;
        events = &seen;
        host.callbacks.target_fn = record_target;
        host.callbacks.stack_mode = mode;
        std::thread::id caller = std::this_thread::get_id();
        host.on_piece = [&](const std::string& piece) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            events->push_back({false, piece});
        };
        ASSERT_EQ(build(4), 0) << host.text();
        std::map<std::string, int> named;
        std::vector<std::string> finished;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            if (!seen[i].is_target) continue;
            const std::string& t = seen[i].text;
            if (++named[t] == 1) continue;
            ASSERT_LT(i + 1, seen.size());
            ASSERT_FALSE(seen[i + 1].is_target);
            EXPECT_EQ(seen[i + 1].text, "echo " + t + "1\r\n" + t + "1\r\n" + t + "2\r\n" + t + "3\r\n" + t +
                                            "4\r\n");
            finished.push_back(t);
        }
        std::sort(finished.begin(), finished.end());
        EXPECT_EQ(finished, (std::vector<std::string>{"p", "q", "r", "s"}));
        // Nothing but the four blocks and the goal's line.
        std::size_t pieces = std::count_if(seen.begin(), seen.end(), [](const Event& e) { return !e.is_target; });
        EXPECT_EQ(pieces, 4u);
        events = nullptr;
    }
}

// A target reached along two paths is never made twice at once: the second
// visit waits and decides afresh, as the serial run's second visit would.
TEST_F(Parallel, ASharedDependencyIsMadeOnceAtATime) {
    write_file("shared.c", "");
    set_mtime("shared.c", 1000000000);
    write_file("makefile",
               "all: left right\n"
               "left: phony shared.o\n\t@echo left\n"
               "right: phony shared.o\n\t@echo right\n"
               "phony:\n\t@sh -c \"mkdir lock || exit 7; sleep 0.2; rmdir lock\"\n\t@echo phony\n"
               "shared.o: shared.c\n\t@sh -c \"mkdir lock.o || exit 8; sleep 0.2; touch shared.o; rmdir lock.o\"\n"
               "\t@echo compiled\n");
    EXPECT_EQ(build(4), 0) << host.text();
    std::string text = host.text();
    // As serially: phony on every visit, shared.o on the first only.
    EXPECT_EQ(std::count(host.targets.begin(), host.targets.end(), "phony"), 4);
    EXPECT_EQ(std::count(host.targets.begin(), host.targets.end(), "shared.o"), 2);
    EXPECT_EQ(text.find("compiled"), text.rfind("compiled"));
}

// Declared dependencies: the same commands with the same automatic macros
// as a serial run, and each target's lines in order.
TEST_F(Parallel, TheSameCommandsAsTheSerialRun) {
    std::string text = ".c.obj:\n\t@echo compile $@ $* $< [$?] [$**]\n\t@sh -c \"sleep 0.01; touch $@\"\n"
                       "prog.exe: ";
    for (int i = 0; i < 8; ++i) text += "m" + std::to_string(i) + ".obj ";
    text += "\n\t@echo link $@ [$?] [$**]\n\t@touch $@\n";
    write_file("makefile", text);
    auto lines = [](const std::string& out) {
        std::vector<std::string> all;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) all.push_back(line);
        return all;
    };
    std::vector<std::string> results[2];
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 8; ++i) {
            std::string name = "m" + std::to_string(i);
            write_file(name + ".c", "");
            ::unlink((name + ".obj").c_str());
        }
        ::unlink("prog.exe");
        ASSERT_EQ(build(round == 0 ? 1 : 6), 0) << host.text();
        results[round] = lines(host.text());
        EXPECT_EQ(results[round].back().rfind("link prog.exe", 0), 0u);
        std::sort(results[round].begin(), results[round].end());
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[1].size(), 9u);
}

TEST_F(Parallel, AFailureStopsNewStartsAndWaitsForTheRunning) {
    // slow and other go on well after fail has begun to fail.
    const std::string after_fail = "while [ ! -e failing ]; do sleep 0.01; done; sleep 1";
    write_file("makefile",
               "all: slow fail late\n"
               "slow:\n\t@sh -c \"" + after_fail + "; echo slow done\"\n\t@echo slow after\n"
               "fail:\n\t@sh -c \"touch failing; exit 3\"\n"
               "late: slow\n\t@echo late\n"
               "other:\n\t@sh -c \"" + after_fail + "; exit 4\"\n");
    EXPECT_EQ(build(3), 3);
    std::string text = host.text();
    EXPECT_NE(text.find("sh --- errorlevel 3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("slow done\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("slow after"), std::string::npos) << text;
    EXPECT_EQ(text.find("late"), std::string::npos) << text;
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "sh --- errorlevel 3");

    // A later failure is reported too; the first one gives the status.
    ::unlink("failing");
    EXPECT_EQ(build(3, {"fail", "other"}), 3);
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[0].text, "sh --- errorlevel 3");
    EXPECT_EQ(host.messages[1].text, "sh --- errorlevel 4");

    // A program that cannot start fails like a failed command.
    write_file("makefile", "all: a b\na:\n\t@no-such-program-here\nb:\n\t@sh -c \"sleep 0.2\"\n");
    EXPECT_EQ(build(2), 1);
    EXPECT_EQ(host.text(), "no-such-program-here --- errorlevel 1\n");

    // A fatal error of the walk waits for the running programs too.
    write_file("makefile", "all: a missing.h\na:\n\t@sh -c \"sleep 0.2; echo a done\"\n");
    EXPECT_EQ(build(2), 1);
    EXPECT_EQ(host.text(), "Error: don't know how to make 'missing.h'\na done\n");
}

TEST_F(Parallel, CancelingEndsEveryProgramAndItsGroup) {
    // One program ignores SIGTERM (it gets SIGKILL once the grace is over,
    // shortened here: its length is the Cancel tests' business); one leaves
    // a child in its group. The first to end waits for the last to have
    // written its file, however slowly a loaded machine starts them.
    struct ShortGrace {
        ShortGrace() { tarvo::testing_set_kill_grace(std::chrono::milliseconds(300)); }
        ~ShortGrace() { tarvo::testing_set_kill_grace(std::chrono::seconds(5)); }
    } short_grace;
    // The sleeps carry this process's number, so that a copy of the test
    // running beside it (ctest runs many at once) is not counted.
    std::string marker = "sleep 31.4" + std::to_string(::getpid());
    write_file("makefile",
               "all: quick stubborn family\n"
               "quick:\n\t@sh -c \"while [ ! -s family ]; do sleep 0.05; done\"\n"
               "stubborn:\n\t@sh -c \"trap '' TERM; " + marker + "1; " + marker + "1\"\n"
               "family:\n\t@sh -c \"echo partial > family; " + marker + "2 & wait\"\n");
    host.progress_answer = [](int) { return int16_t{1}; };
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(build(3), 1);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(25));
    EXPECT_GE(host.polls, 1);  // after each program that ended
    // The run reaps its own programs; a grandchild killed with their group
    // may still be on its way out.
    for (int i = 0; i < 200 && !processes_with(marker).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(processes_with(marker), std::vector<std::string>{});
    EXPECT_TRUE(host.messages.empty());
    // What the cut-off commands left is undone, as in a serial run.
    EXPECT_FALSE(file_exists("family"));
    EXPECT_NE(host.text().find("Deleting file 'family'\n"), std::string::npos) << host.text();
}

// A line that ends before its start returns (a comment or a drive change
// for the command interpreter) has no process whose end could wake the
// wait. As the first line of the only job, alone or before a program, or
// beside a running one, it must end its wait at once. A hang fails here
// within seconds rather than holding the suite until its time-out.
TEST_F(Parallel, ALineThatEndsAtItsStartEndsTheWait) {
    struct Case {
        const char* makefile;
        const char* text;
    };
    for (const Case& c : {
             Case{"all:\n\trem nothing here\n", "rem nothing here\n"},
             Case{"all:\n\t@G:\n\t@echo after\n", "after\n"},
             Case{"all:\n\t@rem first\n\t@G:\n\t@rem last\n", ""},
             Case{"all: a b\na:\n\t@rem a\n\t@echo a\nb:\n\t@G:\n\t@echo b\n", "a\nb\n"},
             Case{"all: slow quick\nslow:\n\t@sh -c \"sleep 0.2\"\nquick:\n\t@rem\n", ""},
         }) {
        write_file("makefile", c.makefile);
        for (int jobs : {2, 4}) {
            SCOPED_TRACE(std::string(c.makefile) + " with " + std::to_string(jobs) + " jobs");
            EXPECT_EQ(build_or_abort(jobs), 0) << host.text();
            // The blocks of a and b come in the order they end.
            EXPECT_EQ(sorted_lines(host.text()), sorted_lines(c.text));
        }
    }
}

// The programs a cancel ends are cut off, not failed: however the host
// answers the polls after the one that canceled, no message comes and
// nothing of theirs is reported.
TEST_F(Parallel, ProgramsACancelEndsAreNotReportedAsFailures) {
    write_file("makefile", "all: quick slow\nquick:\n\t@true\nslow:\n\t@sh -c \"sleep 30\"\n");
    for (bool every_poll : {true, false}) {
        SCOPED_TRACE(every_poll);
        host.progress_answer = [every_poll](int poll) { return int16_t{every_poll || poll == 1}; };
        EXPECT_EQ(build_or_abort(2), 1);
        EXPECT_TRUE(host.messages.empty()) << host.messages[0].text;
        EXPECT_EQ(host.text(), "");
    }
}

// The switches that report in order run serially, with the serial output
// and target_fn called once a target.
TEST_F(Parallel, ReportingSwitchesRunSerially) {
    write_file("makefile", "all: a.obj b\n\techo all\na.obj: a.c\n\techo cc $<\nb:\n\techo b\n");
    auto fresh = [] {
        for (const char* name : {"a.obj", "b", "all"}) ::unlink(name);
        write_file("a.c", "");
    };
    for (const char* flag : {"-n", "-q", "-t", "-d", "-l", "-p"}) {
        SCOPED_TRACE(flag);
        fresh();
        int serial = build(0, {flag});
        std::string expected = host.output;
        std::vector<std::string> targets = host.targets;
        fresh();
        EXPECT_EQ(build(4, {flag}), serial);
        EXPECT_EQ(host.output, expected);
        EXPECT_EQ(host.targets, targets);
    }
}

TEST_F(Parallel, BadJobCounts) {
    write_file("makefile", "all:\n\t@touch made\n");
    for (int jobs : {-2, 4097, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(jobs);
        EXPECT_EQ(build(jobs), 1);
        EXPECT_EQ(host.text(), "Error: the job count must be 0 to 4096 or TARVO_JOBS_ALL_CORES, not " +
                                   std::to_string(jobs) + "\n");
        EXPECT_FALSE(file_exists("made"));
    }
    EXPECT_EQ(build(TARVO_JOBS_ALL_CORES), 0);
    EXPECT_TRUE(file_exists("made"));
}

// "set" and "del" run while no program does; programs started later see
// their effect.
TEST_F(Parallel, SetAndDelRunAlone) {
    write_file("old.tmp", "");
    write_file("makefile",
               "all: a b\n"
               "a:\n\t@sh -c \"sleep 0.2; test -e old.tmp && echo still there\"\n\t@sh -c \"echo a sees $$FLAG\"\n"
               "b:\n\tset FLAG=up\n\tdel old.tmp\n\t@sh -c \"echo b sees $$FLAG\"\n");
    EXPECT_EQ(build(2), 0) << host.text();
    std::string text = host.text();
    EXPECT_NE(text.find("still there\n"), std::string::npos) << text;
    EXPECT_NE(text.find("a sees up\n"), std::string::npos) << text;
    EXPECT_NE(text.find("b sees up\n"), std::string::npos) << text;
    EXPECT_FALSE(file_exists("old.tmp"));
}

// A program leads a process group of its own and reads /dev/null; the
// host's group and standard input are its own.
TEST_F(Parallel, ProgramsHaveAGroupOfTheirOwnAndNoInput) {
    write_file("makefile",
               "all: a b\n"
               "a:\n\t@sh -c \"read -r p c s pp g rest < /proc/$$$$/stat; [ $$g = $$$$ ] && echo a leads\"\n"
               "b:\n\t@sh -c \"if read line; then echo b read; else echo b at end; fi\"\n");
    EXPECT_EQ(build(2), 0) << host.text();
    EXPECT_NE(host.text().find("a leads\n"), std::string::npos) << host.text();
    EXPECT_NE(host.text().find("b at end\n"), std::string::npos) << host.text();
}

int16_t echo_tool(void*, int16_t argc, char** argv, const HostCallbacks* callbacks) {
    std::string text = "tool";
    for (int i = 1; i < argc; ++i) text += std::string(" ") + argv[i];
    text += "\n";
    callbacks->output_fn(text.c_str());
    return 0;
}

// An in-process tool's output joins its target's block.
TEST_F(Parallel, InProcessToolsJoinTheirTargetsOutput) {
    ASSERT_EQ(quernex_register_tool("TOOLX", 0, nullptr, nullptr, echo_tool, nullptr), 1);
    write_file("makefile", "all: a b\na:\n\t@toolx one\n\t@sh -c \"sleep 0.05\"\n\t@toolx two\n"
                           "b:\n\t@sh -c \"sleep 0.02; echo b\"\n");
    EXPECT_EQ(build(2), 0);
    std::vector<std::string> pieces = host.pieces;
    std::sort(pieces.begin(), pieces.end());
    // A tool's text reaches the host as the tool wrote it, as in a serial run.
    EXPECT_EQ(pieces, (std::vector<std::string>{"b\r\n", "tool one\ntool two\n"}));
}

// A tool that starts a build of its own with the record it was given.
int16_t building_tool(void*, int16_t, char**, const HostCallbacks* callbacks) {
    callbacks->output_fn("tool\n");
    char name[] = "tarvo", flag[] = "-n", file[] = "-finner.mak";
    char* argv[] = {name, flag, file, nullptr};
    int16_t status = static_cast<int16_t>(TARVO_ENTRY(3, argv, callbacks));
    callbacks->output_fn("after\n");
    return status;
}

// Such a build prints through the job's output function: its text joins
// the target's block too, in both stack modes.
TEST_F(Parallel, ABuildAToolStartsPrintsIntoItsTargetsOutput) {
    ASSERT_EQ(quernex_register_tool("BUILDTOOL", 0, nullptr, nullptr, building_tool, nullptr), 1);
    write_file("inner.mak", "inner:\n\techo inner line\n");
    write_file("makefile", "all: a b\na:\n\t@buildtool\nb:\n\t@sh -c \"sleep 0.02; echo b\"\n");
    for (uint16_t mode : {uint16_t{0}, uint16_t{STACK_MODE_PRIVATE}}) {
        SCOPED_TRACE(mode);
        host.callbacks.stack_mode = mode;
        EXPECT_EQ(build_or_abort(2), 0) << host.text();
        std::vector<std::string> pieces = host.pieces;
        std::sort(pieces.begin(), pieces.end());
        EXPECT_EQ(pieces, (std::vector<std::string>{"b\r\n", "tool\necho inner line\r\nafter\n"}));
    }
}

TEST_F(Parallel, AChainOfAHundredThousandTargetsOnASmallStack) {
    std::string text;
    constexpr int LENGTH = 100000;
    for (int i = 0; i + 1 < LENGTH; ++i) text += "n" + std::to_string(i) + ": n" + std::to_string(i + 1) + "\n";
    text += "n" + std::to_string(LENGTH - 1) + ":\n\t@echo leaf\n";
    write_file("makefile", text);
    struct Run {
        int status = -1;
        std::string text;
    } small;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    auto body = [](void* context) -> void* {
        auto* r = static_cast<Run*>(context);
        TestHost h;
        TarvoRunOptions o = TARVO_RUN_OPTIONS_INIT;
        o.jobs = 4;
        h.run_options = &o;
        r->status = h.run({});
        r->text = h.text();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, &small), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(small.status, 0);
    EXPECT_EQ(small.text, "leaf\n");
}

TEST_F(Parallel, CircularDependencies) {
    struct Case {
        const char* makefile;
        const char* message;
    };
    for (const Case& c : {
             Case{"a: b\nb: a\n", "circular dependency for 'a'"},
             Case{"a: a\n", "circular dependency for 'a'"},
             // Found along different paths: each waits for the other.
             Case{"all: x y\nx: j\n\t@sh -c \"sleep 0.1\"\nj: y\ny: x\n", nullptr},
         }) {
        SCOPED_TRACE(c.makefile);
        write_file("makefile", c.makefile);
        EXPECT_EQ(build(4), 1);
        ASSERT_EQ(host.messages.size(), 1u);
        if (c.message) EXPECT_EQ(host.messages[0].text, c.message);
        else EXPECT_EQ(host.messages[0].text.rfind("circular dependency for '", 0), 0u);
    }
    // A diamond is no circle.
    write_file("makefile", "all: l r\nl: s\nr: s\ns:\n\t@echo s\n");
    EXPECT_EQ(build(4), 0);
    EXPECT_EQ(host.text(), "s\ns\n");
}

TEST(ParallelOutOfMemory, StartingJobsEndsCleanly) {
    TempDir dir;
    // c waits for b: the blocks of targets that end at once come in the
    // order they end, and every run must give the first one's text.
    write_file("makefile", "all: a b c\n\t@echo all\na:\n\t@true\nb:\n\t@echo b\nc: b\n\t@true\n\t@echo c\n");
    expect_every_allocation_failure_handled([](TestHost& host) {
        TarvoRunOptions o = TARVO_RUN_OPTIONS_INIT;
        o.jobs = 3;
        host.run_options = &o;
        int status = host.run({});
        host.run_options = nullptr;
        return status;
    });
    EXPECT_EQ(tarvo::testing_term_watch_count(), 0u);
    EXPECT_EQ(children(), std::vector<std::string>{});
}

// The allocations at the end of a run that a failure ends, where the run
// waits for the program still running: one failing there ends that wait
// for nothing, the program is still waited for and reaped, and the
// failure keeps its status.
TEST(ParallelOutOfMemory, WaitingAfterAFailureEndsCleanly) {
    TempDir dir;
    write_file("makefile", "all: fail slow\nfail:\n\t@sh -c \"exit 3\"\n"
                           "slow:\n\t@sh -c \"sleep 0.05; echo slow done\"\n");
    auto build = [](TestHost& host) {
        TarvoRunOptions o = TARVO_RUN_OPTIONS_INIT;
        o.jobs = 2;
        host.run_options = &o;
        int status = host.run({});
        host.run_options = nullptr;
        return status;
    };
    TestHost first;
    ASSERT_EQ(build(first), 3) << first.text();
    const int64_t allocations = tarvo::testing_last_run_allocations();
    // From the last allocation back to the first one before the failure.
    for (int64_t i = allocations - 1; i >= 0; --i) {
        SCOPED_TRACE("failing allocation " + std::to_string(i));
        tarvo::testing_fail_allocation(i);
        TestHost host;
        int status = build(host);
        std::string text = host.text();
        EXPECT_EQ(tarvo::testing_term_watch_count(), 0u);
        EXPECT_EQ(children(), std::vector<std::string>{});
        if (text.find("sh --- errorlevel 3\n") == std::string::npos) {
            EXPECT_EQ(status, 1) << text;
            break;
        }
        EXPECT_EQ(status, 3) << text;
        EXPECT_NE(text.find("slow done\n"), std::string::npos) << text;
        if (::testing::Test::HasFailure()) break;
    }
    tarvo::testing_fail_allocation(-1);
}

}  // namespace

namespace {

// The host's events come for jobs too: each command line started and
// finished, each target done, with the job's slot, the same for all of a
// target's lines and never shared by two targets at once.
TEST(ParallelEvents, CommandsAndTargetsCarryTheirSlot) {
    TempDir dir;
    write_file("makefile",
               "all: a b c\n"
               "a:\n\t@sh -c \"sleep 0.1\"\n\t@echo a\n"
               "b:\n\t@sh -c \"sleep 0.1\"\n\t@echo b\n"
               "c:\n\t@sh -c \"sleep 0.05; exit 6\"\n");
    TestHost host;
    TarvoRunOptions& options = host.record_events();
    options.jobs = 3;
    EXPECT_EQ(host.run({}), 6);
    std::map<std::string, int32_t> slot_of;
    for (const RecordedCommand& c : host.commands) {
        EXPECT_GE(c.slot, 0);
        EXPECT_LT(c.slot, 3);
        auto [it, fresh] = slot_of.emplace(c.target, c.slot);
        EXPECT_EQ(it->second, c.slot) << c.target;
    }
    EXPECT_EQ(slot_of.size(), 3u);
    EXPECT_NE(slot_of["a"], slot_of["b"]);
    EXPECT_NE(slot_of["b"], slot_of["c"]);
    std::map<std::string, int32_t> status_of;
    for (const RecordedTargetDone& d : host.targets_done) {
        EXPECT_EQ(d.slot, slot_of[d.target]) << d.target;
        status_of[d.target] = d.status;
    }
    EXPECT_EQ(status_of["c"], 6);
    // a and b were running when c failed: waited for, their next lines never ran.
    EXPECT_EQ(std::count(host.event_log.begin(), host.event_log.end(), "finish c: 6"), 1);
    for (const RecordedCommand& c : host.commands) {
        if (c.phase == TARVO_COMMAND_FINISHED && c.target != "c") {
            EXPECT_EQ(c.status, 0);
        }
    }
}

}  // namespace
