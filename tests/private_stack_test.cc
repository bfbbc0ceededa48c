// Runs with stack_mode 1: the engine on the library's private stack, every
// host function on the host thread's own stack, and results the same as on
// the caller's stack.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host/instance.h"
#include "platform/fiber.h"
#include "support/stack_bounds.h"
#include "support/temp_dir.h"
#include "support/test_host.h"
#include "tarvo/quernex.h"

using namespace tarvo_test;

namespace {

// Stands between the library and a TestHost: notes on which stack each host
// function runs and what the run's live record holds meanwhile.
struct Probe {
    explicit Probe(TestHost& host);
    ~Probe();

    // Copied before the constructor overwrites the entries in the TestHost's record, so each probe
    // function can still forward to the function it replaced.
    HostCallbacks original;  // the TestHost's own functions
    // The stack of the thread that builds the Probe, so the Probe has to be built on the thread
    // that then calls host.run().
    StackBounds host_stack;
    int calls = 0;
    // Sticky: one call on another stack clears it for good. It also stays true when no call came
    // at all, so a test that relies on it alone proves little.
    bool all_on_host_stack = true;
    // A copy, because the tests read it after the run is over. Each callback overwrites it, so it
    // shows the record at the last call.
    HostCallbacks live{};  // the run's live record, seen from inside a callback
    // Kept for their addresses only. The tests ask which stack an address lies in and do not read
    // the records through these pointers after the run.
    std::vector<const void*> message_records;
    // Grows by one entry per callback while the run's fiber has a stack, and stays empty for a run
    // on the caller's stack.
    std::vector<StackBounds> private_stacks;  // the run's private stack, when it has one
    // The probe that was current when this one was built, or null. It lets a probe be set up
    // inside a callback of another run.
    Probe* outer_probe;
};
// The callbacks are plain functions with no context argument, so they find their Probe here. One
// pointer per thread keeps runs on different threads apart.
thread_local Probe* probe = nullptr;

// Runs first in every probe function. The address of a local variable tells which stack the
// function is on, since the local lives in the current frame. Needs a current Probe: the pointer
// is used without a check.
void note_call() {
    char local = 0;
    ++probe->calls;
    if (!probe->host_stack.contains(&local)) probe->all_on_host_stack = false;
    // With no current instance there is no live record to copy, and what an earlier call noted
    // stays.
    if (const tarvo::Instance* r = tarvo::current_instance()) {
        probe->live = r->live;
        const tarvo::Fiber& fiber = r->stack.fiber;
        if (fiber.stack_bottom())
            probe->private_stacks.push_back(stack_area(fiber.stack_bottom(), fiber.stack_size()));
    }
}

// The host's answer has to be passed back, since it can cancel the run: in the cancellation cases
// below an answer of 1 ends the build.
int16_t probe_progress(int32_t value) {
    note_call();
    return probe->original.progress_fn(value);
}
void probe_output(const char* text) {
    note_call();
    probe->original.output_fn(text);
}
void probe_message(const MessageRecord* record) {
    note_call();
    probe->message_records.push_back(record);
    probe->original.message_fn(record);
}
void probe_target(const char* name) {
    note_call();
    probe->original.target_fn(name);
}
void probe_file(const char* name, uint16_t value) {
    note_call();
    probe->original.file_fn(name, value);
}
void probe_activity(const ActivityRecord* record) {
    note_call();
    probe->original.activity_fn(record);
}

// The order matters: the original functions and the previous probe are saved in the initializers,
// before the body replaces both. Entries that are null stay null, so a test can still leave out a
// host function and see how the run treats that.
Probe::Probe(TestHost& host) : original(host.callbacks), host_stack(thread_stack()), outer_probe(probe) {
    HostCallbacks& cb = host.callbacks;
    if (cb.progress_fn) cb.progress_fn = probe_progress;
    if (cb.output_fn) cb.output_fn = probe_output;
    if (cb.message_fn) cb.message_fn = probe_message;
    if (cb.target_fn) cb.target_fn = probe_target;
    if (cb.file_fn) cb.file_fn = probe_file;
    if (cb.activity_fn) cb.activity_fn = probe_activity;
    probe = this;
}

// Puts back the previous probe, so probes on one thread have to end in the reverse order of their
// construction, as nested scopes do.
Probe::~Probe() { probe = outer_probe; }

// What a host can observe of one run, in a form that two runs can be compared by.
struct Outcome {
    int status;
    std::string output;
    std::vector<std::string> messages;
};

// Runs the engine once with a fresh TestHost, so nothing carries over between two runs that are
// compared. No Probe is involved: the callbacks are the TestHost's own.
Outcome run_with(uint16_t stack_mode, std::vector<std::string> args) {
    TestHost host;
    host.callbacks.stack_mode = stack_mode;
    Outcome o;
    o.status = host.run(std::move(args));
    o.output = host.output;
    // Each message becomes one string of kind, text, file name and line, so comparing the vectors
    // covers all four, and a mismatch prints readably.
    for (const RecordedMessage& m : host.messages)
        o.messages.push_back(std::to_string(m.kind) + " " + m.text + " " + m.file_name + " " +
                             std::to_string(m.line));
    return o;
}

void expect_same(const Outcome& a, const Outcome& b) {
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.output, b.output);
    EXPECT_EQ(a.messages, b.messages);
}

}  // namespace

// An undefined switch is enough here: the run fails early, yet it calls both the output and the
// message function. Modes 0, 2 and 3 must leave the record as the host gave it.
TEST(PrivateStack, OnlyStackModeOneMovesTheRun) {
    for (uint16_t mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        TestHost host;
        host.callbacks.stack_mode = mode;
        Probe p(host);
        EXPECT_EQ(host.run({"-x"}), 1);
        EXPECT_EQ(host.output, usage_text_crlf() + "\r\nCommand error: undefined switch '-x'\r\n");
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].text, "undefined switch '-x'\n");
        // Makes sure the next check means something, as all_on_host_stack would also be true
        // without a single call.
        EXPECT_GT(p.calls, 1);
        EXPECT_TRUE(p.all_on_host_stack);
        ASSERT_EQ(p.message_records.size(), 1u);
        // The record is built on the stack of the engine's reporting routine.
        const void* record = p.message_records[0];
        // The run works on a record whose functions are the trampolines and whose mode says so.
        // The message record lies on the private stack, although the host function that receives
        // it runs on the host's.
        if (mode == STACK_MODE_PRIVATE) {
            EXPECT_EQ(p.live.stack_mode, STACK_MODE_SWITCHED);
            EXPECT_EQ(p.live.output_fn, &SWITCHOUTPUT);
            EXPECT_EQ(p.live.message_fn, &SWITCHMESSAGE);
            EXPECT_FALSE(p.host_stack.contains(record));
            ASSERT_FALSE(p.private_stacks.empty());
            EXPECT_TRUE(p.private_stacks[0].contains(record));
        } else {
            EXPECT_EQ(p.live.stack_mode, mode);
            EXPECT_EQ(p.live.output_fn, &probe_output);
            EXPECT_EQ(p.live.message_fn, &probe_message);
            EXPECT_TRUE(p.host_stack.contains(record));
            EXPECT_TRUE(p.private_stacks.empty());
        }
    }
    // Each run has to give its private stack back by the time it returns.
    EXPECT_EQ(tarvo::testing_mapped_fibers(), 0u);
}

TEST(PrivateStack, NullCallbacksStayNullAndTheOthersBecomeTrampolines) {
    TestHost host;
    host.callbacks.stack_mode = STACK_MODE_PRIVATE;
    // Cleared before the Probe is built, because the Probe replaces only entries that are set.
    // Built earlier, it would have put its own functions here or saved the old ones.
    host.callbacks.message_fn = nullptr;
    host.callbacks.file_fn = nullptr;
    host.callbacks.activity_fn = nullptr;
    Probe p(host);
    EXPECT_EQ(host.run({"-x"}), 1);
    EXPECT_EQ(host.output, usage_text_crlf() + "\r\nCommand error: undefined switch '-x'\r\n");
    EXPECT_TRUE(host.messages.empty());
    // These come from the copy that probe_output made, so a trampoline can be checked without its
    // host function having been called.
    EXPECT_EQ(p.live.progress_fn, &SWITCHPROGRESS);
    EXPECT_EQ(p.live.output_fn, &SWITCHOUTPUT);
    EXPECT_EQ(p.live.message_fn, nullptr);
    EXPECT_EQ(p.live.target_fn, &SWITCHTARGET);
    EXPECT_EQ(p.live.file_fn, nullptr);
    EXPECT_EQ(p.live.activity_fn, nullptr);
}

TEST(PrivateStack, TheHostThreadGoesOnAfterAHundredRuns) {
    TempDir dir;
    write_file("makefile", "");
    auto hundred_runs = [] {
        // The outcome of the -x run on the caller's stack is taken once per thread and compared
        // with every odd round.
        Outcome usage = run_with(0, {"-x"});
        for (int i = 0; i < 100; ++i) {
            // Odd rounds run -x, even rounds -n: round 3 is compared with the saved usage outcome,
            // round 4 with a fresh -n run in mode 0. The thread thus keeps changing between the
            // two kinds of run.
            SCOPED_TRACE(i);
            expect_same(run_with(STACK_MODE_PRIVATE, i % 2 ? std::vector<std::string>{"-x"}
                                                           : std::vector<std::string>{"-n"}),
                        i % 2 ? usage : run_with(0, {"-n"}));
        }
    };
    hundred_runs();
    // A thread of the host's own, with its smaller stack, and several at once.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(hundred_runs);
    for (std::thread& t : threads) t.join();
    // Checked after the joins, when no run is under way that could still hold a stack.
    EXPECT_EQ(tarvo::testing_mapped_fibers(), 0u);
}

// Fails allocation 0, then 1, and so on, once on each stack, and expects the same outcome both
// times. If a run made 40 allocations, rounds 0 to 39 would end with status 1, and round 40, where
// nothing fails, would end with 0 and leave the loop.
TEST(PrivateStack, OutOfMemoryAtEveryAllocationEndsAsOnTheCallersStack) {
    TempDir dir;
    write_file("makefile", "all: makefile\n");
    const std::vector<std::string> args = {"-n", "-d", "MACRO=value", "all"};
    for (int64_t i = 0;; ++i) {
        SCOPED_TRACE(i);
        tarvo::testing_fail_allocation(i);
        Outcome on_callers = run_with(0, args);
        // Read before the second run starts, since the count speaks of the last run only.
        int64_t attempted = tarvo::testing_last_run_allocations();
        // Set again so that the private run loses the allocation of the same number as the run it
        // is compared with.
        tarvo::testing_fail_allocation(i);
        Outcome on_private = run_with(STACK_MODE_PRIVATE, args);
        expect_same(on_private, on_callers);
        EXPECT_EQ(tarvo::testing_mapped_fibers(), 0u);
        if (i >= attempted) {
            EXPECT_GT(i, 0);  // the run allocates: failures were really tried
            EXPECT_EQ(on_private.status, 0);
            break;
        }
        EXPECT_EQ(on_private.status, 1);
    }
}

// When the private stack can't be had, the run must still report the failure to the host and end
// with status 1. The live record keeps the host's own functions, as the checks on it show.
TEST(PrivateStack, NoMemoryForThePrivateStackIsOutOfMemory) {
    TestHost host;
    host.callbacks.stack_mode = STACK_MODE_PRIVATE;
    Probe p(host);
    tarvo::testing_fail_next_fiber();
    EXPECT_EQ(host.run({"-n"}), 1);
    EXPECT_EQ(host.output, "Error: out of memory\r\n");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "out of memory");
    // Reported before anything was switched.
    EXPECT_EQ(p.live.stack_mode, STACK_MODE_PRIVATE);
    EXPECT_EQ(p.live.output_fn, &probe_output);
    EXPECT_TRUE(p.all_on_host_stack);
}

TEST(PrivateStack, ARecordNamingTheTrampolinesHasNobodyToCall) {
    for (uint16_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        TestHost host;
        host.callbacks.stack_mode = mode;
        // The host's record names the trampolines themselves as its functions. Passing a call on
        // to them would only lead back into the trampoline, so nothing may be delivered, and the
        // run still has to end with its usual status.
        host.callbacks.output_fn = SWITCHOUTPUT;
        host.callbacks.message_fn = SWITCHMESSAGE;
        EXPECT_EQ(host.run({"-x"}), 1);
        EXPECT_EQ(host.output, "");
        EXPECT_TRUE(host.messages.empty());
    }
}

// A host function that starts a build of its own: the inner run gets its own
// private stack, and the outer one goes on where it was.
TEST(PrivateStack, ABuildStartedFromACallbackRunsOnItsOwnPrivateStack) {
    TestHost outer;
    outer.callbacks.stack_mode = STACK_MODE_PRIVATE;
    TestHost inner;
    inner.callbacks.stack_mode = STACK_MODE_PRIVATE;
    // Also the sign that the inner build has not run yet. The outer run delivers its output in
    // several pieces, and only the first may start a build.
    int inner_status = -1;
    outer.on_piece = [&](const std::string&) {
        if (inner_status != -1) return;
        // Built inside the callback, so it takes the stack the callback runs on as the host's. It
        // ends with the callback, before the outer run goes on.
        Probe p(inner);
        inner_status = inner.run({"-x"});
        EXPECT_TRUE(p.all_on_host_stack);
        EXPECT_EQ(p.live.stack_mode, STACK_MODE_SWITCHED);
    };
    EXPECT_EQ(outer.run({"-x"}), 1);
    EXPECT_EQ(inner_status, 1);
    // The complete text shows that the outer run carried on after the nested one, with no piece
    // lost or mixed in.
    EXPECT_EQ(outer.output, usage_text_crlf() + "\r\nCommand error: undefined switch '-x'\r\n");
    EXPECT_EQ(inner.output, outer.output);
    EXPECT_EQ(outer.messages.size(), 1u);
    EXPECT_EQ(inner.messages.size(), 1u);
}

namespace {

// A makefile that includes a chain of files levels deep, each of which
// expands a macro chain of chain_length command-line macros.
std::vector<std::string> write_deep_makefiles(int levels, int chain_length) {
    // The macros form a chain: M1=$(M0), M2=$(M1), and every tenth adds an x, as in M10=$(M9)x.
    // With a chain_length of 2000, the last one expands to leaf followed by 200 x's.
    std::vector<std::string> args = {"M0=leaf"};
    for (int i = 1; i <= chain_length; ++i)
        args.push_back("M" + std::to_string(i) + "=$(M" + std::to_string(i - 1) + ")" + (i % 10 ? "" : "x"));
    const std::string deepest = "$(M" + std::to_string(chain_length) + ")";
    write_file("makefile", "TOP=" + deepest + "\ninclude i1\n");
    // File i1 sets L1 and includes i2, and so on. The last file has no include but holds the
    // target, so the build only works if every level was read.
    for (int level = 1; level <= levels; ++level) {
        std::string next =
            level < levels ? "include i" + std::to_string(level + 1) + "\n" : "all: makefile\nTAIL=$(L1)\n";
        write_file("i" + std::to_string(level), "L" + std::to_string(level) + "=" + deepest + "\n" + next);
    }
    args.push_back("all");
    return args;
}

}  // namespace

// The deepest the engine goes: every include level the reader allows, each
// expanding a long macro chain; run under AddressSanitizer in that build.
TEST(PrivateStack, TheDeepestCaseFitsOnThePrivateStack) {
    TempDir dir;
    // The makefile itself and the 64 files i1 to i64 are read. The makefile does not count as a
    // level, as the run with 65 shows by failing.
    std::vector<std::string> args = write_deep_makefiles(64, 2000);
    Outcome on_private = run_with(STACK_MODE_PRIVATE, args);
    expect_same(on_private, run_with(0, args));
    EXPECT_EQ(on_private.status, 0);
    EXPECT_EQ(on_private.output, "Target 'all' is up to date\r\n");
    EXPECT_TRUE(on_private.messages.empty());

    // One level more is refused, the same way on both stacks.
    args = write_deep_makefiles(65, 10);
    on_private = run_with(STACK_MODE_PRIVATE, args);
    expect_same(on_private, run_with(0, args));
    EXPECT_EQ(on_private.status, 1);
    EXPECT_NE(on_private.output.find("is included more than 64 levels deep"), std::string::npos);
}

namespace {

// What the calling tool saw of the record it was given, and where it ran.
struct ToolSeen {
    // Copied whole, since the test looks at it after the tool has returned. The -100 below marks a
    // value that was not set.
    HostCallbacks record{};
    const void* local = nullptr;
    int16_t progress = -100;
    int inner_status = -100;
};
// The tools are registered with a null context and leave their findings here instead. The test
// reads them on the thread that called run(), which works because the private stack belongs to
// that same thread.
thread_local ToolSeen tool_seen;

// An in-process tool that calls every function of the record it is given.
int16_t calling_tool(void*, int16_t, char**, const HostCallbacks* cb) {
    char local = 0;
    tool_seen.record = *cb;
    tool_seen.local = &local;
    if (cb->output_fn) cb->output_fn("tool output\r\n");
    if (cb->progress_fn) tool_seen.progress = cb->progress_fn(-1);
    // Zeroed, so the fields that are not set below hold zero or null rather than whatever was on
    // the stack.
    MessageRecord m{};
    m.tag = 1;
    m.text = "tool message";
    m.line = 12;
    if (cb->message_fn) cb->message_fn(&m);
    if (cb->target_fn) cb->target_fn("tool target");
    if (cb->file_fn) cb->file_fn("tool.c", 77);
    ActivityRecord a{};
    a.activity_name = "tool activity";
    if (cb->activity_fn) cb->activity_fn(&a);
    return 0;
}

// A tool that starts a build of its own with the record it was given.
int16_t making_tool(void*, int16_t, char**, const HostCallbacks* cb) {
    // Arrays rather than literals, because argv takes pointers to writable characters. The closing
    // null is not part of the count of 2.
    char name[] = "tarvo";
    char flag[] = "-x";
    char* argv[] = {name, flag, nullptr};
    // The record is passed on as received. In mode 1 it therefore names the trampolines, and its
    // mode is already STACK_MODE_SWITCHED.
    tool_seen.inner_status = TARVO_ENTRY(2, argv, cb);
    return 0;
}

int16_t failing_tool(void*, int16_t, char**, const HostCallbacks*) { return 5; }

// Registration lasts until it is undone, so the destructor clears it even when an ASSERT leaves
// the test early. It removes every registered tool, not just these three.
struct RegisteredTools {
    RegisteredTools() {
        quernex_register_tool("calltool", 0, nullptr, nullptr, calling_tool, nullptr);
        quernex_register_tool("maketool", 6, nullptr, nullptr, making_tool, nullptr);
        quernex_register_tool("failtool", 0, nullptr, nullptr, failing_tool, nullptr);
    }
    ~RegisteredTools() { quernex_unregister_all(); }
};

std::string test_program() { return TARVO_TEST_PROGRAM; }

}  // namespace

TEST(PrivateStack, AToolCallsTheHostThroughTheTrampolinesOnTheHostStack) {
    TempDir dir;
    RegisteredTools tools;
    write_file("makefile", "all: makefile\n\tcalltool a b\n");
    std::string output_on_callers;
    // Mode 0 has to come first: its output is saved and then compared with that of mode 1.
    for (uint16_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        // Cleared so that values left by the mode 0 run can't satisfy the checks for mode 1.
        tool_seen = ToolSeen{};
        TestHost host;
        host.callbacks.stack_mode = mode;
        // The first poll is the tool's own call and gets 9, a value the tool can recognize. The
        // later poll gets 0, so the build is not cancelled.
        host.progress_answer = [](int poll) -> int16_t { return poll == 1 ? 9 : 0; };
        Probe p(host);
        EXPECT_EQ(host.run({}), 0);
        EXPECT_TRUE(p.all_on_host_stack);
        // The tool's own calls, each with its arguments and the host's answer.
        EXPECT_EQ(tool_seen.progress, 9);
        EXPECT_EQ(host.polls, 2);  // the tool's, then the one after the program
        EXPECT_NE(host.output.find("tool output\r\n"), std::string::npos);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].text, "tool message");
        EXPECT_EQ(host.messages[0].line, 12);
        EXPECT_EQ(host.targets, (std::vector<std::string>{"all", "tool target"}));
        EXPECT_EQ(host.files, (std::vector<std::pair<std::string, uint16_t>>{{"tool.c", 77}}));
        ASSERT_EQ(host.activities.size(), 2u);  // the launcher's, then the tool's
        EXPECT_EQ(host.activities[1].activity_name, "tool activity");
        if (mode == STACK_MODE_PRIVATE) {
            EXPECT_EQ(tool_seen.record.stack_mode, STACK_MODE_SWITCHED);
            EXPECT_EQ(tool_seen.record.output_fn, &SWITCHOUTPUT);
            EXPECT_EQ(tool_seen.record.file_fn, &SWITCHFILE);
            EXPECT_EQ(tool_seen.record.activity_fn, &SWITCHACTIVITY);
            // The tool is called on the private stack, while the host functions it calls run on
            // the host's.
            EXPECT_FALSE(p.host_stack.contains(tool_seen.local));
            ASSERT_FALSE(p.private_stacks.empty());
            EXPECT_TRUE(p.private_stacks[0].contains(tool_seen.local));
            EXPECT_EQ(host.output, output_on_callers);
        } else {
            EXPECT_EQ(tool_seen.record.stack_mode, 0);
            EXPECT_EQ(tool_seen.record.file_fn, &probe_file);
            EXPECT_TRUE(p.host_stack.contains(tool_seen.local));
            output_on_callers = host.output;
        }
    }
}

TEST(PrivateStack, ABuildAToolStartsWithItsRecordReachesTheHost) {
    TempDir dir;
    RegisteredTools tools;
    write_file("makefile", "all: makefile\n\t@maketool\n");
    for (uint16_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        tool_seen = ToolSeen{};
        TestHost host;
        host.callbacks.stack_mode = mode;
        Probe p(host);
        EXPECT_EQ(host.run({}), 0);
        // The inner build fails on -x, but the tool returns 0, so the outer run still succeeds.
        // The @ hides the command line, which leaves the inner build's text as the only output.
        EXPECT_EQ(tool_seen.inner_status, 1);
        EXPECT_EQ(host.output, usage_text_crlf() + "\r\nCommand error: undefined switch '-x'\r\n");
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].text, "undefined switch '-x'\n");
        EXPECT_TRUE(p.all_on_host_stack);
    }
}

// A separate program is started and waited for on the host's stack: its
// output, delivered during the wait, reaches the host's function there.
TEST(PrivateStack, ASeparateProgramRunsFromTheHostStack) {
    TempDir dir;
    write_file("makefile", "all: makefile\n\t@" + test_program() + " bytes 1048576\n");
    TestHost on_callers;
    ASSERT_EQ(on_callers.run({}), 0);
    ASSERT_GT(on_callers.output.size(), 1048576u);
    TestHost host;
    host.callbacks.stack_mode = STACK_MODE_PRIVATE;
    Probe p(host);
    EXPECT_EQ(host.run({}), 0);
    EXPECT_TRUE(p.all_on_host_stack);
    // Compared inside EXPECT_TRUE, so that a mismatch does not print two strings of over a million
    // characters.
    EXPECT_TRUE(host.output == on_callers.output);
    EXPECT_EQ(host.polls, 1);
}

TEST(PrivateStack, FailuresAndCancellationEndAsOnTheCallersStack) {
    TempDir dir;
    RegisteredTools tools;
    constexpr int ANY = -1;  // the status is the launcher's business; only the sameness is checked
    struct Case {
        const char* name;
        std::string commands;
        bool cancel;
        int status;
    };
    // For example, failtool returns 5 and the run ends with 5. With a leading - the same result is
    // ignored, the next command runs, and the status is 0.
    const Case cases[] = {
        {"failing tool", "\tfailtool x\n\techo not reached\n", false, 5},
        {"failing program", "\t" + test_program() + " out partial exit 4\n", false, ANY},
        {"missing program", "\tno_such_program_here\n", false, 1},
        {"cancelled after a tool", "\tcalltool\n\techo not reached\n", true, 1},
        {"cancelled after a program", "\t" + test_program() + " out text\n\techo not reached\n", true, 1},
        {"diagnostic while reading", "\techo x\nbad line $(\n", false, 1},
        {"ignored failure", "\t-failtool\n\techo reached\n", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("makefile", "all: makefile\n" + c.commands);
        // Indexed by mode, so the loop below can only use the modes 0 and 1.
        Outcome outcomes[2];
        for (uint16_t mode : {0, 1}) {
            TestHost host;
            host.callbacks.stack_mode = mode;
            if (c.cancel) host.progress_answer = [](int) -> int16_t { return 1; };
            Probe p(host);
            // The values in braces are evaluated from left to right, so the run is over before its
            // output is copied.
            outcomes[mode] = Outcome{host.run({}), host.output, {}};
            for (const RecordedMessage& m : host.messages) outcomes[mode].messages.push_back(m.text);
            EXPECT_TRUE(p.all_on_host_stack);
        }
        expect_same(outcomes[1], outcomes[0]);
        if (c.status != ANY) {
            EXPECT_EQ(outcomes[1].status, c.status);
        }
        EXPECT_FALSE(outcomes[1].output.empty());
        // A command is shown before it runs, so the absence of this text means the second command
        // was not even begun.
        EXPECT_EQ(outcomes[1].output.find("not reached"), std::string::npos);
    }
    EXPECT_EQ(tarvo::testing_mapped_fibers(), 0u);
}

TEST(PrivateStack, OutOfMemoryWithToolsAndProgramsEndsAsOnTheCallersStack) {
    TempDir dir;
    RegisteredTools tools;
    write_file("makefile", "all: makefile\n\tcalltool a >out.txt\n\t@" + test_program() + " out text\n");
    // The same sweep as above, now with a redirected tool and a separate program. For a failing
    // round only the sameness is checked; the status is checked in the round where nothing fails
    // any more.
    for (int64_t i = 0;; ++i) {
        SCOPED_TRACE(i);
        tarvo::testing_fail_allocation(i);
        Outcome on_callers = run_with(0, {});
        int64_t attempted = tarvo::testing_last_run_allocations();
        tarvo::testing_fail_allocation(i);
        Outcome on_private = run_with(STACK_MODE_PRIVATE, {});
        expect_same(on_private, on_callers);
        if (i >= attempted) {
            EXPECT_EQ(on_private.status, 0);
            break;
        }
    }
    EXPECT_EQ(tarvo::testing_mapped_fibers(), 0u);
}

namespace {

thread_local int16_t direct_progress = -100;

// A tool that calls each trampoline itself, whatever the record it was given.
int16_t trampoline_tool(void*, int16_t, char**, const HostCallbacks*) {
    // The answer is kept so that the test can tell a returned 0 from a call that was not made,
    // which would leave -100.
    direct_progress = SWITCHPROGRESS(-1);
    MessageRecord m{};
    m.text = "direct";
    ActivityRecord a{};
    SWITCHMESSAGE(&m);
    SWITCHTARGET("direct");
    SWITCHFILE("direct", 1);
    SWITCHACTIVITY(&a);
    SWITCHOUTPUT("direct output\r\n");
    return 0;
}

}  // namespace

// Only output_fn is given: the trampolines of the absent functions do nothing,
// and the progress answer is 0, on either stack.
TEST(PrivateStack, TrampolinesForAbsentHostFunctionsCallNobody) {
    TempDir dir;
    quernex_register_tool("direct", 0, nullptr, nullptr, trampoline_tool, nullptr);
    write_file("makefile", "all: makefile\n\t@direct\n");
    for (uint16_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        TestHost host;
        host.callbacks = HostCallbacks{};
        host.callbacks.version = HOST_RECORD_VERSION;
        host.callbacks.stack_mode = mode;
        // The temporary TestHost only supplies the address of its output function, which stays
        // valid after the object is gone.
        host.callbacks.output_fn = TestHost().callbacks.output_fn;
        direct_progress = -100;
        EXPECT_EQ(host.run({}), 0);
        EXPECT_EQ(direct_progress, 0);
        EXPECT_EQ(host.output, "direct output\r\n");
    }
    quernex_unregister_all();
}
