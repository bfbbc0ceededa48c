#include "platform/fiber.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/stack_bounds.h"

using namespace tarvo;
using tarvo_test::StackBounds;

namespace {

struct PingPong {
    Fiber fiber;
    std::vector<std::string> steps;
    const void* local_address = nullptr;
};

// Suspends twice, so the entry returns during the third resume; each resume adds one fiber step
// before the owner adds its own, six in all.
void ping_pong(void* context) {
    auto& p = *static_cast<PingPong*>(context);
    char local = 0;
    p.local_address = &local;
    p.steps.push_back("fiber 1");
    p.fiber.suspend();
    p.steps.push_back("fiber 2");
    p.fiber.suspend();
    p.steps.push_back("fiber 3");
}

}  // namespace

TEST(Fiber, ResumeAndSuspendAlternateUntilTheEntryReturns) {
    std::size_t mapped_before = testing_mapped_fibers();
    {
        // The fiber lives in this inner scope so that its destructor has unmapped the stack before
        // the last count is taken.
        PingPong p;
        ASSERT_TRUE(p.fiber.create(64 * 1024, ping_pong, &p));
        EXPECT_EQ(testing_mapped_fibers(), mapped_before + 1);
        EXPECT_GE(p.fiber.stack_size(), 64u * 1024);
        for (int i = 1; !p.fiber.finished(); ++i) {
            EXPECT_FALSE(p.fiber.running());
            p.fiber.resume();
            p.steps.push_back("owner " + std::to_string(i));
        }
        EXPECT_EQ(p.steps, (std::vector<std::string>{"fiber 1", "owner 1", "fiber 2", "owner 2",
                                                     "fiber 3", "owner 3"}));
        StackBounds own = tarvo_test::stack_area(p.fiber.stack_bottom(), p.fiber.stack_size());
        EXPECT_TRUE(own.contains(p.local_address));
        EXPECT_FALSE(tarvo_test::thread_stack().contains(p.local_address));
        p.fiber.resume();  // a finished fiber stays finished
        EXPECT_EQ(p.steps.size(), 6u);
    }
    EXPECT_EQ(testing_mapped_fibers(), mapped_before);
}

namespace {

struct Thrower {
    Fiber fiber;
    int caught = 0;
};

// Throws from the innermost call and leaves the catching to the caller. From depth 200 the
// exception unwinds 201 calls, whose pads come to about 100 KB of the 1 MiB stack.
void throw_and_catch_deep(int depth) {
    char pad[512];
    pad[0] = static_cast<char>(depth);
    if (depth == 0) throw std::string(pad, 1);
    throw_and_catch_deep(depth - 1);
}

void throw_on_fiber(void* context) {
    auto& t = *static_cast<Thrower*>(context);
    for (int round = 0; round < 3; ++round) {
        try {
            throw_and_catch_deep(200);
        } catch (const std::string&) {
            ++t.caught;
        }
        // The switch comes after the handler has ended: the C++ runtime tracks caught exceptions
        // per thread, not per fiber, so switching inside a handler would mix the two sides'
        // records.
        t.fiber.suspend();
    }
}

}  // namespace

// Exceptions thrown and caught on the fiber, with switches between them: the
// sanitizer build checks that every switch was announced.
TEST(Fiber, ExceptionsStayOnTheFiberStack) {
    Thrower t;
    ASSERT_TRUE(t.fiber.create(1 << 20, throw_on_fiber, &t));
    while (!t.fiber.finished()) {
        t.fiber.resume();
        try {
            throw_and_catch_deep(10);
        } catch (const std::string&) {
        }
    }
    EXPECT_EQ(t.caught, 3);
}

#if defined(_WIN32)
// GetCurrentFiber reads the thread's block through a gs-relative load,
// which GCC 12 takes for a read outside an array of size 0.
#pragma GCC diagnostic ignored "-Warray-bounds"

namespace {

struct FiberState {
    Fiber fiber;
    bool was_fiber_inside = false;
};

void look_and_suspend(void* context) {
    auto& s = *static_cast<FiberState*>(context);
    s.was_fiber_inside = ::IsThreadAFiber();
    s.fiber.suspend();
}

}  // namespace

// A thread that is no fiber is made one for as long as the fiber it resumed
// lives, and is no fiber again after; one that is a fiber already stays the
// fiber it was.
TEST(Fiber, AThreadIsMadeAFiberOnlyWhileItNeedsToBe) {
    std::thread([] {
        ASSERT_FALSE(::IsThreadAFiber());
        {
            FiberState s;
            ASSERT_TRUE(s.fiber.create(64 * 1024, look_and_suspend, &s));
            EXPECT_FALSE(::IsThreadAFiber());
            s.fiber.resume();
            EXPECT_TRUE(s.was_fiber_inside);
            EXPECT_TRUE(::IsThreadAFiber());
            s.fiber.resume();
            EXPECT_TRUE(s.fiber.finished());
        }
        EXPECT_FALSE(::IsThreadAFiber());
    }).join();
    std::thread([] {
        void* own = ::ConvertThreadToFiber(nullptr);
        ASSERT_NE(own, nullptr);
        {
            FiberState s;
            ASSERT_TRUE(s.fiber.create(64 * 1024, look_and_suspend, &s));
            s.fiber.resume();
            s.fiber.resume();
            EXPECT_TRUE(s.fiber.finished());
        }
        EXPECT_TRUE(::IsThreadAFiber());
        EXPECT_EQ(::GetCurrentFiber(), own);
        ::ConvertFiberToThread();
    }).join();
}
#endif

// The fault is caught where it hit through POSIX signals; a Windows fiber's
// stack has the system's own guard page.
#if !defined(_WIN32)
namespace {

int run_away(int depth) {
    // Volatile, written before the recursive call and read after it, so each call needs its own
    // frame. At about 1 KiB a call, 64 KiB is used up after some 64 calls, in steps too small to
    // jump over a 4 KiB guard page.
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    // Far more than the stack holds: the guard page is reached long before.
    if (depth > 100000) return frame[0];
    return run_away(depth + 1) + frame[0];
}

void overflow(void*) { run_away(0); }

// The guard page's range, high end excluded; global because a signal handler gets no context
// argument of its own.
const unsigned char* guard_low = nullptr;
const unsigned char* guard_high = nullptr;

void report_fault(int, siginfo_t* info, void*) {
    auto* at = static_cast<const unsigned char*>(info->si_addr);
    const char* text = at >= guard_low && at < guard_high ? "fault on the guard page\n" : "fault elsewhere\n";
    // Only calls allowed in a signal handler are made here. Returning would repeat the faulting
    // access, so the handler ends the process with the status the test expects.
    ssize_t ignored = ::write(2, text, std::strlen(text));
    (void)ignored;
    ::_exit(3);
}

// In the dying child: the fault is caught on a stack of its own, to tell
// where it hit.
void overflow_and_report() {
    // With the fiber's stack used up, the handler has no room there; SA_ONSTACK below moves it to
    // this memory.
    static char alternate[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alternate;
    ss.ss_size = sizeof alternate;
    ::sigaltstack(&ss, nullptr);
    struct sigaction action{};
    action.sa_sigaction = report_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigaction(SIGSEGV, &action, nullptr);
    Fiber fiber;
    if (!fiber.create(64 * 1024, overflow, nullptr)) ::_exit(4);
    // The usable stack starts right above the guard page, so its bottom is the guard's high end.
    // Both bounds must be set before the resume that faults.
    guard_high = static_cast<const unsigned char*>(fiber.stack_bottom());
    guard_low = guard_high - ::sysconf(_SC_PAGESIZE);
    fiber.resume();
}

}  // namespace

TEST(FiberDeathTest, OverflowFaultsOnTheGuardPage) {
    EXPECT_EXIT(overflow_and_report(), ::testing::ExitedWithCode(3), "fault on the guard page");
}
#endif
