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

TEST_F(EnvironmentTest, RunningOutOfMemoryMidChangeLeavesFindingRight) {
    Environment env;
    for (int i = 0; i < 100; ++i) env.set(("V" + std::to_string(i) + "=" + std::to_string(i)).c_str());
    // The copy of the entry, then the index's slots.
    instance->heap.fail_allocation(instance->heap.allocations() + 1);
    EXPECT_NE(run_until_end([&] { env.set("V5=five"); }), -1);
    EXPECT_STREQ(env.find("V5"), "five");
    EXPECT_STREQ(env.find("V99"), "99");
}
