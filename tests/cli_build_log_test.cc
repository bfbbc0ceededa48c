// The build log of the tarvo command, which keeps one by default: shared
// with a tarvo that a command of the build starts, and safe to kill.
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/command.h"
#include "support/temp_dir.h"
#include "support/test_host.h"

using namespace tarvo_test;

namespace {

CommandResult tarvo(std::vector<std::string> args) {
    args.insert(args.begin(), TARVO_CLI);
    return run_command(args);
}

const char* const LINKER = "out=$1; shift; cat \"$@\" > \"$out\"\n";

// The targets a library run with tarvo's log remakes, as "target reason".
std::vector<std::string> made_through_the_library(std::vector<std::string> goals) {
    TestHost host;
    host.record_events().build_log = ".tarvo_log";
    EXPECT_EQ(host.run(std::move(goals)), 0) << host.text();
    std::vector<std::string> made;
    for (const RecordedVisit& visit : host.visits)
        if (visit.made) made.push_back(visit.target + " " + std::to_string(visit.reason));
    return made;
}

}  // namespace

// A command of the build runs tarvo in the same directory while the other
// jobs go on: both write the one log, and it stays whole.
TEST(CliBuildLog, ATarvoStartedByACommandSharesTheLog) {
    TempDir dir;
    write_file("cc.sh", "cat \"$1\" > \"$2\"; echo \"$2: $1\" > \"$3\"\n");
    write_file("link.sh", LINKER);
    write_file("makefile", std::string("all: app inner\n"
                                       "app: a.o b.o\n\tsh link.sh $@ $**\n"
                                       "inner:\n\t") + TARVO_CLI + " c.o\n"
                                       ".c.o:\n\tsh cc.sh $< $@ $*.d -MMD -MF $*.d\n");
    for (const char* source : {"a.c", "b.c", "c.c"}) write_file(source, source);
    CommandResult outer = tarvo({"-j", "8"});
    ASSERT_EQ(outer.status, 0) << outer.out << outer.err;
    EXPECT_EQ(read_file("c.o"), "c.c");
    // A record lost would be added again without a remake: the log changes.
    std::string log = read_file(".tarvo_log");
    EXPECT_EQ(made_through_the_library({"app", "c.o"}), std::vector<std::string>{});
    EXPECT_TRUE(read_file(".tarvo_log") == log) << "the log changed";
}

namespace {

// Kills what is left of the compilers the killed tarvo started: under jobs
// each has a process group of its own. Each compiler wrote its process id
// to "pids"; a number that is no longer one of them is left alone.
void kill_compilers_left() {
    for (int round = 0; round < 50; ++round) {
        bool found = false;
        std::ifstream pids("pids");
        for (std::string pid; std::getline(pids, pid);) {
            std::ifstream command_line("/proc/" + pid + "/cmdline");
            std::string words((std::istreambuf_iterator<char>(command_line)), std::istreambuf_iterator<char>());
            if (words.find("slowcc.sh") == std::string::npos) continue;
            found = true;
            ::kill(std::stoi(pid), SIGKILL);
        }
        if (!found) return;
        ::usleep(10000);
    }
}

}  // namespace

// tarvo and its programs killed in the middle of a -j 8 build whose
// compiler writes half an object, sleeps, then writes the rest: the next
// build leaves what a clean one leaves, wherever the kill landed.
TEST(CliBuildLog, ABuildKilledAnywhereLeavesNoStaleObject) {
    TempDir dir;
    const int SOURCES = 24;
    write_file("slowcc.sh", "echo $$ >> pids; echo first > \"$2\"; sleep 0.2; cat \"$1\" >> \"$2\"\n");
    write_file("link.sh", LINKER);
    std::string objects;
    for (int i = 0; i < SOURCES; ++i) objects += " s" + std::to_string(i) + ".o";
    write_file("makefile", "app:" + objects + "\n\tsh link.sh $@ $**\n.c.o:\n\tsh slowcc.sh $< $@\n");
    auto write_sources = [&](int version) {
        for (int i = 0; i < SOURCES; ++i)
            write_file("s" + std::to_string(i) + ".c", "s" + std::to_string(i) + " v" + std::to_string(version) + "\n");
    };
    write_sources(0);
    CommandResult clean = tarvo({"-j", "8"});
    ASSERT_EQ(clean.status, 0) << clean.out << clean.err;
    int version = 0;
    for (useconds_t kill_after : {100000, 300000, 600000}) {
        SCOPED_TRACE(kill_after);
        write_sources(++version);
        {
            Command killed({TARVO_CLI, "-j", "8"});
            ::usleep(kill_after);
            killed.send_to_group(SIGKILL);
            killed.wait();
        }
        kill_compilers_left();
        CommandResult again = tarvo({"-j", "8"});
        ASSERT_EQ(again.status, 0) << again.out << again.err;
        std::string linked;
        for (int i = 0; i < SOURCES; ++i) {
            std::string name = "s" + std::to_string(i);
            std::string object = "first\n" + read_file(name + ".c");
            EXPECT_EQ(read_file(name + ".o"), object) << name;
            linked += object;
        }
        EXPECT_EQ(read_file("app"), linked);
    }
}
