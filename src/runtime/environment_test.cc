#include "runtime/environment.h"

#include <cstdlib>
#include <string>

#include "support/in_run.h"

using tarvo_test::InRunTest;
using namespace tarvo;

namespace {

class EnvironmentTest : public InRunTest {};

}  // namespace

TEST_F(EnvironmentTest, FindsWhatEachChangeLeaves) {
    ::setenv("TARVO_ENV_TEST", "from process", 1);
    Environment env;
    env.load_process_environment();
    ::unsetenv("TARVO_ENV_TEST");
    EXPECT_STREQ(env.find("TARVO_ENV_TEST"), "from process");
    EXPECT_EQ(env.find("TARVO_ENV_TES"), nullptr);
    EXPECT_EQ(env.find("tarvo_env_test"), nullptr);
    for (int i = 0; i < 200; ++i) env.set(("MANY" + std::to_string(i) + "=" + std::to_string(i)).c_str());
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(env.find(("MANY" + std::to_string(i)).c_str()), std::to_string(i));
    env.set("TARVO_ENV_TEST=replaced");
    EXPECT_STREQ(env.find("TARVO_ENV_TEST"), "replaced");
    env.set("TARVO_ENV_TEST=");
    EXPECT_EQ(env.find("TARVO_ENV_TEST"), nullptr);
    EXPECT_STREQ(env.find("MANY199"), "199");
}

// A name is what comes before the first "="; a name asked for with a "=" in
// it matches the start of an entry across its "=".
TEST_F(EnvironmentTest, NamesEndAtTheFirstEquals) {
    Environment env;
    env.set("A=B=c");
    EXPECT_STREQ(env.find("A"), "B=c");
    EXPECT_STREQ(env.find("A=B", 3), "c");
    EXPECT_STREQ(env.find("A=Bx", 1), "B=c");
}

// Each allocation of a change fails in turn: whatever the change got done,
// finding gives either the old value or the new one, never a wrong answer.
TEST_F(EnvironmentTest, RunningOutOfMemoryMidChangeLeavesFindingRight) {
    for (int64_t failing = 0;; ++failing) {
        SCOPED_TRACE(failing);
        Environment env;
        for (int i = 0; i < 100; ++i) env.set(("V" + std::to_string(i) + "=" + std::to_string(i)).c_str());
        instance->heap.fail_allocation(instance->heap.allocations() + failing);
        bool ended = run_until_end([&] { env.set("V5=five"); }) != -1;
        instance->heap.fail_allocation(-1);
        const char* value = env.find("V5");
        ASSERT_NE(value, nullptr);
        if (ended) EXPECT_TRUE(std::string(value) == "5" || std::string(value) == "five") << value;
        else EXPECT_STREQ(value, "five");
        EXPECT_STREQ(env.find("V99"), "99");
        if (!ended) break;
    }
}
