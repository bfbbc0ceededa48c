/*
 * Calls run_commands directly on single targets, without the dependency walk, and checks macros,
 * output, host reports and the stored time. Commands are echoed rather than executed, so an echoed
 * line shows how its macros expanded. Most cases therefore put the macros into the command text;
 * where nothing is echoed, lookup_macro reads them instead.
 */
#include "engine/run_commands.h"

#include <cstring>
#include <string>
#include <vector>

#include "support/captured_run.h"
#include "support/database_builder.h"
#include "support/temp_dir.h"

using namespace tarvo;
using tarvo_test::rule;

namespace {

class RunCommands : public tarvo_test::CapturedRunTest {
protected:
    tarvo_test::TempDir dir;

    void SetUp() override {
        CapturedRunTest::SetUp();
        reported().clear();
        instance->live.target_fn = [](const char* name) { reported().emplace_back(name); };
        instance->options.execute = false;
    }
    static std::vector<std::string>& reported() {
        thread_local std::vector<std::string> names;
        return names;
    }
};

}  // namespace

TEST_F(RunCommands, TargetMacros) {
    struct Case {
        const char* name;
        const char* from_suffix;
        const char* expected;
    };
    const Case cases[] = {
        {"src\\x.obj", "c", "at=src\\x.obj *=src\\x <=src\\x.c"},
        {"all", "", "at=all *=all <=all."},
        {"dir.old\\x", "c", "at=dir.old\\x *=dir.old\\x <=dir.old\\x.c"},
        {"prog.exe", "", "at=prog.exe *=prog <=prog."},
        // Two dots: $< is the source inference found, not a name without it.
        {"x.tar.obj", "c", "at=x.tar.obj *=x.tar <=x.tar.c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        captured().clear();
        Target* t = rule(c.name, {}, {"at=$@ *=$* <=$<"});
        // Set by hand, as no inference runs here. $< is the base name, a dot and this suffix, so
        // an empty one leaves "prog." for prog.exe. The dot in dir.old belongs to a directory and
        // is not cut off.
        std::strcpy(t->from_suffix, c.from_suffix);
        EXPECT_EQ(run_commands(t), 1);
        EXPECT_EQ(output(), std::string(c.expected) + "\n");
    }
    EXPECT_EQ(reported(), (std::vector<std::string>{"src\\x.obj", "all", "dir.old\\x", "prog.exe", "x.tar.obj"}));
}

TEST_F(RunCommands, ACommandLineDefinitionOfAnAutomaticMacroWins) {
    define_macro("@", "fixed", true);
    EXPECT_EQ(run_commands(rule("a", {}, {"$@"})), 1);
    // Only $@ is held fast: $* still follows the second target and gives b.
    EXPECT_EQ(run_commands(rule("b", {}, {"$@ $*"})), 1);
    EXPECT_EQ(output(), "fixed\nfixed b\n");
}

TEST_F(RunCommands, NullAndEmptyBlocks) {
    Target* none = rule("none", {});
    // An arbitrary value that would change if a target without a block had its time read.
    none->time = 77;
    EXPECT_EQ(run_commands(none), 0);
    EXPECT_EQ(none->time, 77);
    // Still undefined, so the call returned before defining any macro.
    EXPECT_STREQ(lookup_macro("@"), "");
    // The last argument asks for a block without lines, as opposed to no block. Such a block
    // defines the macros, is reported and returns 1.
    Target* empty = rule("empty.obj", {}, {}, true);
    EXPECT_EQ(run_commands(empty), 1);
    EXPECT_STREQ(lookup_macro("@"), "empty.obj");
    EXPECT_STREQ(lookup_macro("*"), "empty");
    EXPECT_EQ(empty->time, TIME_MISSING);
    EXPECT_EQ(reported(), std::vector<std::string>{"empty.obj"});
}

TEST_F(RunCommands, LinesRunInOrderAndTheTimeIsReadBack) {
    tarvo_test::write_file("made", "");
    Target* t = rule("made", {}, {"one", "two", "  three"});
    EXPECT_EQ(run_commands(t), 1);
    EXPECT_EQ(output(), "one\ntwo\nthree\n");
    // The file written above exists, so its time is read back even though the lines were only
    // echoed.
    EXPECT_GT(t->time, TIME_MISSING);
}

TEST_F(RunCommands, TouchTouchesAndDefinesNothing) {
    instance->options.touch = true;
    instance->options.silent = true;
    tarvo_test::write_file("old.obj", "");
    tarvo_test::set_mtime("old.obj", 1000000000);
    // A value to find again later: touching must leave the macros alone.
    define_macro("@", "previous", false);
    Target* t = rule("old.obj", {}, {"cc"});
    Target* gone = rule("gone.obj", {}, {"cc"});
    EXPECT_EQ(run_commands(t), 1);
    EXPECT_EQ(run_commands(gone), 1);
    // The touch lines appear although silent is set.
    EXPECT_EQ(output(), "touch('old.obj')\ntouch('gone.obj')\n");
    EXPECT_STREQ(lookup_macro("@"), "previous");
    EXPECT_TRUE(reported().empty());
    EXPECT_GT(gone->time, TIME_MISSING);
    // Under -n the touch creates no file, yet the target gets a present time, so its parents are
    // judged as if it had been touched.
    EXPECT_FALSE(tarvo_test::file_exists("gone.obj"));
    // old.obj was touched first, so its time may be slightly lower. Ten seconds allow for that,
    // while the old time set on the file would fail by years.
    EXPECT_GE(t->time, gone->time - 10 * NANOS_PER_SECOND);
}
