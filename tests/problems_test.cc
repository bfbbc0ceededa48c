// The problem event as a host sees it: every diagnostic and failed command
// with its place, its target and its job slot, in place of the MessageRecord,
// and nothing the run prints changed by it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/out_of_memory.h"
#include "support/temp_dir.h"
#include "support/test_host.h"

using namespace tarvo_test;

namespace {

// What a problem event should hold; texts the library gives as NULL are
// "(null)", as the recording host writes them.
struct Expected {
    int32_t kind;
    std::string text;
    std::string file;
    int32_t line;
    int32_t status;
    std::string target;
    std::string reason;
};

void expect_problem(const RecordedProblem& got, const Expected& want) {
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.file, want.file);
    EXPECT_EQ(got.line, want.line);
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.target, want.target);
    EXPECT_EQ(got.reserved, 0);
    EXPECT_EQ(got.reason, want.reason);
}

// A file that exists but may not be run.
void write_unrunnable(const char* name) {
    write_file(name, "#!/bin/sh\necho ran\n");
    ::chmod(name, 0644);
}

// The slot each target's command lines ran in, from the command events.
std::map<std::string, int32_t> command_slots(const TestHost& host) {
    std::map<std::string, int32_t> slots;
    for (const RecordedCommand& c : host.commands)
        if (c.phase == TARVO_COMMAND_STARTED) slots[c.target] = c.slot;
    return slots;
}

}  // namespace

TEST(ProblemEvents, EachDiagnosticAndFailedCommandComesWithItsPlaceInPlaceOfTheMessageRecord) {
    const std::string long_word(200000, 'w');  // longer than the system takes for one argument
    struct Case {
        const char* name;
        std::string makefile;
        std::vector<std::string> args;
        int status;
        Expected problem;
        bool record_names_file;  // the MessageRecord of a run without problem_fn
    };
    const std::vector<Case> cases = {
        {"a reading error", "all:\n\techo\nstray\n", {}, 1,
         {MESSAGE_ERROR, "unrecognized target 'stray'", "makefile", 3, 1, "(null)", "(null)"}, true},
        {"a reading error in an included file", "all:\n\techo\ninclude sub.mk\n", {}, 1,
         {MESSAGE_ERROR, "unrecognized target 'stray'", "sub.mk", 2, 1, "(null)", "(null)"}, true},
        {"an error of the walk", "all: x\n", {}, 1,
         {MESSAGE_ERROR, "don't know how to make 'x'", "(null)", -1, 1, "(null)", "(null)"}, false},
        {"an argument error", "", {"-x"}, 1,
         {MESSAGE_ERROR, "undefined switch '-x'\n", "(null)", -1, 1, "(null)", "(null)"}, false},
        {"a failed command: its own line", "all: b\nb:\n\t@echo making b\n\t@sh -c \"exit 3\"\n", {}, 3,
         {MESSAGE_COMMAND_FAILED, "sh --- errorlevel 3", "makefile", 4, 3, "b", "(null)"}, false},
        {"a continued command line: its first line", "all:\n\n\t@sh -c \\\n  \"exit 2\"\n", {}, 2,
         {MESSAGE_COMMAND_FAILED, "sh --- errorlevel 2", "makefile", 3, 2, "all", "(null)"}, false},
        {"an error among a target's commands", "all:\n\t@set NOEQUALS\n", {}, 1,
         {MESSAGE_ERROR, "set needs NAME=value, not 'NOEQUALS'", "(null)", -1, 1, "all", "(null)"}, false},
        {"a program that may not run", "all:\n\t@echo first\n\t@./unrunnable now\n", {}, 1,
         {MESSAGE_COMMAND_FAILED, "./unrunnable --- errorlevel 1", "makefile", 3, 1, "all", "permission denied"},
         false},
        {"a program that is not there", "all:\n\t@no-such-program-here\n", {}, 1,
         {MESSAGE_COMMAND_FAILED, "no-such-program-here --- errorlevel 1", "makefile", 2, 1, "all",
          "no such file or directory"},
         false},
        {"an argument the system will not take", "all:\n\t@true $(LONG)\n", {"LONG=" + long_word}, 1,
         {MESSAGE_COMMAND_FAILED, "true --- errorlevel 1", "makefile", 2, 1, "all", "argument list too long"},
         false},
        // The reason belongs to its own line: an ignored start failure
        // before a program that ran and failed leaves none behind.
        {"a failure after an ignored start failure", "all:\n\t-@./unrunnable\n\t@sh -c \"exit 5\"\n", {}, 5,
         {MESSAGE_COMMAND_FAILED, "sh --- errorlevel 5", "makefile", 3, 5, "all", "(null)"}, false},
    };
    TempDir dir;
    write_file("sub.mk", "\nstray\n");
    write_unrunnable("unrunnable");
    for (uint16_t stack_mode : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", stack_mode " + std::to_string(stack_mode));
            write_file("makefile", c.makefile);
            TestHost with_problems;
            with_problems.callbacks.stack_mode = stack_mode;
            with_problems.record_problems();
            EXPECT_EQ(with_problems.run(c.args), c.status);
            ASSERT_EQ(with_problems.problems.size(), 1u);
            expect_problem(with_problems.problems[0], c.problem);
            EXPECT_EQ(with_problems.problems[0].slot, c.problem.target == "(null)" ? -1 : 0);
            EXPECT_TRUE(with_problems.messages.empty());

            // Without problem_fn: the same record as ever, and the same text.
            TestHost plain;
            plain.callbacks.stack_mode = stack_mode;
            EXPECT_EQ(plain.run(c.args), c.status);
            ASSERT_EQ(plain.messages.size(), 1u);
            EXPECT_EQ(plain.messages[0].text, c.problem.text);
            EXPECT_EQ(plain.messages[0].kind, c.problem.kind);
            EXPECT_EQ(plain.messages[0].has_file, c.record_names_file);
            EXPECT_EQ(plain.messages[0].line, c.record_names_file ? c.problem.line : -1);
            EXPECT_EQ(plain.output, with_problems.output);
        }
    }
}

namespace {

void log_diagnostic(void* context, const char* text) {
    static_cast<TestHost*>(context)->event_log.push_back(std::string("diagnostic ") + text);
}

}  // namespace

TEST(ProblemEvents, AProblemComesBeforeItsPrintedText) {
    TempDir dir;
    write_file("makefile", "all:\n\t@sh -c \"exit 3\"\n");
    TestHost host;
    host.record_problems().diagnostic_output_fn = log_diagnostic;
    EXPECT_EQ(host.run({}), 3);
    EXPECT_EQ(host.event_log, (std::vector<std::string>{"visit all", "start all: sh -c \"exit 3\"", "finish all: 3",
                                                         "problem all: sh --- errorlevel 3",
                                                         "diagnostic sh --- errorlevel 3\r\n", "done all: 3"}));
}

class ParallelProblems : public ::testing::Test {
protected:
    int build(int jobs) {
        host.clear();
        host.record_problems().jobs = jobs;
        return host.run({});
    }

    TempDir dir;
    TestHost host;
};

// Each failure of a parallel run is its own job's: the target, the slot its
// commands ran in and the line, also for the jobs that fail while the run
// waits for them after the first failure.
TEST_F(ParallelProblems, EachFailureNamesItsOwnJob) {
    write_file("makefile",
               "all: a b\n"
               // a fails well after b, so that b's failure is the first
               // the run sees even on a loaded machine.
               "a:\n\t@sh -c \"while [ ! -e b.failed ]; do sleep 0.01; done; sleep 0.3; exit 3\"\n"
               "b:\n\t@echo b\n\t@sh -c \"touch b.failed; exit 4\"\n");
    for (int jobs : {2, 4}) {
        SCOPED_TRACE(jobs);
        ::unlink("b.failed");
        EXPECT_EQ(build(jobs), 4);
        ASSERT_EQ(host.problems.size(), 2u);
        expect_problem(host.problems[0], {MESSAGE_COMMAND_FAILED, "sh --- errorlevel 4", "makefile", 6, 4, "b",
                                          "(null)"});
        expect_problem(host.problems[1], {MESSAGE_COMMAND_FAILED, "sh --- errorlevel 3", "makefile", 3, 3, "a",
                                          "(null)"});
        std::map<std::string, int32_t> slots = command_slots(host);
        EXPECT_EQ(host.problems[0].slot, slots.at("b"));
        EXPECT_EQ(host.problems[1].slot, slots.at("a"));
        EXPECT_NE(host.problems[0].slot, host.problems[1].slot);
        EXPECT_TRUE(host.messages.empty());
    }
}

TEST_F(ParallelProblems, AStartFailureAndAnErrorInAJobAreThatJobs) {
    write_unrunnable("unrunnable");
    struct Case {
        const char* name;
        const char* makefile;
        int status;
        Expected problem;
    };
    for (const Case& c : {
             Case{"a program that may not run",
                  "all: a b\na:\n\t@sh -c \"sleep 0.2\"\nb:\n\t@echo b\n\t@./unrunnable\n", 1,
                  {MESSAGE_COMMAND_FAILED, "./unrunnable --- errorlevel 1", "makefile", 6, 1, "b",
                   "permission denied"}},
             Case{"set among a job's lines",
                  "all: a b\na:\n\t@sh -c \"sleep 0.2\"\nb:\n\t@echo b\n\t@set NOEQUALS\n", 1,
                  {MESSAGE_ERROR, "set needs NAME=value, not 'NOEQUALS'", "(null)", -1, 1, "b", "(null)"}},
             // Another job's ignored start failure, while a's program runs,
             // gives a's failure no reason.
             Case{"a failure after another job's ignored start failure",
                  "all: a b\n"
                  "a:\n\t@sh -c \"while [ ! -e b.go ]; do sleep 0.01; done; sleep 0.2; exit 5\"\n"
                  "b:\n\t@sh -c \"touch b.go\"\n\t-@./unrunnable\n",
                  5, {MESSAGE_COMMAND_FAILED, "sh --- errorlevel 5", "makefile", 3, 5, "a", "(null)"}},
         }) {
        SCOPED_TRACE(c.name);
        write_file("makefile", c.makefile);
        EXPECT_EQ(build(2), c.status);
        ASSERT_EQ(host.problems.size(), 1u);
        expect_problem(host.problems[0], c.problem);
        EXPECT_EQ(host.problems[0].slot, command_slots(host).at(c.problem.target));
        EXPECT_EQ(host.problems[0].slot, c.problem.target == "b" ? 1 : 0);
    }
}

TEST_F(ParallelProblems, AnErrorOfTheWalkHasNoTargetOrSlot) {
    write_file("makefile", "all: a missing.h\na:\n\t@sh -c \"sleep 0.2\"\n");
    EXPECT_EQ(build(2), 1);
    ASSERT_EQ(host.problems.size(), 1u);
    expect_problem(host.problems[0],
                   {MESSAGE_ERROR, "don't know how to make 'missing.h'", "(null)", -1, 1, "(null)", "(null)"});
    EXPECT_EQ(host.problems[0].slot, -1);
}

// "out of memory" needs no memory to be told as an event either, in the
// walk and among a job's lines; whatever it interrupts, the event's target
// and slot go together.
TEST(ProblemEvents, OutOfMemoryAnywhereIsOneEventWithATargetOnlyAmongItsCommands) {
    TempDir dir;
    write_file("makefile", "all: a b\na:\n\t@set A=1\n\t@true\nb:\n\t@echo b\n");
    for (int jobs : {1, 2}) {
        SCOPED_TRACE(jobs);
        int reported_in_commands = 0;
        expect_every_allocation_failure_handled([&](TestHost& host) {
            host.record_problems().jobs = jobs;
            int status = host.run({});
            EXPECT_TRUE(host.messages.empty());
            if (status == 0) return status;
            EXPECT_EQ(host.problems.size(), 1u);
            for (const RecordedProblem& p : host.problems) {
                EXPECT_EQ(p.text, "out of memory");
                EXPECT_TRUE(p.target == "(null)" || p.target == "a" || p.target == "b") << p.target;
                EXPECT_EQ(p.slot == -1, p.target == "(null)") << p.target << " " << p.slot;
                if (p.target != "(null)") ++reported_in_commands;
            }
            return status;
        });
        EXPECT_GT(reported_in_commands, 0);
    }
}
