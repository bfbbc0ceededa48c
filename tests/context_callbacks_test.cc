// The run options' variants of the callbacks, with context: each is called
// with the options' context in place of its HostCallbacks twin, and the
// output comes with its stream (the run's own text, or a program's or
// tool's standard output or error), serial and under jobs, on either stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/out_of_memory.h"
#include "support/temp_dir.h"
#include "support/test_host.h"
#include "tarvo/quernex.h"

using namespace tarvo_test;

namespace {

const std::string HELPER = TARVO_TEST_PROGRAM;

struct Mode {
    int32_t jobs;
    uint16_t stack_mode;
};
const Mode MODES[] = {{0, 0}, {0, STACK_MODE_PRIVATE}, {2, 0}, {2, STACK_MODE_PRIVATE}};

std::string name_of(const Mode& m) {
    return "jobs " + std::to_string(m.jobs) + ", stack mode " + std::to_string(m.stack_mode);
}

// The targets a host is told of: under jobs each is named again before its block.
std::vector<std::string> told(const Mode& m, std::vector<std::string> serial) {
    if (m.jobs < 2) return serial;
    std::vector<std::string> twice;
    for (const std::string& name : serial) {
        twice.push_back(name);
        twice.push_back(name);
    }
    return twice;
}

// A record with no function: the host hears only through the variants.
HostCallbacks no_functions() {
    HostCallbacks cb{};
    cb.version = HOST_RECORD_VERSION;
    return cb;
}

class ContextCallbacks : public ::testing::Test {
protected:
    void TearDown() override { quernex_unregister_all(); }
    TempDir dir;
};

TEST_F(ContextCallbacks, OutputComesWithItsStreamAndNotToOutputFn) {
    // The echoed line is the run's own, and so is the failed command's line.
    write_file("makefile", "all:\n\t" + HELPER + " out said\\n err oops\\n\n\t@false\n");
    const std::string echo = HELPER + " out said\\n err oops\\n\r\n";
    for (const Mode& m : MODES) {
        SCOPED_TRACE(name_of(m));
        TestHost host;
        host.callbacks.stack_mode = m.stack_mode;
        host.record_variants().jobs = m.jobs;
        EXPECT_EQ(host.run({}), 1);
        // Under jobs the target's block keeps each piece's stream.
        EXPECT_EQ(host.stream_pieces, (std::vector<RecordedStreamPiece>{{TARVO_STREAM_RUN, echo},
                                                                         {TARVO_STREAM_STDOUT, "said\r\n"},
                                                                         {TARVO_STREAM_STDERR, "oops\r\n"},
                                                                         {TARVO_STREAM_RUN, "false --- errorlevel 1\r\n"}}));
        EXPECT_EQ(host.pieces, std::vector<std::string>{});
        EXPECT_EQ(host.targets_started, told(m, {"all"}));
        EXPECT_EQ(host.targets, std::vector<std::string>{});
        EXPECT_EQ(host.variant_polls, 2);  // after each program
        EXPECT_EQ(host.polls, 0);
        EXPECT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.wrong_contexts, 0);
    }
}

TEST_F(ContextCallbacks, ADiagnosticGoesToDiagnosticOutputFnWhenSet) {
    write_file("makefile", "all:\n\t@" + HELPER + " err oops\\n\n\t@false\n");
    for (const Mode& m : MODES) {
        SCOPED_TRACE(name_of(m));
        TestHost host;
        host.callbacks.stack_mode = m.stack_mode;
        TarvoRunOptions& options = host.record_variants();
        options.jobs = m.jobs;
        options.diagnostic_output_fn = record_diagnostic_output;
        EXPECT_EQ(host.run({}), 1);
        EXPECT_EQ(host.stream_pieces, (std::vector<RecordedStreamPiece>{{TARVO_STREAM_STDERR, "oops\r\n"}}));
        EXPECT_EQ(host.diagnostic_output, "false --- errorlevel 1\r\n");
    }
}

TEST_F(ContextCallbacks, WithoutOutputStreamFnAProgramsStandardErrorIsMixedIntoOutputFn) {
    write_file("makefile", "all:\n\t@" + HELPER + " out said\\n err oops\\n out more\\n\n");
    for (const Mode& m : MODES) {
        SCOPED_TRACE(name_of(m));
        TestHost host;
        host.callbacks.stack_mode = m.stack_mode;
        TarvoRunOptions& options = host.record_variants();
        options.jobs = m.jobs;
        options.output_stream_fn = nullptr;
        EXPECT_EQ(host.run({}), 0);
        // One pipe, so the order is the program's own.
        EXPECT_EQ(host.text(), "said\noops\nmore\n");
        EXPECT_EQ(host.stream_pieces, std::vector<RecordedStreamPiece>{});
        // The other variants are called all the same.
        EXPECT_EQ(host.targets_started, told(m, {"all"}));
        EXPECT_EQ(host.variant_polls, 1);
    }
}

// What the calling tool was answered.
thread_local int16_t tool_progress = -100;

// A tool that calls every function of the record it is given.
int16_t calling_tool(void*, int16_t, char**, const HostCallbacks* cb) {
    if (cb->output_fn) cb->output_fn("tool output\r\n");
    if (cb->progress_fn) tool_progress = cb->progress_fn(-1);
    MessageRecord m{};
    m.tag = 1;
    m.text = "tool message";
    m.kind = MESSAGE_ERROR;
    m.line = 12;
    if (cb->message_fn) cb->message_fn(&m);
    if (cb->target_fn) cb->target_fn("tool target");
    ActivityRecord a{};
    a.activity_name = "tool activity";
    if (cb->activity_fn) cb->activity_fn(&a);
    return 0;
}

TEST_F(ContextCallbacks, AToolReachesTheVariantsThroughItsRecord) {
    ASSERT_EQ(quernex_register_tool("calltool", 4, nullptr, nullptr, calling_tool, nullptr), 1);
    write_file("makefile", "all:\n\t@calltool\n");
    for (bool twins : {false, true}) {
        for (const Mode& m : MODES) {
            SCOPED_TRACE(name_of(m) + (twins ? ", with the twins set" : ", the variants alone"));
            TestHost host;
            if (!twins) host.callbacks = no_functions();
            host.callbacks.stack_mode = m.stack_mode;
            host.record_problems();
            host.record_variants().jobs = m.jobs;
            host.variant_poll_answer = [](int poll) { return poll == 1 ? 0x10000 : 0; };
            tool_progress = -100;
            EXPECT_EQ(host.run({}), 0);
            // A tool's output is its standard output; a poll's answer keeps
            // being nonzero on the way to a tool's 16 bits.
            EXPECT_EQ(host.stream_pieces,
                      (std::vector<RecordedStreamPiece>{{TARVO_STREAM_STDOUT, "tool output\r\n"}}));
            EXPECT_NE(tool_progress, 0);
            EXPECT_EQ(host.variant_polls, 2);  // the tool's, then the one after it
            std::vector<std::string> started = told(m, {"all"});
            started.insert(started.begin() + 1, "tool target");
            EXPECT_EQ(host.targets_started, started);
            ASSERT_EQ(host.activity_events.size(), 2u);  // the launcher's, then the tool's
            EXPECT_EQ(host.activity_events[0].activity_name, "Shell command");
            EXPECT_EQ(host.activity_events[1].activity_name, "tool activity");
            ASSERT_EQ(host.problems.size(), 1u);
            EXPECT_EQ(host.problems[0].text, "tool message");
            EXPECT_EQ(host.problems[0].target, "all");
            EXPECT_EQ(host.problems[0].line, -1);  // a message names no line without a file
            EXPECT_TRUE(host.pieces.empty());
            EXPECT_EQ(host.polls, 0);
            EXPECT_TRUE(host.targets.empty());
            EXPECT_TRUE(host.activities.empty());
            EXPECT_TRUE(host.messages.empty());
            EXPECT_EQ(host.wrong_contexts, 0);
        }
    }
}

// A tool that starts a build of its own with the record it was given.
int16_t making_tool(void*, int16_t, char**, const HostCallbacks* cb) {
    char name[] = "tarvo", file[] = "-finner.mak";
    char* argv[] = {name, file, nullptr};
    return static_cast<int16_t>(TARVO_ENTRY(2, argv, cb));
}

TEST_F(ContextCallbacks, ABuildAToolStartsWithItsRecordReachesTheOuterVariants) {
    ASSERT_EQ(quernex_register_tool("maketool", 0, nullptr, nullptr, making_tool, nullptr), 1);
    write_file("inner.mak", "inner:\n\t@" + HELPER + " out in\\n err err\\n\n");
    write_file("makefile", "all:\n\t@maketool\n");
    for (const Mode& m : MODES) {
        SCOPED_TRACE(name_of(m));
        TestHost host;
        host.callbacks = no_functions();
        host.callbacks.stack_mode = m.stack_mode;
        host.record_variants().jobs = m.jobs;
        EXPECT_EQ(host.run({}), 0);
        // The inner run takes no streams apart: all it prints is the tool's
        // output to the outer run.
        EXPECT_EQ(host.stream_text(TARVO_STREAM_STDOUT), "in\nerr\n");
        EXPECT_EQ(host.stream_text(TARVO_STREAM_STDERR), "");
        std::vector<std::string> started = told(m, {"all"});
        started.insert(started.begin() + 1, "inner");
        EXPECT_EQ(host.targets_started, started);
        EXPECT_EQ(host.variant_polls, 2);  // after the inner program, after the tool
    }
}

TEST_F(ContextCallbacks, PollsCountForPollModeAndComeAtTheInterval) {
    std::string makefile = "all:\n";
    for (int i = 1; i <= 10; ++i) makefile += "\t@" + HELPER + " out " + std::to_string(i) + "\n";
    write_file("makefile", makefile);
    TestHost host;
    host.callbacks.poll_mode = POLL_EVERY_FOURTH;
    host.record_variants();
    EXPECT_EQ(host.run({}), 0);
    EXPECT_EQ(host.variant_polls, 2);
    EXPECT_EQ(host.polls, 0);
    // A cancel at the second poll that reaches the host: the eighth program is the last.
    host.clear();
    host.variant_poll_answer = [](int poll) { return poll == 2 ? 0x10000 : 0; };
    EXPECT_EQ(host.run({}), 1);
    EXPECT_EQ(host.text(), "12345678");

    write_file("makefile", "all:\n\t@" + HELPER + " sleep 400\n");
    host.callbacks.poll_mode = 0;
    host.variant_poll_answer = nullptr;
    for (int32_t jobs : {0, 2}) {
        SCOPED_TRACE(jobs);
        host.clear();
        TarvoRunOptions& options = host.record_variants();
        options.jobs = jobs;
        options.poll_interval_ms = 50;
        EXPECT_EQ(host.run({}), 0);
        EXPECT_GE(host.variant_polls, 3);
        EXPECT_EQ(host.polls, 0);
    }
}

TEST_F(ContextCallbacks, UnderJobsATargetIsStartedAgainRightBeforeItsBlock) {
    write_file("makefile",
               "all: a b\n"
               "a:\n\t@" + HELPER + " sleep 100 out a\\n\n"
               "b:\n\t@" + HELPER + " err b\\n\n");
    TestHost host;
    host.record_variants().jobs = 2;
    EXPECT_EQ(host.run({}), 0);
    EXPECT_EQ(host.event_log, (std::vector<std::string>{"target a", "target b", "target b", "output 2: b\r\n",
                                                        "target a", "output 1: a\r\n"}));
}

// A job's block keeps where its streams change on the run's heap too.
TEST_F(ContextCallbacks, OutOfMemoryAtEveryAllocationOfAJobThatKeepsStreams) {
    write_file("makefile", "all:\n\t" + HELPER + " out a\\n\n\t@" + HELPER + " err e\\n\n\t@" + HELPER +
                               " out b\\n\n");
    expect_every_allocation_failure_handled([](TestHost& host) {
        host.record_variants().jobs = 2;
        int status = host.run({});
        if (status == 0) {
            EXPECT_EQ(host.stream_pieces.size(), 4u);
        }
        return status;
    });
}

}  // namespace
