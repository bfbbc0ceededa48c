// Many builds at once: 64 threads, each making 200 builds of every kind
// (null builds, dry runs, builds that start /bin/true, failing and cancelled
// builds), half of them on the library's private stack; every run's output,
// messages, targets and status must be those of the same build made alone.
// TARVO_THREAD_BUILDS sets the builds per thread (ThreadSanitizer runs
// fewer).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_host.h"

using namespace tarvo_test;

namespace {

struct Build {
    std::vector<std::string> args;
    int cancel_at;  // the poll that cancels; 0: none
};

struct Outcome {
    int status = -1;
    std::string output;
    std::vector<std::string> messages;
    std::vector<std::string> targets;
    bool operator==(const Outcome&) const = default;
};

const std::vector<Build>& builds() {
    static const std::vector<Build> all = {
        {{"-f", "null.mak"}, 0},                // a null build
        {{"-n", "-f", "work.mak"}, 0},          // a dry run
        {{"-f", "work.mak", "T=thread"}, 0},    // starts /bin/true twice
        {{"-f", "fail.mak"}, 0},                // a command fails
        {{"-f", "work.mak"}, 1},                // cancelled after its first program
        {{"-f", "missing.mak"}, 0},             // cannot be read
    };
    return all;
}

Outcome make(const Build& build, bool private_stack) {
    TestHost host;
    host.callbacks.stack_mode = private_stack ? STACK_MODE_PRIVATE : 0;
    int cancel_at = build.cancel_at;
    if (cancel_at) host.progress_answer = [cancel_at](int poll) -> int16_t { return poll == cancel_at; };
    Outcome o;
    o.status = host.run(build.args);
    o.output = host.output;
    for (const RecordedMessage& m : host.messages) o.messages.push_back(m.text);
    o.targets = host.targets;
    return o;
}

int builds_per_thread() {
    const char* figure = std::getenv("TARVO_THREAD_BUILDS");
    return figure ? std::atoi(figure) : 200;
}

}  // namespace

TEST(ManyRuns, SixtyFourThreadsGiveEachBuildItsSingleThreadedResult) {
    TempDir dir;
    write_file("null.mak", "all: up\nup:\n");
    write_file("up", "");
    write_file("work.mak", "all: one two\none:\n\t/bin/true $(T) one\ntwo:\n\t@/bin/true two\n");
    write_file("fail.mak", "all:\n\t/bin/true\n\t/bin/false\n");
    const std::size_t kinds = builds().size();
    std::vector<Outcome> reference;
    for (bool private_stack : {false, true})
        for (const Build& b : builds()) reference.push_back(make(b, private_stack));
    for (std::size_t k = 0; k < kinds; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(reference[k], reference[k + kinds]);  // the stack makes no difference
        EXPECT_FALSE(reference[k].output.empty());
    }
    EXPECT_EQ(reference[0].status, 0);
    EXPECT_EQ(reference[3].status, 1);
    EXPECT_EQ(reference[4].status, 1);

    constexpr int THREADS = 64;
    const int per_thread = builds_per_thread();
    std::vector<int> mismatches(THREADS, 0);
    std::vector<std::string> first_mismatch(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                std::size_t kind = static_cast<std::size_t>(t + i) % kinds;
                bool private_stack = (t + i / static_cast<int>(kinds)) % 2 != 0;
                Outcome got = make(builds()[kind], private_stack);
                const Outcome& want = reference[kind + (private_stack ? kinds : 0)];
                if (got == want) continue;
                if (mismatches[t]++ == 0)
                    first_mismatch[t] = "build " + std::to_string(kind) + ": status " +
                                        std::to_string(got.status) + ", output:\n" + got.output;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < THREADS; ++t) EXPECT_EQ(mismatches[t], 0) << first_mismatch[t];
}
