// The jobserver as a host sees it: tarvo_run in the pool of a calling make
// (a pipe this test holds, as GNU make would) or serving a pool of its own,
// with real programs whose log of starts and ends shows how many ran at once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/instance.h"
#include "support/temp_dir.h"
#include "support/test_host.h"

using namespace tarvo_test;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A calling make's pool: a pipe holding tokens, its descriptors blocking
// and close-on-exec in this process, as the run must leave them.
class TestPool {
public:
    explicit TestPool(int tokens) {
        EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0);
        for (int i = 0; i < tokens; ++i) EXPECT_EQ(::write(fds_[1], "+", 1), 1);
        flags_ = status_flags();
    }
    ~TestPool() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    std::string auth() const { return std::to_string(fds_[0]) + "," + std::to_string(fds_[1]); }
    // The tokens in the pool now, read without taking them.
    int tokens() const {
        int count = 0;
        EXPECT_EQ(::ioctl(fds_[0], FIONREAD, &count), 0);
        return count;
    }
    bool flags_unchanged() const { return status_flags() == flags_; }

private:
    int status_flags() const { return ::fcntl(fds_[0], F_GETFL) * 4096 + ::fcntl(fds_[1], F_GETFL); }
    int fds_[2] = {-1, -1};
    int flags_ = 0;
};

// The most jobs whose "start" line came before their "end" line, all at once.
int most_at_once(const std::string& log) {
    std::istringstream lines(log);
    std::string line;
    int running = 0;
    int most = 0;
    while (std::getline(lines, line)) {
        running += line.rfind("start ", 0) == 0 ? 1 : -1;
        most = std::max(most, running);
    }
    return most;
}

// Jobs of 0.15 s that log their start and end to log.
std::string logging_jobs(const std::string& prefix, int count, const std::string& log = "log") {
    std::string names;
    for (int i = 0; i < count; ++i) names += " " + prefix + std::to_string(i);
    return "all:" + names + "\n" + names.substr(1) + ":\n\t@sh -c \"echo start $@ >> " + log +
           "; sleep 0.15; echo end $@ >> " + log + "\"\n";
}

// What a program does with the pool its MAKEFLAGS names, as "sh pool.sh
// WHAT": take a token and print it, give one back, or show the modes of a
// FIFO and of its directory. (A makefile's "#" would start a comment.)
const char POOL_SCRIPT[] =
    "a=${MAKEFLAGS##*--jobserver-auth=}\n"
    "case $1 in\n"
    "take) dd bs=1 count=1 <&${a%%,*} 2>/dev/null ;;\n"
    "give) printf + >&${a##*,} ;;\n"
    "fifo) p=${a#fifo:}; test -p $p && stat -c %a $p ${p%/*} ;;\n"
    "esac\n";

class Jobserver : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("MAKEFLAGS");
        ::unsetenv("MAKELEVEL");
        write_file("pool.sh", POOL_SCRIPT);
        options.diagnostic_output_fn = record_diagnostic_output;
        host.run_options = &options;
    }
    void TearDown() override { ::unsetenv("MAKEFLAGS"); }
    int build(std::vector<std::string> args = {}) {
        host.clear();
        host.diagnostic_output.clear();
        ::unlink("log");
        return host.run(std::move(args));
    }
    void join(const std::string& auth) {
        ::setenv("MAKEFLAGS", (" -j8 --jobserver-auth=" + auth).c_str(), 1);
        options.jobserver = TARVO_JOBSERVER_CLIENT;
    }

    TempDir dir;
    TarvoRunOptions options = TARVO_RUN_OPTIONS_INIT;
    TestHost host;
};

TEST_F(Jobserver, ValuesOutsideTheKnownOnesAreRefusedBeforeAnythingIsRead) {
    write_file("makefile", "all:\n\ttouch made\n");
    for (int32_t jobserver : {-1, 4}) {
        SCOPED_TRACE(jobserver);
        options.jobserver = jobserver;
        EXPECT_EQ(build(), 1);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].text, "the jobserver must be 0 to 3, not " + std::to_string(jobserver));
        EXPECT_FALSE(file_exists("made"));
    }
}

// One job on the implicit slot, one more for each token; every token back
// in the pool afterwards, and the pool's descriptors as they were.
TEST_F(Jobserver, AClientRunsOneJobMoreThanThePoolHasTokens) {
    write_file("makefile", logging_jobs("j", 6));
    for (int tokens : {0, 1, 3}) {
        SCOPED_TRACE(tokens);
        TestPool pool(tokens);
        join(pool.auth());
        EXPECT_EQ(build(), 0) << host.text() << host.diagnostic_output;
        EXPECT_EQ(most_at_once(read_file("log")), tokens + 1) << read_file("log");
        EXPECT_EQ(pool.tokens(), tokens);
        EXPECT_TRUE(pool.flags_unchanged());
        EXPECT_EQ(host.diagnostic_output, "");
    }
}

// The jobs option caps a client's jobs below what the pool would give.
TEST_F(Jobserver, AClientsJobCountCapsIt) {
    write_file("makefile", logging_jobs("j", 5));
    TestPool pool(4);
    join(pool.auth());
    options.jobs = 2;
    EXPECT_EQ(build(), 0);
    EXPECT_EQ(most_at_once(read_file("log")), 2);
    EXPECT_EQ(pool.tokens(), 4);
}

// With durations in the build log the walk decides targets ahead of its
// slots and starts the longest first: still never beyond the pool.
TEST_F(Jobserver, AClientStartingTheLongestFirstKeepsToThePool) {
    std::string makefile = "all: j0 j1 j2 j3 j4 j5\n";
    const char* sleeps[] = {"0.02", "0.04", "0.06", "0.08", "0.1", "0.2"};
    for (int i = 0; i < 6; ++i)
        makefile += "j" + std::to_string(i) + ": src\n\t@sh -c \"echo start $@ >> log; sleep " + sleeps[i] +
                    "; echo end $@ >> log; touch $@\"\n";
    write_file("makefile", makefile);
    write_file("src", "s\n");
    options.build_log = ".log";
    EXPECT_EQ(build(), 0) << host.text();
    for (int i = 0; i < 6; ++i) ::unlink(("j" + std::to_string(i)).c_str());
    TestPool pool(1);
    join(pool.auth());
    EXPECT_EQ(build(), 0) << host.text() << host.diagnostic_output;
    std::string log = read_file("log");
    EXPECT_EQ(most_at_once(log), 2) << log;
    // Started with the first, whose start line may come after its own.
    EXPECT_NE(log.substr(0, log.find("end ")).find("start j5"), std::string::npos) << log;
    EXPECT_EQ(pool.tokens(), 1);
}

TEST_F(Jobserver, EveryTokenIsGivenBackOnEveryWayOut) {
    struct Case {
        const char* name;
        std::string makefile;
        int status;
    };
    const std::string slow = "\t@sh -c \"sleep 0.3\"\n";
    for (const Case& c : {Case{"a failure", "all: a b c\na:\n\t@sh -c \"sleep 0.1; exit 3\"\nb c:\n" + slow, 3},
                          Case{"an error", "all: a b c d\nb c:\n" + slow + "a: missing\n", 1},
                          Case{"a cancel", "all: a b c\na b c:\n" + slow, 1}}) {
        SCOPED_TRACE(c.name);
        write_file("makefile", c.makefile);
        TestPool pool(2);
        join(pool.auth());
        options.poll_interval_ms = std::string(c.name) == "a cancel" ? 50 : 0;
        host.progress_answer = [&](int n) { return int16_t{options.poll_interval_ms != 0 && n >= 2}; };
        EXPECT_EQ(build(), c.status) << host.text();
        EXPECT_EQ(pool.tokens(), 2);
    }
}

// Each allocation of the run fails in turn, those while jobs hold tokens
// among them: every run that fails gives every token back.
TEST_F(Jobserver, EveryTokenIsGivenBackWhenTheRunRunsOutOfMemory) {
    write_file("makefile", "all: a b c\na b c:\n\t@sh -c \"exit 0\"\n");
    TestPool pool(2);
    join(pool.auth());
    ASSERT_EQ(build(), 0);
    int64_t allocations = tarvo::testing_last_run_allocations();
    for (int64_t number = 0; number < allocations; ++number) {
        SCOPED_TRACE(number);
        tarvo::testing_fail_allocation(number);
        EXPECT_EQ(build(), 1);
        EXPECT_EQ(pool.tokens(), 2);
    }
    tarvo::testing_fail_allocation(-1);
}

// At most one job of all the process's client runs goes without a token.
TEST_F(Jobserver, RunsOfOneProcessShareOneImplicitSlot) {
    TestPool pool(0);
    join(pool.auth());
    std::string log = dir.path() + "/shared.log";
    write_file("first.mk", logging_jobs("f", 3, log));
    write_file("second.mk", logging_jobs("s", 3, log));
    auto build_in_thread = [&](const char* makefile, int* status) {
        TestHost thread_host;
        TarvoRunOptions thread_options = options;
        thread_host.run_options = &thread_options;
        *status = thread_host.run({"-f", makefile});
    };
    int first = -1;
    int second = -1;
    std::thread a(build_in_thread, "first.mk", &first);
    std::thread b(build_in_thread, "second.mk", &second);
    a.join();
    b.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(most_at_once(read_file(log)), 1) << read_file(log);
}

// A client run started from a callback of one that holds the shared
// implicit slot runs in that slot, as a recursive make would, rather than
// wait for it forever (a poll after some seconds would cancel it).
TEST_F(Jobserver, AClientRunFromACallbackOfOneRunsInItsSlot) {
    TestPool pool(0);
    join(pool.auth());
    write_file("makefile", "all:\n\t@sh -c \"echo outer\"\n");
    write_file("nested.mk", logging_jobs("n", 2));
    int nested_status = -1;
    host.on_piece = [&](const std::string& piece) {
        if (piece.find("outer") == std::string::npos || nested_status != -1) return;
        TestHost nested;
        TarvoRunOptions nested_options = options;
        nested_options.poll_interval_ms = 50;
        nested.progress_answer = [](int n) { return int16_t{n >= 60}; };
        nested.run_options = &nested_options;
        nested_status = nested.run({"-f", "nested.mk"});
    };
    EXPECT_EQ(build(), 0);
    EXPECT_EQ(nested_status, 0);
    EXPECT_EQ(most_at_once(read_file("log")), 1);
    EXPECT_EQ(pool.tokens(), 0);
}

TEST_F(Jobserver, AClientWhosePoolIsNotOpenBuildsSeriallyWithAWarning) {
    write_file("makefile", logging_jobs("j", 3));
    for (const char* auth : {"97,98", "fifo:/nonexistent/pool", "1,2", "bogus"}) {
        SCOPED_TRACE(auth);
        join(auth);
        EXPECT_EQ(build(), 0);
        EXPECT_EQ(most_at_once(read_file("log")), 1);
        EXPECT_EQ(host.diagnostic_output,
                  "tarvo: warning: the calling make's job slots are not open to this command (mark its recipe "
                  "line with '+'); building serially\r\n");
    }
}

// A pool a client joins reaches its programs as it came: MAKEFLAGS
// unchanged, the descriptors open in them.
TEST_F(Jobserver, AClientPassesThePoolOnToItsPrograms) {
    TestPool pool(1);
    join(pool.auth());
    std::string r = pool.auth().substr(0, pool.auth().find(','));
    write_file("makefile", "all: a b\na:\n\t@sh -c \"echo $$MAKEFLAGS; test -p /dev/fd/" + r +
                               " && echo open\"\nb:\n\t@sh -c \"sleep 0.1\"\n");
    EXPECT_EQ(build(), 0);
    EXPECT_EQ(host.text(), "-j8 --jobserver-auth=" + pool.auth() + "\nopen\n");
}

// The flags of a descriptor of this process, from /proc.
std::string descriptor_flags(int fd) {
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
    std::string word;
    while (info >> word)
        if (word == "flags:" && info >> word) return word;
    return "";
}

// tarvo -j 3's pool: two tokens, named in its programs' MAKEFLAGS after
// the words it held, open in them and close-on-exec in the host; a token
// a program keeps is reported.
TEST_F(Jobserver, AServedPipeIsOfferedToTheRunsProgramsAndCountedBack) {
    ::setenv("MAKEFLAGS", "-- X=1", 1);
    options.jobserver = TARVO_JOBSERVER_PIPE;
    options.jobs = 3;
    const std::string take = "\t@sh pool.sh take\n";
    const std::string give = "\t@sh pool.sh give\n";
    write_file("makefile", "all: show\nshow:\n\t@sh -c \"echo $$MAKEFLAGS\"\n" + take + take + give + give +
                               "\t@echo\nkeep:\n" + take);
    std::string close_on_exec;
    host.on_piece = [&](const std::string& piece) {
        std::size_t at = piece.find("--jobserver-auth=");
        if (at == std::string::npos) return;
        int r = std::atoi(piece.c_str() + at + 17);
        int w = std::atoi(piece.c_str() + piece.find(',', at) + 1);
        bool both = (std::stoul(descriptor_flags(r), nullptr, 8) & O_CLOEXEC) &&
                    (std::stoul(descriptor_flags(w), nullptr, 8) & O_CLOEXEC);
        close_on_exec = both ? "yes" : "no";
    };
    EXPECT_EQ(build(), 0);
    std::string text = host.text();
    EXPECT_EQ(text.rfind("-- X=1 -j3 --jobserver-auth=", 0), 0u) << text;
    EXPECT_TRUE(contains(text, "\n++\n")) << text;  // both tokens, each read in a program
    EXPECT_EQ(close_on_exec, "yes");
    EXPECT_EQ(host.diagnostic_output, "");

    EXPECT_EQ(build({"keep"}), 0);
    EXPECT_EQ(host.text(), "+");
    EXPECT_EQ(host.diagnostic_output, "tarvo: warning: 1 job slots were not given back\r\n");
}

// Under -n, -q, -t, -d, -l and -p, and with one job, nothing is offered.
TEST_F(Jobserver, SerialRunsOfferNoPool) {
    ::setenv("MAKEFLAGS", "-s", 1);
    write_file("makefile", "all:\n\tsh -c \"echo $$MAKEFLAGS\"\n");
    options.jobserver = TARVO_JOBSERVER_FIFO;
    options.jobs = 1;
    EXPECT_EQ(build(), 0);
    EXPECT_EQ(host.text(), "-s\n");
    options.jobs = 4;
    EXPECT_EQ(build({"-d"}), 0);
    EXPECT_EQ(host.text(), "-s\n");
    EXPECT_EQ(build(), 0);
    EXPECT_EQ(host.text().rfind("-s -j4 --jobserver-auth=fifo:", 0), 0u) << host.text();
}

// The FIFO form: a FIFO of mode 0600 in a directory of mode 0700 made for
// the run, gone however the run ends.
TEST_F(Jobserver, AServedFifoLivesInAPrivateDirectoryOnlyWhileTheRunGoesOn) {
    std::string temporary = dir.path() + "/tmp";
    ASSERT_EQ(::mkdir(temporary.c_str(), 0755), 0);
    ::setenv("TMPDIR", temporary.c_str(), 1);
    options.jobserver = TARVO_JOBSERVER_FIFO;
    options.jobs = 2;
    const std::string show = "\t@sh pool.sh fifo\n";
    struct Case {
        const char* name;
        std::string makefile;
        int status;
    };
    for (const Case& c : {Case{"a success", "all: a b\na:\n" + show + "b:\n\t@sh -c \"sleep 0.1\"\n", 0},
                          Case{"a failure", "all: a b\na:\n" + show + "b:\n\t@sh -c \"exit 4\"\n", 4},
                          Case{"a cancel", "all: a b\na:\n" + show + "b:\n\t@sh -c \"sleep 5\"\n", 1}}) {
        SCOPED_TRACE(c.name);
        write_file("makefile", c.makefile);
        options.poll_interval_ms = std::string(c.name) == "a cancel" ? 50 : 0;
        host.progress_answer = [&](int n) { return int16_t{options.poll_interval_ms != 0 && n >= 3}; };
        EXPECT_EQ(build(), c.status);
        EXPECT_TRUE(contains(host.text(), "600\n700\n")) << host.text();
        EXPECT_FALSE(contains(host.diagnostic_output, "job slots")) << host.diagnostic_output;
        EXPECT_TRUE(std::filesystem::is_empty(temporary)) << temporary;
    }
    ::unsetenv("TMPDIR");
}

}  // namespace
