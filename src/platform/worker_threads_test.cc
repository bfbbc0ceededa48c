#include "platform/worker_threads.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#endif

#include <atomic>

TEST(WorkerThreadsTest, EveryStartedHelperRunsTheEntryOnceBeforeJoinReturns) {
    std::atomic<int> runs{0};
    tarvo::WorkerThreads threads;
    auto count = [](void* context) { static_cast<std::atomic<int>*>(context)->fetch_add(1); };
    ASSERT_EQ(threads.start(4, count, &runs), 4u);
    EXPECT_EQ(threads.count(), 4u);
    threads.join();
    EXPECT_EQ(runs.load(), 4);
    EXPECT_EQ(threads.count(), 0u);
    EXPECT_EQ(threads.start(tarvo::WorkerThreads::MOST + 1, count, &runs), tarvo::WorkerThreads::MOST);
}

// Signal masks are POSIX's alone: Windows delivers a console's control
// events on a thread of its own.
#if !defined(_WIN32)
namespace {

struct Seen {
    sigset_t mask;
};

void read_mask(void* context) { pthread_sigmask(SIG_BLOCK, nullptr, &static_cast<Seen*>(context)->mask); }

}  // namespace

// A helper never takes a signal meant for the host, and starting one leaves
// the caller's own mask as it was.
TEST(WorkerThreadsTest, HelpersBlockEverySignalAndTheCallerKeepsItsMask) {
    sigset_t only_usr2, before;
    sigemptyset(&only_usr2);
    sigaddset(&only_usr2, SIGUSR2);
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &only_usr2, &before), 0);
    Seen seen;
    sigemptyset(&seen.mask);
    tarvo::WorkerThreads threads;
    ASSERT_EQ(threads.start(1, read_mask, &seen), 1u);
    threads.join();
    for (int signal : {SIGINT, SIGTERM, SIGCHLD, SIGUSR1, SIGPIPE}) EXPECT_TRUE(sigismember(&seen.mask, signal)) << signal;
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, &before, &after);
    EXPECT_TRUE(sigismember(&after, SIGUSR2));
    EXPECT_FALSE(sigismember(&after, SIGINT));
}
#endif
