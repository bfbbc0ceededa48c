// The private stack without the engine: work sent between the two stacks,
// exceptions carried across, and the trampolines.
#include "host/stack_switch.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host/end_run.h"
#include "host/instance.h"
#include "host/trampolines.h"
#include "support/stack_bounds.h"

using namespace tarvo;
using tarvo_test::StackBounds;

namespace {

// What the fake host's functions saw: where they ran and with what.
struct HostLog {
    StackBounds host_stack;
    // Stays false once a single call has run elsewhere, so one check at the end of a test covers
    // the whole log.
    bool all_on_host_stack = true;
    std::vector<std::string> calls;
    int16_t progress_answer = 0;

    void note(const std::string& call) {
        // The address of a local shows which stack this frame is on.
        char local = 0;
        if (!host_stack.contains(&local)) all_on_host_stack = false;
        calls.push_back(call);
    }
};
// The host's functions take no context argument, so they find the log of the current test through
// this pointer.
HostLog* host_log = nullptr;

int16_t host_progress(int32_t value) {
    host_log->note("progress " + std::to_string(value));
    return host_log->progress_answer;
}
void host_output(const char* text) { host_log->note(std::string("output ") + text); }
void host_message(const MessageRecord* r) { host_log->note(std::string("message ") + r->text); }
void host_target(const char* name) { host_log->note(std::string("target ") + name); }
void host_file(const char* name, uint16_t value) {
    host_log->note(std::string("file ") + name + " " + std::to_string(value));
}
void host_activity(const ActivityRecord* r) { host_log->note(std::string("activity ") + r->activity_name); }

// A run set up as run_make sets it up for stack_mode 1, without the driver.
class PrivateStackTest : public ::testing::Test {
public:
    void SetUp() override {
        log.host_stack = tarvo_test::thread_stack();
        host_log = &log;
        instance = create_instance();
        ASSERT_NE(instance, nullptr);
        use_instance(instance);
        HostCallbacks& cb = instance->live;
        cb.version = HOST_RECORD_VERSION;
        cb.progress_fn = host_progress;
        cb.output_fn = host_output;
        cb.message_fn = host_message;
        cb.target_fn = host_target;
        cb.file_fn = host_file;
        cb.activity_fn = host_activity;
        cb.stack_mode = STACK_MODE_SWITCHED;
        instance->switched = true;
        // The copy must come before install_trampolines. Otherwise saved would name the
        // trampolines too, and call_host would pass each call on to the outer run, which this
        // fixture does not set, instead of to the functions above.
        instance->saved = cb;
        install_trampolines(cb);
        // Works on the current run, so use_instance has to come first.
        ASSERT_TRUE(create_private_stack());
    }
    void TearDown() override {
        use_instance(nullptr);
        // TearDown also runs after a failed assertion in SetUp, when there may be no instance.
        if (instance) destroy_instance(instance);
        host_log = nullptr;
    }
    // Runs task on the private stack; what ended it, rethrown here.
    void run_task(void (*task)(void*)) {
        // The tasks are plain function pointers and cannot capture, so the fixture travels as
        // their context.
        std::exception_ptr ended = run_on_private_stack(task, this);
        if (ended) std::rethrow_exception(ended);
    }
    // The status of a task that ends through end_run.
    int status_of(void (*task)(void*)) {
        try {
            run_task(task);
        } catch (const RunEnded& ended) {
            return ended.status;
        }
        // Reached when the task returns without end_run. The tests that expect 0 therefore also
        // prove that the task ran to its last line.
        return -1;
    }

    HostLog log;
    Instance* instance = nullptr;
    StackBounds private_stack() const {
        const Fiber& fiber = instance->stack.fiber;
        return tarvo_test::stack_area(fiber.stack_bottom(), fiber.stack_size());
    }
};

bool here_on(const StackBounds& bounds) {
    // The local lies in this function's own frame, which is on the same stack as the caller's.
    char local = 0;
    return bounds.contains(&local);
}

}  // namespace

TEST_F(PrivateStackTest, TrampolinesCallTheHostOnItsStackWithTheSameArguments) {
    // Static, because a lambda that converts to a function pointer cannot capture a local.
    static int16_t answer;
    log.progress_answer = -7;
    EXPECT_EQ(status_of([](void*) {
        const HostCallbacks& cb = run().live;
        // The field holds SWITCHPROGRESS. It stores the value in the run's scratch and suspends
        // the fiber; the loop in run_on_private_stack then runs call_host, which calls
        // host_progress and stores -7 before the fiber resumes.
        answer = cb.progress_fn(-1);
        cb.output_fn("text");
        MessageRecord m{};
        m.text = "diagnostic";
        cb.message_fn(&m);
        cb.target_fn("prog.obj");
        // 513 does not fit in one byte: cut to eight bits it would be logged as 1.
        cb.file_fn("a.c", 513);
        ActivityRecord a{};
        a.activity_name = "Compiling";
        cb.activity_fn(&a);
        end_run(0);
    }), 0);
    EXPECT_EQ(answer, -7);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"progress -1", "output text", "message diagnostic",
                                                   "target prog.obj", "file a.c 513", "activity Compiling"}));
    EXPECT_TRUE(log.all_on_host_stack);
}

TEST_F(PrivateStackTest, TheEndOfTheTaskIsCaughtAfterItsFramesUnwound) {
    struct Guard {
        bool* unwound_on_private;
        StackBounds bounds;
        // Runs while the exception unwinds the task. Both checks hold only if the frames are
        // unwound on the private stack, before the failure is handed to the host's side.
        ~Guard() { *unwound_on_private = on_private_stack() && here_on(bounds); }
    };
    static bool unwound_on_private = false;
    static StackBounds bounds;
    bounds = private_stack();
    try {
        run_task([](void*) {
            Guard guard{&unwound_on_private, bounds};
            end_run(42);
        });
        ADD_FAILURE() << "the run's end was not carried to the host's stack";
    } catch (const RunEnded& ended) {
        EXPECT_EQ(ended.status, 42);
        EXPECT_FALSE(on_private_stack());
        EXPECT_TRUE(here_on(log.host_stack));
    }
    EXPECT_TRUE(unwound_on_private);
    // A finished fiber is what ends the loop in run_on_private_stack; a merely suspended one would
    // have been taken as a request for host work.
    EXPECT_TRUE(instance->stack.fiber.finished());
}

TEST_F(PrivateStackTest, HostWorkRunsOnTheHostStackAndItsExceptionComesBack) {
    static std::vector<std::string> seen;
    // The vector is static and would keep its entries if the test were repeated in one process.
    seen.clear();
    EXPECT_EQ(status_of([](void* context) {
        auto* test = static_cast<PrivateStackTest*>(context);
        call_on_host_stack(
            [](void* c) {
                auto* t = static_cast<PrivateStackTest*>(c);
                seen.push_back(here_on(t->log.host_stack) && !on_private_stack() ? "host" : "elsewhere");
                // Entered on the host's stack: straight through, no switch.
                call_on_host_stack([](void*) { seen.push_back("nested"); }, nullptr);
                // A trampoline entered during host work finds the fiber suspended, so it calls the
                // host directly and leaves the pending switch alone.
                SWITCHOUTPUT("during the work");
            },
            test);
        try {
            // do_host_work catches this on the host's stack and keeps it in the run;
            // call_on_host_stack rethrows it after the switch back, so the handler below runs on
            // the private stack.
            call_on_host_stack([](void*) { throw std::runtime_error("from the host's stack"); }, nullptr);
        } catch (const std::runtime_error& e) {
            seen.push_back(std::string(e.what()) + (here_on(test->private_stack()) ? " on private" : ""));
        }
        end_run(0);
    }), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"host", "nested", "from the host's stack on private"}));
    EXPECT_EQ(log.calls, std::vector<std::string>{"output during the work"});
    EXPECT_TRUE(log.all_on_host_stack);
}

// A build that a tool starts on the private stack with the record it was
// given: the inner run's trampolines belong to the outer run, whose host is
// called on the host's stack.
TEST_F(PrivateStackTest, AnInnerRunWithTheTrampolineRecordReachesTheOuterHost) {
    static int16_t answer;
    log.progress_answer = 5;
    EXPECT_EQ(status_of([](void*) {
        Instance* outer = current_instance();
        Instance* inner = create_instance();
        // Without this link the call would end at the inner run: its record names trampolines, and
        // deliver returns 0 when there is no outer run.
        inner->outer = outer;
        inner->live = outer->live;  // the trampolines, stack_mode 2
        use_instance(inner);
        // Goes through deliver twice. The inner run has no running fiber, so its call_host runs
        // right here; it sees a trampoline in the record and delivers to the outer run, which
        // switches stacks and uses its saved functions.
        SWITCHOUTPUT("from the inner run");
        answer = SWITCHPROGRESS(-1);
        // Each delivery makes its run current for the call and then restores the caller's.
        EXPECT_EQ(current_instance(), inner);
        // The outer run must be current again before the inner one is destroyed, as the way back
        // to the host's stack goes through the current run.
        use_instance(outer);
        destroy_instance(inner);
        end_run(0);
    }), 0);
    EXPECT_EQ(answer, 5);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"output from the inner run", "progress -1"}));
    EXPECT_TRUE(log.all_on_host_stack);
}

TEST(Trampolines, WithoutARunNothingIsCalled) {
    ASSERT_EQ(current_instance(), nullptr);
    EXPECT_EQ(SWITCHPROGRESS(-1), 0);
    SWITCHOUTPUT("x");
    // A null record is fine here because deliver returns before anything reads it.
    SWITCHMESSAGE(nullptr);
    SWITCHTARGET("t");
    SWITCHFILE("f", 1);
    SWITCHACTIVITY(nullptr);
}

TEST(Trampolines, OnlyNonNullFunctionsAreReplaced) {
    // Value initialisation makes the other function fields null, and install_trampolines must
    // leave them so: a null field tells the callers that there is nothing to call.
    HostCallbacks cb{};
    cb.output_fn = host_output;
    cb.activity_fn = host_activity;
    install_trampolines(cb);
    EXPECT_EQ(cb.progress_fn, nullptr);
    EXPECT_EQ(cb.output_fn, &SWITCHOUTPUT);
    EXPECT_EQ(cb.message_fn, nullptr);
    EXPECT_EQ(cb.target_fn, nullptr);
    EXPECT_EQ(cb.file_fn, nullptr);
    EXPECT_EQ(cb.activity_fn, &SWITCHACTIVITY);
}
