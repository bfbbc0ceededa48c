// tarvo among real GNU makes: the slots of tarvo -j N shared with the makes
// and tarvos it starts, and tarvo sharing the slots of a make -j that starts
// it. Each job logs its start and its end; how many ran at once is read
// from the log's order, not from a clock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/temp_dir.h"

using namespace tarvo_test;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The machine's GNU make (scripts/setup.sh installs it), or "".
std::string gnu_make() {
    const char* path = std::getenv("PATH");
    std::istringstream directories(path ? path : "");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        std::string candidate = directory + "/make";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

#define NEED_GNU_MAKE(make)                                                          \
    const std::string make = gnu_make();                                             \
    if (make.empty()) FAIL() << "GNU make is missing: scripts/setup.sh installs it"

// The most jobs of the log (those whose name starts with prefix) whose
// "start" line came before their "end" line, all at once.
int most_at_once(const std::string& prefix = "") {
    std::istringstream lines(read_file("log"));
    std::string line;
    int running = 0;
    int most = 0;
    while (std::getline(lines, line)) {
        bool start = line.rfind("start ", 0) == 0;
        if (line.compare(start ? 6 : 4, prefix.size(), prefix) != 0) continue;
        running += start ? 1 : -1;
        most = std::max(most, running);
    }
    return most;
}

std::string job_names(const std::string& prefix, int count) {
    std::string names;
    for (int i = 0; i < count; ++i) names += (i ? " " : "") + prefix + std::to_string(i);
    return names;
}

// A GNU makefile of eight 0.3 s jobs named $(N)0 to $(N)7.
const char GNU_JOBS[] =
    "all: $(N)0 $(N)1 $(N)2 $(N)3 $(N)4 $(N)5 $(N)6 $(N)7\n"
    "$(N)0 $(N)1 $(N)2 $(N)3 $(N)4 $(N)5 $(N)6 $(N)7:\n"
    "\t@echo start $@ >> log; sleep 0.3; echo end $@ >> log\n";

// A tarvo makefile of count jobs of seconds each, named prefix0 and on;
// the job named fail, if any, fails at its end.
std::string tarvo_jobs(const std::string& prefix, int count, const char* seconds = "0.3") {
    std::string names = job_names(prefix, count);
    return "all: " + names + "\n" + names + ":\n\t@sh -c \"echo start $@ >> log; sleep " + seconds +
           "; echo end $@ >> log\"\n";
}

// A tarvo makefile whose three targets each run line with N=1, 2, 3.
std::string three_nested(const std::string& line) {
    std::string text = "all: m1 m2 m3\n";
    for (int i = 1; i <= 3; ++i) text += "m" + std::to_string(i) + ":\n\t" + line + " N=" + std::to_string(i) + "\n";
    return text;
}

const char NOT_OPEN[] =
    "tarvo: warning: the calling make's job slots are not open to this command (mark its recipe line with "
    "'+'); building serially\n";

TEST(CliJobserver, NestedGnuMakesShareTheSlotsOfTarvoJ4) {
    NEED_GNU_MAKE(make);
    TempDir dir;
    write_file("inner.mk", GNU_JOBS);
    write_file("makefile", three_nested(make + " -s -f inner.mk"));
    CommandResult r = run_command({TARVO_CLI, "-j", "4"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(most_at_once(), 4) << read_file("log");
    std::string log = read_file("log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 48);
}

// Both forms; the FIFO's private directory is gone afterwards, and the
// pool is whole (the outer tarvo counts its tokens and would say so).
TEST(CliJobserver, NestedTarvoRunsShareTheSlotsInBothForms) {
    TempDir dir;
    std::string temporary = dir.path() + "/tmp";
    ASSERT_EQ(::mkdir(temporary.c_str(), 0700), 0);
    for (int i = 1; i <= 3; ++i) write_file("m" + std::to_string(i) + ".tm", tarvo_jobs("n" + std::to_string(i), 8));
    write_file("makefile", three_nested(std::string(TARVO_CLI) + " -f $@.tm"));
    for (const char* style : {"pipe", "fifo"}) {
        SCOPED_TRACE(style);
        ::unlink("log");
        CommandResult r = run_command({TARVO_CLI, "-j4", std::string("--jobserver-style=") + style},
                                      {"TMPDIR=" + temporary});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(most_at_once(), 4) << read_file("log");
        EXPECT_TRUE(std::filesystem::is_empty(temporary));
    }
}

// A nested run that fails, or that a signal cancels, gives its tokens back
// and leaves no FIFO behind; the outer run cancelled as a whole too.
TEST(CliJobserver, AFailingOrCancelledNestedRunGivesItsSlotsBack) {
    TempDir dir;
    std::string temporary = dir.path() + "/tmp";
    ASSERT_EQ(::mkdir(temporary.c_str(), 0700), 0);
    write_file("failing.tm", "all: a b c\na b:\n\t@sh -c \"sleep 0.4\"\nc:\n\t@sh -c \"sleep 0.1; exit 3\"\n");
    write_file("stopped.tm",
               "all: a b c\na b:\n\t@sh -c \"sleep 9\"\nc:\n\t@sh -c \"echo $$PPID > nested.pid; sleep 9\"\n");
    std::string nested = std::string("\t") + TARVO_CLI + " -f ";
    write_file("makefile", "all: x y\nx:\n\t@sh -c \"sleep 0.5\"\ny:\n" + nested + "$(WHICH).tm\n");
    for (const char* style : {"--jobserver-style=pipe", "--jobserver-style=fifo"}) {
        SCOPED_TRACE(style);
        CommandResult failed = run_command({TARVO_CLI, "-j4", style, "WHICH=failing"}, {"TMPDIR=" + temporary});
        EXPECT_NE(failed.status, 0);
        EXPECT_FALSE(contains(failed.err, "job slots")) << failed.err;
        EXPECT_TRUE(std::filesystem::is_empty(temporary));

        ::unlink("nested.pid");
        Command stopped({TARVO_CLI, "-j4", style, "WHICH=stopped"}, {"TMPDIR=" + temporary});
        ASSERT_TRUE(wait_for_file("nested.pid", 20));
        std::string pid;
        for (int i = 0; i < 200 && (pid = read_file("nested.pid")).empty(); ++i) ::usleep(10000);
        ASSERT_EQ(::kill(std::atoi(pid.c_str()), SIGTERM), 0);
        CommandResult r = stopped.wait();
        EXPECT_NE(r.status, 0);
        EXPECT_FALSE(contains(r.err, "job slots")) << r.err;
        EXPECT_TRUE(std::filesystem::is_empty(temporary));

        ::unlink("nested.pid");
        Command whole({TARVO_CLI, "-j4", style, "WHICH=stopped"}, {"TMPDIR=" + temporary});
        ASSERT_TRUE(wait_for_file("nested.pid", 20));
        whole.send_to_group(SIGINT);
        EXPECT_EQ(whole.wait().signal, SIGINT);
        EXPECT_TRUE(std::filesystem::is_empty(temporary));
    }
}

// Inside make -j4, whose makefile has two jobs of its own beside the
// "+tarvo" line: never more than four jobs at once, and four at times.
TEST(CliJobserver, TarvoInsideMakeJ4KeepsWithinItsSlots) {
    NEED_GNU_MAKE(make);
    TempDir dir;
    write_file("inner.tm", tarvo_jobs("t", 8));
    std::string own = "\t@echo start $@ >> log; sleep 1; echo end $@ >> log\n";
    write_file("GNUmakefile", "all: x y t\nx y:\n" + own + "t:\n\t+@" + std::string(TARVO_CLI) +
                                  " -f inner.tm\nu:\n\t@" + TARVO_CLI + " -f inner.tm\n");
    CommandResult r = run_command({make, "-j4"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(most_at_once(), 4) << read_file("log");

    // Without '+' make closes its pool to the recipe.
    ::unlink("log");
    r = run_command({make, "-j4", "u"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, NOT_OPEN);
    EXPECT_EQ(most_at_once(), 1) << read_file("log");
}

// make -j4 -> +tarvo -> make: one pool for all three.
TEST(CliJobserver, MakeTarvoMakeShareOnePool) {
    NEED_GNU_MAKE(make);
    TempDir dir;
    write_file("inner.mk", GNU_JOBS);
    write_file("middle.tm", three_nested(make + " -s -f inner.mk"));
    write_file("GNUmakefile", "all:\n\t+@" + std::string(TARVO_CLI) + " -f middle.tm\n");
    CommandResult r = run_command({make, "-s", "-j4"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(most_at_once(), 4) << read_file("log");
}

// tarvo's own -j inside a pool: its own slots, said once.
TEST(CliJobserver, AJobCountOfItsOwnInsideAPoolIsSaidOnce) {
    NEED_GNU_MAKE(make);
    TempDir dir;
    write_file("inner.tm", tarvo_jobs("t", 4, "0.1"));
    write_file("GNUmakefile", "all:\n\t+@" + std::string(TARVO_CLI) + " -j2 -f inner.tm\n");
    CommandResult r = run_command({make, "-j4"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "tarvo: warning: -j2 given: not using the calling make's job slots\n");
    EXPECT_EQ(most_at_once(), 2) << read_file("log");

    // Under --json standard error holds JSON lines alone.
    write_file("GNUmakefile", "all:\n\t+@" + std::string(TARVO_CLI) + " --json -j2 -f inner.tm\n");
    r = run_command({make, "-j4"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "tarvo: warning: -j2 given: not using the calling make's job slots\n");
}

TEST(CliJobserver, TheStyleIsPipeOrFifo) {
    TempDir dir;
    write_file("makefile", "all:\n\t@touch made\n");
    CommandResult r = run_command({TARVO_CLI, "-j2", "--jobserver-style=socket"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarvo: the jobserver style must be pipe or fifo, not 'socket'\n");
    EXPECT_FALSE(file_exists("made"));
}

}  // namespace
