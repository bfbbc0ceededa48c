#include "runtime/environment.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstdlib>
#include <string>

#include "platform/process_environment.h"
#include "support/in_run.h"

using tarvo_test::InRunTest;
using namespace tarvo;

namespace {

class EnvironmentTest : public InRunTest {};

// The process's own variable, as the system keeps it.
void set_process_variable(const char* name, const char* value) {
#if defined(_WIN32)
    ::SetEnvironmentVariableA(name, value);
#else
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
#endif
}

std::string process_variable(const char* name) {
#if defined(_WIN32)
    char value[256];
    DWORD length = ::GetEnvironmentVariableA(name, value, sizeof value);
    return length < sizeof value ? std::string(value, length) : std::string();
#else
    const char* value = std::getenv(name);
    return value ? value : "";
#endif
}

}  // namespace

TEST_F(EnvironmentTest, FindsWhatEachChangeLeaves) {
    set_process_variable("TARVO_ENV_TEST", "from process");
    Environment env;
    env.load_process_environment();
    set_process_variable("TARVO_ENV_TEST", nullptr);
    EXPECT_STREQ(env.find("TARVO_ENV_TEST"), "from process");
    EXPECT_EQ(env.find("TARVO_ENV_TES"), nullptr);
    EXPECT_EQ(env.find("TARVO_ENV_TEST_"), nullptr);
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

// On Windows a name is found whatever its ASCII case, and set replaces the
// one entry of that name; elsewhere the case tells names apart. Only the
// run's copy changes.
TEST_F(EnvironmentTest, ANamesCaseCountsWhereTheSystemsDoes) {
    set_process_variable("TarVo_Mixed_Case", "mixed");
    Environment env;
    env.load_process_environment();
    env.set("TARVO_SECOND=second");
    const bool ignored = VARIABLE_NAMES_IGNORE_CASE;
    struct Case {
        const char* name;
        const char* found;
    };
    for (const Case& c : {Case{"TarVo_Mixed_Case", "mixed"}, {"TARVO_MIXED_CASE", ignored ? "mixed" : nullptr},
                          {"tarvo_mixed_case", ignored ? "mixed" : nullptr}, {"tarvo_second", ignored ? "second" : nullptr},
                          {"TARVO_MIXED_CAS", nullptr}}) {
        SCOPED_TRACE(c.name);
        if (c.found) EXPECT_STREQ(env.find(c.name), c.found);
        else EXPECT_EQ(env.find(c.name), nullptr);
    }
    env.set("TARVO_MIXED_CASE=replaced");
    int entries = 0;
    for (char* const* e = env.block(); *e; ++e)
        if (std::string(*e).rfind("TarVo_Mixed_Case=", 0) == 0 || std::string(*e).rfind("TARVO_MIXED_CASE=", 0) == 0)
            ++entries;
    EXPECT_EQ(entries, ignored ? 1 : 2);
    EXPECT_STREQ(env.find("TarVo_Mixed_Case"), ignored ? "replaced" : "mixed");
    env.set("tarvo_mixed_case=");
    EXPECT_EQ(env.find("TarVo_Mixed_Case") == nullptr, ignored);
    EXPECT_EQ(process_variable("TarVo_Mixed_Case"), "mixed");
    set_process_variable("TarVo_Mixed_Case", nullptr);
}

#if defined(_WIN32)
// The "=C:" entries, whose names start with "=", stay for the programs
// started, and a name is what comes after that first "=".
TEST_F(EnvironmentTest, TheCurrentDirectoryOfEachDriveIsKept) {
    Environment env;
    env.set("=D:=D:\\work");
    env.set("D=letter");
    EXPECT_STREQ(env.find("=d:"), "D:\\work");
    EXPECT_STREQ(env.find("D"), "letter");
    int drive_entries = 0;
    for (char* const* e = env.block(); *e; ++e) drive_entries += std::string(*e) == "=D:=D:\\work";
    EXPECT_EQ(drive_entries, 1);
}
#endif
