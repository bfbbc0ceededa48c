/*
 * Runs small programs through spawn_and_wait and checks the status it returns, the output the host
 * receives, and the windows, messages and lists left afterwards. Tests that act in the middle of a
 * wait use a second thread, which polls until a window of the waiting task is disabled, takes that
 * as the sign that the wait has begun, and then posts a message or sets a flag. The closing checks
 * look for leftovers such as watches in the list, programs still kept or unreaped children.
 */
#include "exec/spawn_wait.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <dirent.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "exec/term_watch.h"
#include "platform/message_queue.h"
#include "platform/notify_register.h"
#include "platform/program.h"
#include "platform/task.h"
#include "platform/win_flags.h"
#include "platform/window.h"
#include "support/run_context.h"
#include "support/temp_dir.h"

namespace {

using namespace tarvo;
using tarvo_test::RunContext;
using tarvo_test::TestHost;

using Clock = std::chrono::steady_clock;

const char* const HELPER = TARVO_TEST_PROGRAM;

#if defined(_WIN32)
// wine runs no Linux program: the helper stands in for true.
const char* const TRUE_PROGRAM = HELPER;
const char* const TRUE_ARGUMENTS = "exit 0";
const std::string TRUE_LINE = std::string("\"") + HELPER + "\" exit 0";
#else
const char* const TRUE_PROGRAM = "true";
const char* const TRUE_ARGUMENTS = "";
const std::string TRUE_LINE = "true";
#endif

// spawn_and_wait inside a fresh run of the host.
int spawn_in_run(TestHost& host, const char* program, const char* arguments) {
    RunContext context(host);
    // Stays -1 when the call does not get to assign it; no test here expects -1, so that shows as
    // a failure.
    int status = -1;
    EXPECT_EQ(context.call([&] { status = spawn_and_wait(program, arguments); }), RunContext::NOT_ENDED);
    return status;
}

// Polls up to 1000 times, 5 ms apart, so for about five seconds, then returns without saying
// whether the condition held. A caller that depends on the outcome has to check it again.
void wait_until(const std::function<bool()>& condition) {
    for (int i = 0; i < 1000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

#if defined(_WIN32)
// A process handle closed is all that is left to collect on Windows: the
// table's count shows it.
int zombie_children() { return 0; }
#else
// Children of this process that have ended but were never reaped.
int zombie_children() {
    int zombies = 0;
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    while (dirent* e = ::readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        // The program's name stands in parentheses and may hold blanks or parentheses itself, so
        // the fields are read from behind the last one: "42 (a) b) Z 7" gives state Z and parent
        // 7.
        std::size_t paren = line.rfind(')');
        if (paren == std::string::npos) continue;
        char state;
        int ppid;
        if (std::sscanf(line.c_str() + paren + 1, " %c %d", &state, &ppid) == 2 && state == 'Z' &&
            ppid == ::getpid())
            ++zombies;
    }
    ::closedir(proc);
    return zombies;
}
#endif

TEST(SpawnAndWait, StatusOfTheProgram) {
    struct Case {
        const char* program;
        const char* arguments;
        int status;
    };
    // 200 has to come back as it is, not as the -56 a signed byte would make of it. A program that
    // cannot be found counts as status 1.
    std::vector<Case> cases = {Case{HELPER, "exit 3", 3}, Case{HELPER, "exit 200", 200},
                               Case{"no-such-program-anywhere", "x", 1}, Case{"command.com", "/c exit 7", 7},
                               Case{"command.com", "/c d:", 0}, Case{"command.com", "/c rem exit 7", 0}};
#if defined(_WIN32)
    cases.push_back(Case{HELPER, "exit 0", 0});
    cases.push_back(Case{HELPER, "exit 1", 1});
#else
    // A program ended by a signal reports 128 plus the signal's number: 128 + 9 = 137.
    for (const Case& c : {Case{"true", "", 0}, Case{"false", "", 1}, Case{HELPER, "signal 9", 137}})
        cases.push_back(c);
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.arguments);
        TestHost host;
        EXPECT_EQ(spawn_in_run(host, c.program, c.arguments), c.status);
    }
    // The watch must be out of the list as soon as the wait returns, while a kept program may take
    // a moment longer to go and is polled for.
    EXPECT_EQ(testing_term_watch_count(), 0u);
    wait_until([] { return testing_programs_kept() == 0; });
    EXPECT_EQ(testing_programs_kept(), 0u);
    EXPECT_EQ(zombie_children(), 0);
}

TEST(SpawnAndWait, OutputReachesTheHostWithCrLfLineEnds) {
    TestHost host;
    // The doubled backslashes reach the helper as escapes for it to expand. A lone \n gains a \r,
    // the \r\n after two stays as it is, the zero byte is dropped, and the error stream lands in
    // the same text.
    EXPECT_EQ(spawn_in_run(host, HELPER, "out one\\ntwo\\r\\n err three\\n out x\\0y\\n"), 0);
    EXPECT_EQ(host.output, "one\r\ntwo\r\nthree\r\nxy\r\n");
    host.clear();
#if defined(_WIN32)
    EXPECT_EQ(spawn_in_run(host, "command.com", "/c echo a  b& echo c>&2"), 0);
#else
    EXPECT_EQ(spawn_in_run(host, "command.com", "/c echo \"a  b\"; echo c >&2"), 0);
#endif
    EXPECT_EQ(host.output, "a  b\r\nc\r\n");
}

TEST(SpawnAndWait, TenMegabytesArriveWhole) {
    TestHost host;
    host.on_piece = [](const std::string&) {};
    EXPECT_EQ(spawn_in_run(host, HELPER, "bytes 10000000"), 0);
    // The counts are those of 125000 lines, each 79 x and a newline. Every newline gains a \r, so
    // 10125000 bytes arrive, 9875000 of them x, and no x stands directly before a newline.
    std::size_t lines = 10000000 / 80;
    EXPECT_EQ(host.output.size(), 10000000 + lines);
    EXPECT_EQ(static_cast<std::size_t>(std::count(host.output.begin(), host.output.end(), 'x')), 10000000 - lines);
    EXPECT_EQ(host.output.find("x\n"), std::string::npos);
}

TEST(SpawnAndWait, ABackgroundChildHoldingThePipeDoesNotKeepTheWait) {
    TestHost host;
    auto start = Clock::now();
    // The helper exits with 2 while its child keeps the output pipe open for 3000 ms. Reading the
    // pipe to its end would take that long, so staying under 2500 ms shows that the program's own
    // end decides.
    EXPECT_EQ(spawn_in_run(host, HELPER, "out before\\n background 3000 exit 2"), 2);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_EQ(host.output, "before\r\n");
}

TEST(SpawnAndWait, UsesTheRunsEnvironmentAndItsPath) {
    // The files below are written by bare name yet looked up through dir.path(), so the test needs
    // dir to be the working directory while it exists.
    tarvo_test::TempDir dir;
#if defined(_WIN32)
    // Found through PATH and PATHEXT, in a directory the run's own is not.
    std::filesystem::create_directory("bin");
    tarvo_test::write_file("bin/mixedCaseTool.bat", "@echo tool %MARKER%\r\n");
    std::string directories = dir.path() + "\\bin;" + dir.path() + "\\none";
#else
    tarvo_test::write_file("mixedCaseTool", "#!/bin/sh\necho \"tool $MARKER\"\n");
    ASSERT_EQ(::chmod("mixedCaseTool", 0755), 0);
    std::string directories = dir.path() + ":/usr/bin:/bin";
#endif
    TestHost host;
    RunContext context(host);
    int status = -1;
    // The variables go into the run's own environment, from inside the run, which is why
    // spawn_in_run does not serve here.
    context.call([&] {
        std::string path = "PATH=" + directories;
        context.instance().env.set(path.c_str());
        context.instance().env.set("MARKER=from the run");
        status = spawn_and_wait("mixedCaseTool", "");
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(host.output, "tool from the run\r\n");
    EXPECT_EQ(::getenv("MARKER"), nullptr);
}

TEST(SpawnAndWait, ShowModeFollowsTheSystemMode) {
    TestHost host;
    EXPECT_EQ(spawn_in_run(host, TRUE_PROGRAM, TRUE_ARGUMENTS), 0);
    EXPECT_EQ(testing_last_show_mode(), 7);
    testing_select_standard_mode(true);
    EXPECT_EQ(spawn_in_run(host, TRUE_PROGRAM, TRUE_ARGUMENTS), 0);
    // The switch outlasts the run, so it is set back for later tests; the mode of the last start
    // can still be read.
    testing_select_standard_mode(false);
    EXPECT_EQ(testing_last_show_mode(), 5);
}

// A window procedure that records what it saw while the wait dispatched to it.
std::atomic<int> dispatched{0};
// Both flags start as the opposite of what the test expects, so it cannot pass on them unless the
// message was dispatched.
std::atomic<bool> top_enabled_seen{true};
std::atomic<bool> child_enabled_seen{false};
std::atomic<std::thread::id> dispatch_thread;
// Plain integers are enough: the test sets them before it starts the posting thread, and the
// procedure is expected on the test's own thread.
uint16_t top_window = 0;
uint16_t child_window = 0;

int32_t record_window(uint16_t, uint16_t message, uint16_t, int32_t) {
    if (message != WM_USER + 1) return 0;
    top_enabled_seen = IsWindowEnabled(top_window);
    child_enabled_seen = IsWindowEnabled(child_window);
    dispatch_thread = std::this_thread::get_id();
    ++dispatched;
    return 0;
}

TEST(SpawnAndWait, TopLevelWindowsAreDisabledAndMessagesDispatched) {
    dispatched = 0;
    top_window = CreateWindow(record_window, 0);
    child_window = CreateWindow(record_window, top_window);
    uint16_t other = CreateWindow(record_window, 0);
    ASSERT_NE(child_window, 0);
    EXPECT_EQ(GetParent(child_window), top_window);
    EXPECT_FALSE(EnableWindow(other, false));
    // Posting once top_window is disabled places the message inside the wait, whose loop then has
    // to dispatch it. The helper's 300 ms of sleep leave time for that.
    std::thread poster([] {
        wait_until([] { return !IsWindowEnabled(top_window); });
        PostMessage(top_window, WM_USER + 1, 0, 0);
    });
    TestHost host;
    EXPECT_EQ(spawn_in_run(host, HELPER, "sleep 300 exit 0"), 0);
    poster.join();
    EXPECT_EQ(dispatched, 1);
    EXPECT_FALSE(top_enabled_seen);
    EXPECT_TRUE(child_enabled_seen);
    EXPECT_EQ(dispatch_thread.load(), std::this_thread::get_id());
    EXPECT_TRUE(IsWindowEnabled(top_window));
    EXPECT_TRUE(IsWindowEnabled(child_window));
    // Every top-level window is enabled again, whatever it was before.
    EXPECT_TRUE(IsWindowEnabled(other));
    for (uint16_t w : {child_window, top_window, other}) DestroyWindow(w);
}

TEST(SpawnAndWait, NoSuchProgramNeverDisablesTheWindows) {
    uint16_t window = CreateWindow(record_window, 0);
    // A finished wait enables every top-level window, so one that was disabled beforehand and
    // still is shows that the failed start left it alone.
    EnableWindow(window, false);
    TestHost host;
    EXPECT_EQ(spawn_in_run(host, "no-such-program-anywhere", ""), 1);
    EXPECT_FALSE(IsWindowEnabled(window));
    DestroyWindow(window);
}

TEST(SpawnAndWait, TheQuitMessageEndsTheWaitWithOne) {
    uint16_t window = CreateWindow(record_window, 0);
    uint16_t task = GetCurrentTask();
    std::thread quitter([window, task] {
        wait_until([window] { return !IsWindowEnabled(window); });
        PostAppMessage(task, WM_QUIT, 0, 0);
    });
    TestHost host;
    auto start = Clock::now();
    EXPECT_EQ(spawn_in_run(host, HELPER, "sleep 400 out late\\n"), 1);
    quitter.join();
    // The program sleeps 400 ms, so an end within 350 ms has to come from the quit message.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(350));
    EXPECT_TRUE(IsWindowEnabled(window));
    Msg left;
    EXPECT_FALSE(PeekMessage(&left));  // taken, not passed on
    EXPECT_EQ(testing_term_watch_count(), 0u);
    // The program goes on unwatched; once it ends it is reaped and forgotten.
    EXPECT_GE(testing_programs_kept(), 1u);
    wait_until([] { return testing_programs_kept() == 0; });
    EXPECT_EQ(testing_programs_kept(), 0u);
    EXPECT_EQ(zombie_children(), 0);
    EXPECT_EQ(host.output, "");
    DestroyWindow(window);
}

// end_run throws, so the run ends by unwinding from this window procedure through the wait that
// dispatched the message.
int32_t end_the_run(uint16_t, uint16_t message, uint16_t, int32_t) {
    if (message == WM_USER + 2) end_run(5);
    return 0;
}

TEST(SpawnAndWait, ARunEndingDuringTheWaitLeavesNothingBehind) {
    uint16_t window = CreateWindow(end_the_run, 0);
    std::thread poster([window] {
        wait_until([window] { return !IsWindowEnabled(window); });
        PostMessage(window, WM_USER + 2, 0, 0);
    });
    TestHost host;
    {
        RunContext context(host);
        // spawn_and_wait does not return here: the 5 given to end_run comes out of call, and the
        // wait has to clean up while unwinding.
        EXPECT_EQ(context.call([] { spawn_and_wait(HELPER, "sleep 300"); }), 5);
    }
    poster.join();
    EXPECT_TRUE(IsWindowEnabled(window));
    EXPECT_EQ(testing_term_watch_count(), 0u);
    EXPECT_FALSE(testing_notify_registered(WINEXECANDWAITCALLBACK));
    wait_until([] { return testing_programs_kept() == 0; });
    EXPECT_EQ(testing_programs_kept(), 0u);
    DestroyWindow(window);
}

TEST(SpawnAndWait, TwoTasksWaitingShareOneRegistrationAndWakeOnTheirOwnProgram) {
    uint64_t registrations = testing_notify_register_calls();
    std::atomic<bool> first_waiting{false};
    Clock::time_point first_done, second_done;
    int first_status = -1, second_status = -1;
    std::thread first([&] {
        // Exists for the watcher: once it is disabled the first task is waiting, and the second
        // may start its own program.
        uint16_t window = CreateWindow(record_window, 0);
        std::thread watcher([&, window] {
            wait_until([window] { return !IsWindowEnabled(window); });
            first_waiting = true;
        });
        TestHost host;
        first_status = spawn_in_run(host, HELPER, "sleep 1500 exit 3");
        first_done = Clock::now();
        watcher.join();
        DestroyWindow(window);
    });
    std::thread second([&] {
        wait_until([&] { return first_waiting.load(); });
        TestHost host;
        second_status = spawn_in_run(host, HELPER, "sleep 300 exit 4");
        second_done = Clock::now();
    });
    first.join();
    second.join();
    EXPECT_EQ(first_status, 3);
    EXPECT_EQ(second_status, 4);
    // The second program starts later but sleeps 300 ms against 1500, about 1200 ms less. Waking
    // only on the first program's end would break the margin.
    EXPECT_LT(second_done + std::chrono::milliseconds(500), first_done);
    // The second watch joins while the first is still in the list, so the two waits add one
    // registration between them.
    EXPECT_EQ(testing_notify_register_calls(), registrations + 1);
    EXPECT_FALSE(testing_notify_registered(WINEXECANDWAITCALLBACK));
    EXPECT_EQ(testing_term_watch_count(), 0u);
}

TEST(SpawnAndWait, ProgramsEndingBeforeTheirWatchIsFilledAreNotLost) {
    // An end noticed before the watch names the program posts nothing; the
    // kept status is what the wait finds.
    TermWatch watch{GetCurrentTask(), 0, nullptr, nullptr};
    ASSERT_EQ(_ADDTERMDATA(&watch), 1);
    uint16_t instance = WinExec(TRUE_LINE.c_str(), 7);
    ASSERT_GE(instance, 32);
    int code = -1;
    wait_until([&] {
        if (GetProgramExitCode(instance, &code)) return true;
        MsgWaitForProgram(instance);  // the waiter's own look reaps it
        return false;
    });
    // Gives the callback time to run while the watch still names no program; filled in earlier, it
    // could get a message posted.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    set_watch_program(&watch, instance);
    Msg msg;
    EXPECT_FALSE(PeekMessage(&msg));
    EXPECT_EQ(code, 0);
    // Without spawn_and_wait around it, the test has to take out the watch and drop the kept
    // status itself.
    _REMOVETERMDATA(&watch);
    ForgetProgram(instance);
    // And through the whole wait, many times in a row.
    TestHost host;
    RunContext context(host);
    context.call([] {
        for (int i = 0; i < 200; ++i) ASSERT_EQ(spawn_and_wait(TRUE_PROGRAM, TRUE_ARGUMENTS), 0) << i;
    });
}

TEST(SpawnAndWait, NoEndMessageIsLeftForTheHostsOwnLoop) {
    // A host slow to take the program's output keeps the wait busy after the
    // end is in the table, while the end's message is posted.
    TestHost host;
    host.on_piece = [](const std::string&) { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(spawn_in_run(host, HELPER, "out x"), 0);
        Msg left;
        EXPECT_FALSE(PeekMessage(&left)) << left.message;
    }
    EXPECT_EQ(host.output, "xxx");
}

TEST(SpawnAndWait, NoRegistrationMeansNothingStarts) {
    testing_fail_notify_register(true);
    TestHost host;
    tarvo_test::TempDir dir;
    // The command would leave a file behind if it ran, which tells a program not started from one
    // that failed.
    EXPECT_EQ(spawn_in_run(host, "command.com", "/c echo started > started.txt"), 1);
    testing_fail_notify_register(false);
    EXPECT_FALSE(tarvo_test::file_exists("started.txt"));
    EXPECT_EQ(testing_term_watch_count(), 0u);
}

TEST(TermWatchList, AddAndRemoveKeepTheListAndCount) {
    TermWatch a{1, 0, nullptr, nullptr}, b{2, 0, nullptr, nullptr}, c{3, 0, nullptr, nullptr};
    ASSERT_EQ(_ADDTERMDATA(&a), 1);
    ASSERT_EQ(_ADDTERMDATA(&b), 1);
    ASSERT_EQ(_ADDTERMDATA(&c), 1);
    EXPECT_EQ(_ADDTERMDATA(&b), 0);  // already in
    // New watches go in at the front, so the order is c, b, a, and the refused second add of b has
    // not changed it.
    EXPECT_EQ(c.next, &b);
    EXPECT_EQ(b.next, &a);
    EXPECT_EQ(a.previous, &b);
    EXPECT_EQ(testing_term_watch_count(), 3u);
    _REMOVETERMDATA(&b);
    EXPECT_EQ(c.next, &a);
    EXPECT_EQ(a.previous, &c);
    _REMOVETERMDATA(&b);  // not in the list: nothing changes
    EXPECT_EQ(testing_term_watch_count(), 2u);
    // The registration lasts as long as the list holds a watch and goes with the last one.
    EXPECT_TRUE(testing_notify_registered(WINEXECANDWAITCALLBACK));
    _REMOVETERMDATA(&c);
    _REMOVETERMDATA(&a);
    EXPECT_EQ(testing_term_watch_count(), 0u);
    _REMOVETERMDATA(&a);
    EXPECT_EQ(testing_term_watch_count(), 0u);
    EXPECT_FALSE(testing_notify_registered(WINEXECANDWAITCALLBACK));
    EXPECT_EQ(WINEXECANDWAITCALLBACK(4, 0), 0);
}

}  // namespace
