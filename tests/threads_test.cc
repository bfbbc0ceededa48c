// Many runs at once on many threads, and runs nested inside a callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/instance.h"
#include "support/temp_dir.h"
#include "support/test_host.h"

using namespace tarvo_test;

namespace {

// Eleven runs each stop inside their message callback until the test lets
// them go, so that all of them are in the instance table at once.
struct Gate {
    // Guards the fields below while the run threads are alive.
    std::mutex lock;
    // Serves both directions: threads announce a change of inside, the test a change of released.
    // The waiters have different conditions, so notify_all is needed; notify_one could wake only
    // one that has to go on waiting.
    std::condition_variable changed;
    int inside = 0;
    // vector<bool> packs its elements together, so even threads that write different indexes need
    // the lock.
    std::vector<bool> released;
    std::vector<std::string> seen_macro;
    std::vector<bool> seen_execute;
    std::vector<const tarvo::Instance*> instance;
};
// message_fn receives no context, so the callback reaches the test's local Gate through this
// pointer. It is set before the threads start and cleared after they are joined.
Gate* gate = nullptr;
// The thread's index into the Gate vectors; it must be set before the run starts, since -1 is no
// valid index.
thread_local int thread_number = -1;

void wait_in_message(const MessageRecord*) {
    tarvo::Instance* r = tarvo::current_instance();
    std::unique_lock<std::mutex> hold(gate->lock);
    gate->seen_macro[thread_number] = tarvo::lookup_macro("WHO");
    gate->seen_execute[thread_number] = r->options.execute;
    gate->instance[thread_number] = r;
    ++gate->inside;
    gate->changed.notify_all();
    // Waiting gives up the lock, so the other runs can enter and the test can look at the fields.
    // A thread woken by another's release finds its own flag still false and sleeps on.
    gate->changed.wait(hold, [] { return gate->released[thread_number]; });
    --gate->inside;
    gate->changed.notify_all();
}

}  // namespace

TEST(Threads, ElevenRunsGrowTheTableAndKeepTheirOwnState) {
    constexpr int RUNS = 11;
    Gate g;
    g.released.assign(RUNS, false);
    g.seen_macro.assign(RUNS, "");
    // Starts as true so that the odd runs, which expect false, show that the callback really wrote
    // its value.
    g.seen_execute.assign(RUNS, true);
    g.instance.assign(RUNS, nullptr);
    gate = &g;
    std::vector<int> statuses(RUNS, -1);
    const std::size_t capacity_before = tarvo::testing_instance_table_capacity();
    std::vector<std::thread> threads;
    for (int i = 0; i < RUNS; ++i) {
        threads.emplace_back([i, &statuses] {
            thread_number = i;
            HostCallbacks cb{};
            cb.version = HOST_RECORD_VERSION;
            cb.message_fn = wait_in_message;
            std::string who = "WHO=run" + std::to_string(i);
            // Even runs get -s and odd ones -n, so neighbouring runs differ in options.execute.
            // The undefined switch -x comes last and brings about the message in which the run
            // stops, after the macro and the other switch have been read.
            std::vector<std::string> args = {"tarvo", who, i % 2 ? "-n" : "-s", "-x"};
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            statuses[i] = TARVO_ENTRY(static_cast<int>(argv.size()), argv.data(), &cb);
        });
    }
    std::unique_lock<std::mutex> hold(g.lock);
    g.changed.wait(hold, [&] { return g.inside == RUNS; });
    // The table never shrinks: in a process where more runs were at once
    // before, it is larger already.
    EXPECT_EQ(tarvo::testing_instance_table_capacity(), std::max<std::size_t>(capacity_before, 20u));
    // Taken while all eleven runs are held in their callback, so no entry comes or goes during the
    // comparison.
    auto before = tarvo::testing_instance_table();
    ASSERT_EQ(before.size(), static_cast<std::size_t>(RUNS));

    // Threads enter the table in no fixed order, so the owner of the sixth entry is found by the
    // instance pointer that its callback stored.
    int middle = 0;  // the thread whose entry stands sixth in the table ends first
    while (g.instance[middle] != before[5].second) ++middle;
    g.released[middle] = true;
    g.changed.notify_all();
    g.changed.wait(hold, [&] { return g.inside == RUNS - 1; });
    hold.unlock();
    // Its entry leaves once TARVO_ENTRY has cleaned up; wait for that.
    std::vector<std::pair<uint16_t, const tarvo::Instance*>> after;
    // Nothing signals that the entry has left, so the table is polled, with 2000 pauses of at
    // least 1 ms. If the time runs out, the comparison below fails instead of the test hanging.
    for (int tries = 0; tries < 2000; ++tries) {
        after = tarvo::testing_instance_table();
        if (after.size() == static_cast<std::size_t>(RUNS - 1)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto expected = before;
    // The other ten entries must keep their numbers and their order when one is taken from the
    // middle.
    expected.erase(expected.begin() + 5);
    EXPECT_EQ(after, expected);

    hold.lock();
    for (int i = 0; i < RUNS; ++i) g.released[i] = true;
    g.changed.notify_all();
    hold.unlock();
    for (auto& t : threads) t.join();
    // g is local to this test; once all threads are joined, no callback can still need the
    // pointer.
    gate = nullptr;
    for (int i = 0; i < RUNS; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(statuses[i], 1);
        EXPECT_EQ(g.seen_macro[i], "run" + std::to_string(i));
        EXPECT_EQ(g.seen_execute[i], i % 2 == 0);
    }
    EXPECT_TRUE(tarvo::testing_instance_table().empty());
}

// Runs big enough for a helper to commit their memory ahead, several at once,
// print exactly what a run without helpers prints.
TEST(Threads, BigRunsAtOnceWithTheirMemoryCommittedAheadPrintWhatASerialRunDoes) {
    TempDir dir;
    std::string makefile = "B = " + std::string(2000, 'b') + "\n";
    for (int k = 1; k <= 3000; ++k) makefile += "M" + std::to_string(k) + " = $(B)" + std::to_string(k) + "\n";
    makefile += "all:\n";
    for (int k = 1; k <= 3000; k += 97) makefile += "\techo $(M" + std::to_string(k) + ")\n";
    write_file("makefile", makefile);
    TarvoRunOptions alone = TARVO_RUN_OPTIONS_INIT;
    alone.stat_threads = 1;  // no helper threads at all
    TestHost reference;
    reference.run_options = &alone;
    ASSERT_EQ(reference.run({"-n"}), 0);
    // The echoed macros are numbered 1, 98, 195 and so on; the last is 1 + 30 * 97 = 2911, so
    // finding it shows that the output reaches the final command.
    ASSERT_NE(reference.output.find(std::string(2000, 'b') + "2911"), std::string::npos);
    constexpr int RUNS = 4;
    std::vector<std::string> outputs(RUNS);
    std::vector<int> statuses(RUNS, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < RUNS; ++i) {
        // Each thread needs a host of its own. The result vectors already have their full size, so
        // each thread writes a separate element and nothing is reallocated.
        threads.emplace_back([i, &outputs, &statuses] {
            TestHost host;
            statuses[i] = host.run({"-n"});
            outputs[i] = host.output;
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < RUNS; ++i) {
        EXPECT_EQ(statuses[i], 0) << i;
        // Comparing inside EXPECT_TRUE keeps a failure from printing both texts, each more than
        // 62,000 characters long.
        EXPECT_TRUE(outputs[i] == reference.output) << i;
    }
}

TEST(Threads, RunStartedInsideACallbackLeavesTheOuterRunIntact) {
    TempDir dir;
    write_file("makefile", "");
    TestHost outer;
    TestHost inner;
    int inner_status = -1;
    std::string outer_macro_after;
    outer.callbacks.message_fn = [](const MessageRecord*) {};
    outer.on_piece = [&](const std::string& piece) {
        // inner_status also serves as the guard: it stays -1 until the inner run has returned, so
        // only the first matching piece starts one.
        if (inner_status != -1 || piece.find("Command error") == std::string::npos) return;
        inner_status = inner.run({"-y"});
        // Looked up after the inner run has ended but still inside the outer run's callback, so it
        // shows whether the outer run is the current one again.
        outer_macro_after = tarvo::lookup_macro("OUTER");
    };
    EXPECT_EQ(outer.run({"OUTER=kept", "-x"}), 1);
    EXPECT_EQ(inner_status, 1);
    EXPECT_EQ(outer_macro_after, "kept");
    EXPECT_NE(inner.output.find("undefined switch '-y'"), std::string::npos);
    // Together with the checks around it, this shows that each host received only its own run's
    // error text.
    EXPECT_EQ(outer.output.find("'-y'"), std::string::npos);
    EXPECT_NE(outer.output.find("undefined switch '-x'"), std::string::npos);
}
