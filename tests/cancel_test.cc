// The host's cancel object and poll interval, as a host uses them: a request
// from another thread, from a callback or before the run; serial runs and
// parallel ones; what is left of the programs and the targets afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <map>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "exec/program_stopper.h"
#include "exec/term_watch.h"
#include "platform/program.h"
#include "support/command.h"
#include "support/temp_dir.h"
#include "support/test_host.h"

using namespace tarvo_test;
using Clock = std::chrono::steady_clock;

namespace {

// Runs builds through a test host in a temporary directory, cancels them in different ways, and
// checks the status, events, files and processes that remain. The fixture owns one cancel object
// and hands it to each run through the shared options. Recipes touch a file to show that their
// program is running, and a second thread waits for that file before it sends the request.
// Teardown then checks that no watch, kept program or marker process is left.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The visit callback captures nothing and its context is already the host, so it reaches the
// cancel object through this global. It must be set before the build starts.
TarvoCancel* cancel_from_callback = nullptr;

class Cancel : public ::testing::Test {
protected:
    void SetUp() override {
        cancel = tarvo_cancel_new();
        ASSERT_NE(cancel, nullptr);
        options = host.record_events();
        options.cancel = cancel;
        // The host points at the fixture's own options, so a field changed between two builds
        // takes effect without registering anything again.
        host.run_options = &options;
        options.context = &host;
        // A marker that a copy of the test running beside this one does not share.
        marker = "sleep 33." + std::to_string(::getpid());
    }
    void TearDown() override {
        tarvo::testing_set_kill_grace(std::chrono::seconds(5));
        EXPECT_EQ(tarvo::testing_term_watch_count(), 0u);
        // Stopped programs may be let go a little after the run returns, so this waits up to about
        // 5 seconds (1000 times 5 ms) before the count is checked.
        for (int i = 0; i < 1000 && tarvo::testing_programs_kept() != 0; ++i) ::usleep(5000);
        EXPECT_EQ(tarvo::testing_programs_kept(), 0u);
        EXPECT_FALSE(process_left(marker));
        // Ownership stays with this member, not with options.cancel, which some tests set to null.
        tarvo_cancel_free(cancel);
    }
    int build(int jobs, std::vector<std::string> args = {}) {
        options.jobs = jobs;
        // Clearing first means the records checked afterwards belong to the latest run alone.
        host.clear();
        return host.run(std::move(args));
    }
    // The build, with a request from another thread once file exists.
    int build_and_cancel_when(const std::string& file, int jobs, std::vector<std::string> args = {}) {
        return build_and_cancel_when(std::vector<std::string>{file}, jobs, std::move(args));
    }
    // The same once every file exists: programs started together may reach
    // their first step in any order.
    int build_and_cancel_when(const std::vector<std::string>& files, int jobs, std::vector<std::string> args = {}) {
        std::atomic<bool> done{false};
        std::thread requester([&] {
            bool all = true;
            // Once one wait fails, the remaining ones are skipped and no request is sent.
            for (const std::string& file : files) all = all && wait_for_file(file, 20);
            if (all) tarvo_cancel_request(cancel);
            while (!done) ::usleep(1000);
        });
        int status = build(jobs, std::move(args));
        // The requester loops until this is set, so it must come before the join. The join in turn
        // must come before the locals it references go away.
        done = true;
        requester.join();
        return status;
    }

    TempDir dir;
    TestHost host;
    TarvoRunOptions options = TARVO_RUN_OPTIONS_INIT;
    TarvoCancel* cancel = nullptr;
    std::string marker;
};

TEST_F(Cancel, ARequestFromAnotherThreadStopsTheProgramsAtOnceAndTheirTargetsAreCutOff) {
    for (int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        // A request stays in force on its object, so each round needs a fresh one. The option is
        // replaced in the next statement, before any run could use the freed pointer.
        tarvo_cancel_free(cancel);
        options.cancel = cancel = tarvo_cancel_new();
        std::string text = "all: a b c\n\t@echo never\n";
        for (const char* t : {"a", "b", "c"})
            text += std::string(t) + ":\n\t@sh -c \"touch " + t + "; exec " + marker + "\"\n\t@echo after\n";
        write_file("makefile", text);
        // One program in a serial run, three at once under -j.
        std::vector<std::string> started = jobs == 1 ? std::vector<std::string>{"a"}
                                                     : std::vector<std::string>{"a", "b", "c"};
        auto start = Clock::now();
        EXPECT_EQ(build_and_cancel_when(started, jobs), 1);
        EXPECT_LT(seconds_since(start), 10.0);
        for (const char* t : {"a", "b", "c"}) EXPECT_FALSE(file_exists(t)) << t;
        // A stopped program did not fail: nothing is reported of it.
        EXPECT_TRUE(host.messages.empty());
        EXPECT_EQ(host.text().find("errorlevel"), std::string::npos) << host.text();
        EXPECT_EQ(host.text().find("after"), std::string::npos) << host.text();
        EXPECT_NE(host.text().find("Deleting file 'a'"), std::string::npos) << host.text();
        // In the serial run b and c never started, so only a has an event; with four jobs all
        // three were running.
        ASSERT_EQ(host.targets_done.size(), jobs == 1 ? 1u : 3u);
        for (const RecordedTargetDone& done : host.targets_done) {
            EXPECT_EQ(done.cut_off, 1) << done.target;
            // The status follows the shell's convention for a signal: SIGTERM is 15, which gives
            // 143.
            EXPECT_EQ(done.status, 128 + SIGTERM) << done.target;
        }
    }
}

TEST_F(Cancel, ARequestBeforeTheRunEndsItBeforeTheMakefileIsRead) {
    write_file("makefile", "this is no makefile\n");
    tarvo_cancel_request(cancel);
    // Both rounds use the same object: the request still holds after the first run has ended.
    for (int jobs : {1, 4}) {
        EXPECT_EQ(build(jobs), 1);
        EXPECT_EQ(host.output, "");
        EXPECT_TRUE(host.messages.empty());
    }
}

TEST_F(Cancel, ARequestFromACallbackStopsTheWalkAtTheNextVisit) {
    write_file("makefile", "all: a b\na:\nb:\n");
    write_file("a", "");
    write_file("b", "");
    options.visit_fn = [](void* context, const TarvoVisitEvent* event) {
        static_cast<TestHost*>(context)->event_log.push_back(std::string("visit ") + event->target);
        tarvo_cancel_request(cancel_from_callback);
    };
    cancel_from_callback = cancel;
    EXPECT_EQ(build(1, {"-n"}), 1);
    EXPECT_EQ(host.event_log, std::vector<std::string>{"visit a"});
}

TEST_F(Cancel, OneObjectCancelsEveryRunGivenItOnEveryThread) {
    // Make turns $$$$ into $$, which the shell replaces with its own process id. The four runs
    // share a directory, yet each creates a different file.
    write_file("makefile", "all:\n\t@sh -c \"touch started." + std::to_string(::getpid()) + "$$$$; exec " + marker +
                               "\"\n");
    std::vector<std::thread> threads;
    std::atomic<int> canceled{0};
    for (int jobs : {1, 1, 3, 3}) {
        threads.emplace_back([&, jobs] {
            // Each thread has its own host and options; the cancel object is the one thing the
            // runs share.
            TestHost own;
            TarvoRunOptions run = TARVO_RUN_OPTIONS_INIT;
            run.jobs = jobs;
            run.cancel = cancel;
            own.run_options = &run;
            if (own.run({}) == 1) ++canceled;
        });
    }
    // Each run's program has started once four files are there.
    auto start = Clock::now();
    for (;;) {
        int started = std::system("test $(ls started.* 2>/dev/null | wc -l) -ge 4") == 0;
        // Giving up after 20 seconds still leads to the request below, so the joins are not left
        // waiting for the sleepers.
        if (started || seconds_since(start) > 20) break;
        ::usleep(5000);
    }
    tarvo_cancel_request(cancel);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(canceled, 4);
    EXPECT_LT(seconds_since(start), 25.0);
}

TEST_F(Cancel, ProgramsThatIgnoreTheRequestAreKilledAfterTheGraceOrAtASecondRequest) {
    // The trap is set before the touch, so once the file exists TERM is already ignored, also by
    // the sleeps the shell starts. The marker after the endless loop is never run; it only appears
    // in the shell's command line.
    write_file("makefile", "all:\n\t@sh -c \"trap '' TERM; touch all; while :; do sleep 0.05; done; " + marker + "\"\n");
    for (int jobs : {1, 2}) {
        SCOPED_TRACE(jobs);
        // The grace ends it.
        tarvo::testing_set_kill_grace(std::chrono::milliseconds(300));
        tarvo_cancel_free(cancel);
        options.cancel = cancel = tarvo_cancel_new();
        auto start = Clock::now();
        EXPECT_EQ(build_and_cancel_when("all", jobs), 1);
        EXPECT_GE(seconds_since(start), 0.3);
        EXPECT_LT(seconds_since(start), 10.0);
        ASSERT_EQ(host.targets_done.size(), 1u);
        // SIGKILL is 9, so 137 here shows that the grace ran out, where a program ended by TERM
        // would give 143.
        EXPECT_EQ(host.targets_done[0].status, 128 + SIGKILL);
        EXPECT_FALSE(file_exists("all"));

        // A second request ends it long before a grace of a minute would.
        tarvo::testing_set_kill_grace(std::chrono::seconds(60));
        tarvo_cancel_free(cancel);
        options.cancel = cancel = tarvo_cancel_new();
        // With a grace of 60 seconds and a limit of 10, only the second request can end the build
        // in time.
        std::thread requester([&] {
            if (!wait_for_file("all", 20)) return;
            tarvo_cancel_request(cancel);
            ::usleep(200 * 1000);
            tarvo_cancel_request(cancel);
        });
        start = Clock::now();
        EXPECT_EQ(build(jobs), 1);
        requester.join();
        EXPECT_LT(seconds_since(start), 10.0);
        EXPECT_FALSE(file_exists("all"));
    }
}

// Under -j a target's status is its own, and a barrier's block comes after
// the blocks of the jobs it waited for.
TEST_F(Cancel, TargetEventsAndBlocksUnderJobsTellTheTruth) {
    options.cancel = nullptr;
    write_file("makefile",
               "all: fails slow ignored\n"
               "fails:\n\t@sh -c \"exit 3\"\n"
               "slow:\n\t@sh -c \"sleep 0.3\"\n"
               "ignored:\n\t-@sh -c \"exit 4\"\n");
    EXPECT_EQ(build(3), 3);
    std::map<std::string, int> status;
    // Jobs finish in any order, so the events are compared through a map. The ignored exit 4
    // counts as 0, and slow still completes although fails has failed.
    for (const RecordedTargetDone& done : host.targets_done) {
        status[done.target] = done.status;
        EXPECT_EQ(done.cut_off, 0);
    }
    EXPECT_EQ(status, (std::map<std::string, int>{{"fails", 3}, {"ignored", 0}, {"slow", 0}}));

    write_file("makefile",
               "all: first barrier\n"
               "first:\n\t@sh -c \"sleep 0.2; echo first\"\n"
               "barrier:\n\tdel nothing.*\n");
    EXPECT_EQ(build(2), 0);
    EXPECT_EQ(host.text(), "first\ndel nothing.*\n");
}

TEST_F(Cancel, APollIntervalAsksTheHostWhileProgramsRun) {
    options.cancel = nullptr;
    write_file("makefile", "all:\n\t@sh -c \"touch all; exec " + marker + "\"\n");
    for (uint16_t stack : {uint16_t{0}, uint16_t{STACK_MODE_PRIVATE}}) {
        for (int jobs : {1, 4}) {
            SCOPED_TRACE(std::to_string(stack) + " " + std::to_string(jobs));
            host.callbacks.stack_mode = stack;
            options.poll_interval_ms = 1;  // counts as 20
            auto start = Clock::now();
            // Cancelling only after 0.2 seconds leaves room for about ten polls at 20 ms, well
            // inside the bounds of 3 and 200.
            host.progress_answer = [&](int) { return int16_t{file_exists("all") && seconds_since(start) > 0.2}; };
            EXPECT_EQ(build(jobs), 1);
            EXPECT_LT(seconds_since(start), 10.0);
            EXPECT_GE(host.polls, 3);
            EXPECT_LE(host.polls, 200);
            EXPECT_FALSE(file_exists("all"));
            EXPECT_TRUE(host.messages.empty());
        }
    }
    // The callback refers to start, which went out of scope with the loop, so it must be removed
    // before the next build.
    host.progress_answer = nullptr;
    host.callbacks.stack_mode = 0;
    // Every fourth poll reaches the host under POLL_EVERY_FOURTH.
    write_file("makefile", "all:\n\t@sh -c \"sleep 0.5\"\n");
    options.poll_interval_ms = 20;
    host.callbacks.poll_mode = POLL_EVERY_FOURTH;
    EXPECT_EQ(build(1), 0);
    // Half a second at 20 ms is about 25 polls, and a fourth of them is about 6.
    EXPECT_GE(host.polls, 2);
    EXPECT_LE(host.polls, 8);
    host.callbacks.poll_mode = 0;
    // 0 keeps one poll after each program.
    options.poll_interval_ms = 0;
    EXPECT_EQ(build(1), 0);
    EXPECT_EQ(host.polls, 1);
}

TEST_F(Cancel, ANegativePollIntervalEndsTheRunBeforeAnythingIsRead) {
    write_file("makefile", "all:\n\ttouch made\n");
    options.poll_interval_ms = -1;
    EXPECT_EQ(build(1), 1);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "the poll interval must be 0 or more milliseconds, not -1");
    EXPECT_FALSE(file_exists("made"));
}

}  // namespace
