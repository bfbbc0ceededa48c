#include "platform/program.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <signal.h>
#endif

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_stack.h"
#include "platform/files.h"
#include "platform/notify_register.h"
#include "platform/program_path.h"
#include "platform/task.h"

namespace {

using namespace tarvo;

// Records every program end the layer reports, as the notification
// callbacks see it.
std::mutex ends_lock;
std::condition_variable ends_changed;
std::map<uint16_t, TaskEntry> ends;  // by instance
std::map<uint16_t, int> end_calls;

uint16_t record_end(uint16_t id, uint32_t) {
    TaskEntry entry;
    // During the callback GetCurrentTask gives the ended program's task, not the thread's own, so
    // the lookup yields that program's entry. The entry is copied because the task may be gone
    // when a test looks at it.
    if (id != NFY_EXITTASK || !TaskFindHandle(&entry, GetCurrentTask())) return 0;
    std::lock_guard<std::mutex> guard(ends_lock);
    ends[entry.instance] = entry;
    ++end_calls[entry.instance];
    ends_changed.notify_all();
    return 0;
}

// Programs given up while their end is being told go right after it.
std::size_t programs_kept_when_settled() {
    // Polls for about 5 seconds at the least (1000 times 5 ms) before giving up; the count is then
    // read once more, so a leftover entry shows up as a number in the caller's check.
    for (int i = 0; i < 1000 && testing_programs_kept() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return testing_programs_kept();
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(NotifyRegister(GetCurrentTask(), record_end, NF_NORMAL));
    }
    void TearDown() override {
        NotifyUnRegister(record_end);
        std::lock_guard<std::mutex> guard(ends_lock);
        ends.clear();
        end_calls.clear();
    }

    static void wait_for_end(uint16_t instance) {
        std::unique_lock<std::mutex> guard(ends_lock);
        // The predicate is tested before sleeping, so an end recorded before this call is not
        // missed. The time limit turns an end that is never told into a failed check instead of a
        // hang.
        bool told = ends_changed.wait_for(guard, std::chrono::seconds(30),
                                          [&] { return ends.count(instance) != 0; });
        EXPECT_TRUE(told) << instance;
    }

    // Waits as a waiter does until the program has ended, then checks that
    // its end was told, and gives its code.
    static int wait_for(uint16_t instance) {
        char buffer[256];
        int ended = 0;
        // A wake-up may mean output and not the end, so the pipe is drained each time round; a
        // program with much to write would otherwise block on a full pipe. The text is thrown
        // away, so a test that wants it calls read_all first.
        while (!GetProgramExitCode(instance, &ended)) {
            MsgWaitForProgram(instance);
            while (ReadProgramOutput(instance, buffer, sizeof buffer) > 0) {
            }
        }
        // The table records the exit code before the callbacks are told, so the code can be
        // readable while record_end has yet to run.
        wait_for_end(instance);
        int code = -1;
        EXPECT_TRUE(GetProgramExitCode(instance, &code));
        return code;
    }

    static std::string helper(const std::string& arguments) {
        // The quotes keep a path with spaces in it together as one word.
        return std::string("\"") + TARVO_TEST_PROGRAM + "\" " + arguments;
    }

    // Everything the program wrote, until its pipe ends.
    static std::string read_all(uint16_t instance, ProgramPipeReader read = ReadProgramOutput) {
        std::string all;
        char buffer[256];
        for (;;) {
            long n = read(instance, buffer, sizeof buffer);
            if (n < 0) return all;
            if (n == 0) MsgWaitForProgram(instance);
            all.append(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
        }
    }
};

TEST_F(ProgramTest, ExitCodesAndSignals) {
    struct Case {
        std::string line;
        int code;
    };
    std::vector<Case> cases = {Case{helper("exit 3"), 3}, Case{helper("exit 255"), 255},
                               Case{"command.com /c exit 4", 4}, Case{"command.com /c c:", 0},
                               Case{"command.com /c rem exit 4", 0}};
#if defined(_WIN32)
    cases.push_back(Case{helper("exit 0"), 0});
#else
    for (const Case& c : {Case{"true", 0}, Case{"false", 1}, Case{helper("signal 9"), 128 + 9},
                          Case{helper("signal 15"), 128 + 15}})
        cases.push_back(c);
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        uint16_t instance = WinExec(c.line.c_str(), 7);
        ASSERT_GE(instance, 32);
        EXPECT_EQ(wait_for(instance), c.code);
        ForgetProgram(instance);
    }
    EXPECT_EQ(programs_kept_when_settled(), 0u);
}

#if defined(_WIN32)
// cmd.exe gets the line inside one more pair of quotes, which its /s rule
// takes off: a quoted program name with a blank and a quoted argument stay
// as they were written.
TEST_F(ProgramTest, TheInterpreterKeepsTheLinesOwnQuotes) {
    std::filesystem::path directory = std::filesystem::temp_directory_path() / "tarvo program with blank";
    std::filesystem::create_directories(directory);
    std::filesystem::path copy = directory / "helper.exe";
    std::filesystem::copy_file(TARVO_TEST_PROGRAM, copy, std::filesystem::copy_options::overwrite_existing);
    std::string line = "command.com /c \"" + copy.string() + "\" args \"two words\" plain";
    uint16_t instance = WinExec(line.c_str(), 7);
    ASSERT_GE(instance, 32);
    EXPECT_EQ(read_all(instance), "[two words]\n[plain]\n");
    EXPECT_EQ(wait_for(instance), 0);
    ForgetProgram(instance);
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}
#endif

TEST_F(ProgramTest, NamesThatDoNotStart) {
    // In turn: a name not found, a missing path, an empty line, a blank line, and a directory,
    // which exists but cannot be run.
    for (const char* line : {"no-such-program-anywhere x", "/no/such/file", "", "  ", "/tmp"}) {
        SCOPED_TRACE(line);
        EXPECT_LT(WinExec(line, 7), 32);
    }
    EXPECT_EQ(programs_kept_when_settled(), 0u);
}

TEST_F(ProgramTest, ProgramTaskHasItsParentAndAnInstanceHandle) {
    uint16_t instance = WinExec(helper("exit 0").c_str(), 5);
    ASSERT_GE(instance, 32);
    EXPECT_EQ(testing_last_show_mode(), 5);
    wait_for(instance);
    TaskEntry entry;
    {
        // The copy is made under the lock because record_end may run on another thread.
        std::lock_guard<std::mutex> guard(ends_lock);
        entry = ends[instance];
    }
    EXPECT_EQ(entry.parent, GetCurrentTask());
    EXPECT_EQ(entry.instance, instance);
    EXPECT_NE(entry.task, GetCurrentTask());
    ForgetProgram(instance);
    // The task goes once the notification callbacks are through with it.
    TaskEntry gone;
    for (int i = 0; i < 500 && TaskFindHandle(&gone, entry.task); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(TaskFindHandle(&gone, entry.task));
}

TEST_F(ProgramTest, ArgumentsQuotingAndSharedOutputPipe) {
    uint16_t instance =
        WinExec(helper("out A err B out C args \"two words\" \\\"q\\\" c:\\dir").c_str(), 7);
    ASSERT_GE(instance, 32);
    EXPECT_EQ(read_all(instance), "ABC[two words]\n[\"q\"]\n[c:\\dir]\n");
    EXPECT_EQ(wait_for(instance), 0);
    ForgetProgram(instance);
}

TEST_F(ProgramTest, AnErrorPipeOfItsOwnKeepsStandardErrorApart) {
    for (const char* kind : {"alone", "job"}) {
        SCOPED_TRACE(kind);
#if defined(_WIN32)
        std::string line = helper("out A err B out C err D out fds");
#else
        std::string line = helper("out A err B out C err D fds");
#endif
        uint16_t instance = kind[0] == 'a' ? WinExec(line.c_str(), 7, ErrorPipe::own)
                                           : WinExecJob(line.c_str(), 7, ErrorPipe::own);
        ASSERT_GE(instance, 32);
        // Standard error waits in its pipe while standard output is read.
#if defined(_WIN32)
        EXPECT_EQ(read_all(instance, ReadProgramOutput), "ACfds");
#else
        EXPECT_EQ(read_all(instance, ReadProgramOutput), "ACfds 0\n");
#endif
        EXPECT_EQ(read_all(instance, ReadProgramErrors), "BD");
        EXPECT_EQ(wait_for(instance), 0);
        ForgetProgram(instance);
    }
    uint16_t shared = WinExec(helper("err B").c_str(), 7);
    ASSERT_GE(shared, 32);
    char buffer[16];
    EXPECT_EQ(ReadProgramErrors(shared, buffer, sizeof buffer), -1);
    EXPECT_EQ(read_all(shared), "B");
    EXPECT_EQ(wait_for(shared), 0);
    ForgetProgram(shared);
    EXPECT_EQ(programs_kept_when_settled(), 0u);
}

#if defined(_WIN32)
// Programs started at the same time on several threads each hold only their
// own pipe's end: the quick ones' pipes end with them, not with the slow
// programs that started beside them.
TEST_F(ProgramTest, ProgramsStartedAtOnceHoldNoPipeButTheirOwn) {
    constexpr int THREADS = 6;
    std::vector<uint16_t> quick(THREADS), slow(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t, &quick, &slow] {
            slow[t] = WinExec(helper("sleep 4000").c_str(), 7);
            quick[t] = WinExec(helper("out quick").c_str(), 7);
        });
    }
    for (std::thread& t : threads) t.join();
    auto begin = std::chrono::steady_clock::now();
    for (int t = 0; t < THREADS; ++t) {
        ASSERT_GE(quick[t], 32);
        EXPECT_EQ(read_all(quick[t]), "quick");
        EXPECT_EQ(wait_for(quick[t]), 0);
        ForgetProgram(quick[t]);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(3000));
    for (uint16_t instance : slow) {
        EXPECT_EQ(wait_for(instance), 0);
        ForgetProgram(instance);
    }
}
#else
TEST_F(ProgramTest, ProgramInheritsNoDescriptorButItsOwn) {
    uint16_t instance = WinExec(helper("fds").c_str(), 7);
    ASSERT_GE(instance, 32);
    EXPECT_EQ(read_all(instance), "fds 0\n");
    wait_for(instance);
    ForgetProgram(instance);
}

TEST_F(ProgramTest, ProgramStartsWithDefaultSignalsAndNothingBlocked) {
    // What the host set up on its thread and process stays the host's.
    struct sigaction ignore{}, caught{}, previous_pipe{}, previous_usr1{};
    ignore.sa_handler = SIG_IGN;
    caught.sa_handler = [](int) {};
    sigaction(SIGPIPE, &ignore, &previous_pipe);
    sigaction(SIGUSR1, &caught, &previous_usr1);
    sigset_t usr2, previous_mask;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &usr2, &previous_mask);
    for (const char* kind : {"alone", "job"}) {
        SCOPED_TRACE(kind);
        std::string line = helper("signals");
        uint16_t instance = kind[0] == 'a' ? WinExec(line.c_str(), 7) : WinExecJob(line.c_str(), 7);
        ASSERT_GE(instance, 32);
        EXPECT_EQ(read_all(instance), "blocked 0 ignored 0\n");
        EXPECT_EQ(wait_for(instance), 0);
        ForgetProgram(instance);
    }
    sigset_t now;
    pthread_sigmask(SIG_SETMASK, &previous_mask, &now);
    EXPECT_EQ(sigismember(&now, SIGUSR2), 1);
    struct sigaction after{};
    sigaction(SIGUSR1, &previous_usr1, &after);
    EXPECT_EQ(after.sa_handler, caught.sa_handler);
    sigaction(SIGPIPE, &previous_pipe, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
}

#endif

TEST_F(ProgramTest, AnEndIsKeptUntilCollected) {
    uint16_t instance = WinExec(helper("exit 6").c_str(), 7);
    ASSERT_GE(instance, 32);
    wait_for(instance);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int code = -1;
    EXPECT_TRUE(GetProgramExitCode(instance, &code));
    EXPECT_EQ(code, 6);
    EXPECT_EQ(testing_programs_kept(), 1u);
    ForgetProgram(instance);
    EXPECT_EQ(testing_programs_kept(), 0u);
    EXPECT_FALSE(GetProgramExitCode(instance, &code));
}

#if !defined(_WIN32)
TEST_F(ProgramTest, WithSigchldIgnoredTheStatusIsZero) {
    struct sigaction ignore{}, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ignore, &previous);
    uint16_t instance = WinExec(helper("exit 3").c_str(), 7);
    ASSERT_GE(instance, 32);
    EXPECT_EQ(wait_for(instance), 0);
    ForgetProgram(instance);
    sigaction(SIGCHLD, &previous, nullptr);
}

#endif

TEST_F(ProgramTest, AThousandProgramsEndingAtOnceOnSeveralThreads) {
    constexpr int THREADS = 8;
    constexpr int EACH = 125;
    std::vector<std::vector<uint16_t>> started(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t, &started] {
            for (int i = 0; i < EACH; ++i) {
                std::string line = helper("exit " + std::to_string((t * EACH + i) % 7));
                started[t].push_back(WinExec(line.c_str(), 7));
            }
        });
    }
    for (std::thread& t : threads) t.join();
    std::set<uint16_t> distinct;
    for (int t = 0; t < THREADS; ++t) {
        for (int i = 0; i < EACH; ++i) {
            uint16_t instance = started[t][i];
            ASSERT_GE(instance, 32);
            distinct.insert(instance);
            EXPECT_EQ(wait_for(instance), (t * EACH + i) % 7);
        }
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(THREADS * EACH));
    {
        std::lock_guard<std::mutex> guard(ends_lock);
        for (const auto& [instance, calls] : end_calls) EXPECT_EQ(calls, 1) << instance;
    }
    for (uint16_t instance : distinct) ForgetProgram(instance);
    EXPECT_EQ(programs_kept_when_settled(), 0u);
}

#if defined(_WIN32)
// What a run's program left running (here a child holding its pipe) is ended
// with the run's job, and the call returns once the job is empty.
TEST_F(ProgramTest, WhatTheRunsProgramsLeftEndsWithTheirJob) {
    ChildStack stack;
    end_programs_left(stack);  // no program yet: nothing to end
    ProgramPaths paths;
    ProgramSetting setting{nullptr, WORKING_DIRECTORY, &paths, &stack, nullptr};
    uint16_t instance = WinExec(helper("background 4000 out x").c_str(), 7, ErrorPipe::shared, &setting);
    ASSERT_GE(instance, 32);
    int code = -1;
    while (!GetProgramExitCode(instance, &code)) MsgWaitForProgram(instance);
    auto begin = std::chrono::steady_clock::now();
    end_programs_left(stack);
    EXPECT_EQ(read_all(instance), "x");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(2000));
    wait_for_end(instance);
    ForgetProgram(instance);
}
#endif

TEST_F(ProgramTest, AForgottenProgramIsReapedWhenItEnds) {
    uint16_t instance = WinExec(helper("sleep 200 out late").c_str(), 7);
    ASSERT_GE(instance, 32);
    ForgetProgram(instance);
    // Forgotten while still running, the program keeps its entry until it has been reaped and its
    // end told; only then is the entry erased.
    EXPECT_EQ(testing_programs_kept(), 1u);
    wait_for_end(instance);
    EXPECT_EQ(programs_kept_when_settled(), 0u);
}

}  // namespace
