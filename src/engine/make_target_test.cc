/*
 * Builds small rule databases and files with set times, calls make_target and checks its result,
 * the captured output and the names passed to the host's target_fn. The fixture turns execution
 * off, so commands are echoed and a target's file stays as the test wrote it. Outcomes therefore
 * follow from the times set beforehand and from the order of the walk. Calls that must end the run
 * go through run_until_end, which yields the exit status.
 */
#include "engine/make_target.h"

#include <string>
#include <vector>

#include "driver/diagnostics.h"
#include "support/captured_run.h"
#include "support/database_builder.h"
#include "support/temp_dir.h"

using namespace tarvo;
using tarvo_test::rule;
using tarvo_test::set_mtime;
using tarvo_test::write_file;

namespace {

// A fixed base in seconds: offsets of a few seconds from it decide every comparison, whatever the
// clock says.
constexpr long long T0 = 1000000000;

class MakeTarget : public tarvo_test::CapturedRunTest {
protected:
    tarvo_test::TempDir dir;

    void SetUp() override {
        CapturedRunTest::SetUp();
        reported().clear();
        // Without a capture the lambda cannot reach the fixture's members, so the names go through
        // a static function. Its list is thread_local and outlives a test, hence the clear before
        // this.
        instance->live.target_fn = [](const char* name) { reported().emplace_back(name); };
        instance->options.execute = false;  // -n: commands are echoed only
    }
    static std::vector<std::string>& reported() {
        thread_local std::vector<std::string> names;
        return names;
    }
    static void file(const char* name, long long seconds, long nanoseconds = 0) {
        write_file(name, "");
        set_mtime(name, seconds, nanoseconds);
    }
};

}  // namespace

TEST_F(MakeTarget, OutOfDateRuleRowByRow) {
    struct Case {
        const char* title;
        bool has_target_file;
        long long dependency_offset;  // the dependency's time minus the target's
        bool runs;
    };
    const Case cases[] = {
        {"dependency newer", true, 1, true},
        {"equal times", true, 0, false},
        {"dependency older", true, -1, false},
        {"target missing", false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        captured().clear();
        // The row's index makes the names, t0.obj and s0.c for the first, so no row meets the
        // files or rules of another.
        std::string target = std::string("t") + std::to_string(&c - cases) + ".obj";
        std::string source = std::string("s") + std::to_string(&c - cases) + ".c";
        if (c.has_target_file) file(target.c_str(), T0);
        file(source.c_str(), T0 + c.dependency_offset);
        Target* t = rule(target.c_str(), {source.c_str()}, {"build $@"});
        EXPECT_EQ(make_target(t), c.runs ? 1 : 0);
        EXPECT_EQ(output(), c.runs ? "build " + target + "\n" : "");
    }
}

TEST_F(MakeTarget, NanosecondsDecide) {
    // Both files fall in the same second, 0.1 s and 0.4 s into it. A comparison of whole seconds
    // would call them equal and run nothing.
    file("x.obj", T0, 100000000);
    file("x.c", T0, 400000000);
    EXPECT_EQ(make_target(rule("x.obj", {"x.c"}, {"cc"})), 1);
}

TEST_F(MakeTarget, CommandsWithoutDependenciesRunOnEveryVisit) {
    file("clean", T0);
    Target* clean = rule("clean", {}, {"del *.obj"});
    // clean is reached directly and again through clean2, so its command is echoed twice. clean2
    // has no file, which makes the existing clean newer, and "again" follows. all has no commands
    // but still returns 1 for the work below it.
    Target* all = rule("all", {"clean", "clean2"}, {});
    rule("clean2", {"clean"}, {"again"});
    EXPECT_EQ(make_target(all), 1);
    EXPECT_EQ(output(), "del *.obj\ndel *.obj\nagain\n");
    EXPECT_EQ(make_target(clean), 1);
}

TEST_F(MakeTarget, NoCommandsNoDependencies) {
    file("here.h", T0);
    EXPECT_EQ(make_target(rule("here.h", {})), 0);
    // Nothing can produce the missing file, so the run ends with status 1 instead of returning.
    EXPECT_EQ(run_until_end([] { make_target(rule("gone.h", {})); }), 1);
    EXPECT_EQ(output(), "Error: don't know how to make 'gone.h'\n");
}

TEST_F(MakeTarget, PseudoTargetWithoutCommands) {
    file("a.obj", T0 + 10);
    file("a.c", T0);
    file("b.obj", T0);
    file("b.c", T0 + 10);
    rule("a.obj", {"a.c"}, {"cc a"});
    rule("b.obj", {"b.c"}, {"cc b"});
    // a.obj is ten seconds newer than a.c, so nothing below all runs and the result is 0.
    EXPECT_EQ(make_target(rule("all", {"a.obj"})), 0);
    EXPECT_EQ(make_target(rule("both", {"a.obj", "b.obj"})), 1);  // b.obj made, both has no block
    EXPECT_EQ(reported(), std::vector<std::string>{"b.obj"});
    // An empty block is reported and counts as made.
    Target* empty = rule("empty", {"b.c"}, {}, true);
    // b.c exists and the target does not, so the dependency counts as newer and the block is run,
    // although it holds no lines.
    EXPECT_EQ(make_target(empty), 1);
    EXPECT_EQ(reported(), (std::vector<std::string>{"b.obj", "empty"}));
    // No file appeared, and the time read back after the block says so.
    EXPECT_EQ(empty->time, TIME_MISSING);
    EXPECT_EQ(output(), "cc b\n");
}

TEST_F(MakeTarget, AMissingDependencyIsNeverNewer) {
    file("p.exe", T0);
    rule("gen.h", {}, {"generate"});  // runs, leaves no file
    // The 1 comes from gen.h alone. gen.h is still absent after its command, so it is not newer
    // than p.exe and "link" is not echoed.
    EXPECT_EQ(make_target(rule("p.exe", {"gen.h"}, {"link"})), 1);
    EXPECT_EQ(output(), "generate\n");
    EXPECT_EQ(find_target("gen.h", false)->time, TIME_MISSING);
}

TEST_F(MakeTarget, DiamondVisitsTheSharedTargetTwiceAndCyclesAreReported) {
    rule("top", {"left", "right"}, {"top"});
    rule("left", {"shared"}, {"left"});
    rule("right", {"shared"}, {"right"});
    rule("shared", {}, {"shared"});
    // shared has commands and no dependencies, so it runs once below left and once below right. It
    // stays absent, so left, right and top have no newer dependency and their own commands are
    // passed over.
    EXPECT_EQ(make_target(find_target("top", false)), 1);
    EXPECT_EQ(output(), "shared\nshared\n");  // every time absent: nothing newer
    EXPECT_EQ(reported(), (std::vector<std::string>{"shared", "shared"}));

    // Dropping the earlier output leaves the cycle's message to be compared alone. The walk goes
    // a, b, c and names a, the target it meets again.
    captured().clear();
    rule("a", {"b"}, {"a"});
    rule("b", {"c"}, {"b"});
    rule("c", {"a"}, {"c"});
    EXPECT_EQ(run_until_end([] { make_target(find_target("a", false)); }), 1);
    EXPECT_EQ(output(), "Error: circular dependency for 'a'\n");
}

TEST_F(MakeTarget, AllAndNewerDependenciesInOrderWithOneBlankEach) {
    file("t.obj", T0);
    file("old.h", T0 - 5);
    file("new.h", T0 + 5);
    file("newer.h", T0 + 6);
    // The target's time is T0: old.h at T0 - 5 appears only in $**, the other two in $? as well. A
    // blank follows each name, even the last, which is why one stands before the closing bracket.
    Target* t = rule("t.obj", {"old.h", "new.h", "newer.h"}, {"[$**] [$?] [$$]"});
    EXPECT_EQ(make_target(t), 1);
    EXPECT_EQ(output(), "[old.h new.h newer.h ] [new.h newer.h ] [$]\n");
}

TEST_F(MakeTarget, DebugLinesForEachNewerDependency) {
    instance->options.debug = true;
    file("a.c", T0);
    file("b.c", T0 + 2);
    // The message is given per newer dependency, and both files are newer than a missing target,
    // so the same line comes twice before the command.
    Target* missing = rule("missing.obj", {"a.c", "b.c"}, {"cc"});
    EXPECT_EQ(make_target(missing), 1);
    EXPECT_EQ(output(), "File 'missing.obj' doesn't exist\nFile 'missing.obj' doesn't exist\ncc\n");
    captured().clear();
    file("old.obj", T0 + 1);
    // old.obj lies at T0 + 1, between a.c at T0 and b.c at T0 + 2, so only b.c gets a line.
    EXPECT_EQ(make_target(rule("old.obj", {"a.c", "b.c"}, {"cc"})), 1);
    EXPECT_EQ(output(), "file 'old.obj' is older than 'b.c'\ncc\n");
}

TEST_F(MakeTarget, TheTargetTimeIsLookedUpOnceAndNeverLeftUnknown) {
    file("x.obj", T0);
    file("x.c", T0 - 1);
    Target* x = rule("x.obj", {"x.c"}, {"cc"});
    EXPECT_EQ(make_target(x), 0);
    // A visit that runs nothing must still leave a real time behind, since a parent compares
    // against it.
    EXPECT_NE(x->time, TIME_UNKNOWN);
    // A stale held time is refreshed before it makes the target out of date.
    x->time = 5;
    // Taken at face value, 5 would make x.c newer and the result 1. The file's own time shows the
    // target is up to date.
    EXPECT_EQ(make_target(x), 0);
    EXPECT_GT(x->time, 5);
}

TEST_F(MakeTarget, DefaultCommandsAreLentOnceAndRunOnLaterVisits) {
    Target* lender = rule(".DEFAULT", {}, {"fetch $@"});
    instance->db.default_target = lender;
    Target* all = rule("all", {"a.h", "a.h2"}, {"done"});
    // The second path to a.h. By then it holds the borrowed block and has no dependencies, so it
    // runs like any target with commands of its own.
    rule("a.h2", {"a.h"}, {"second"});
    // Taken on the first visit, run again on the second; the fetch leaves no
    // file under -n, and a missing dependency never makes anything newer.
    EXPECT_EQ(make_target(all), 1);
    EXPECT_EQ(output(), "fetch a.h\nfetch a.h\n");
    EXPECT_EQ(find_target("a.h", false)->commands, lender->commands);
    // One reference for .DEFAULT and one for a.h: the second visit must not borrow, and count,
    // again.
    EXPECT_EQ(lender->commands->ref_count, 2u);
}

TEST_F(MakeTarget, AnEmptyDefaultBlockLendsNothing) {
    instance->db.default_target = rule(".DEFAULT", {}, {}, true);
    // Borrowing an empty block would make a.h count as made; instead it is treated as having no
    // commands at all.
    EXPECT_EQ(run_until_end([] { make_target(rule("a.h", {})); }), 1);
    EXPECT_EQ(output(), "Error: don't know how to make 'a.h'\n");
}

TEST_F(MakeTarget, QuestionRecordsWorkWithoutPrinting) {
    instance->options.question = true;
    EXPECT_EQ(make_target(rule("x", {}, {"cc"})), 1);
    // The status is kept in the options as well as returned, and the host still hears of the
    // target although nothing is echoed.
    EXPECT_EQ(instance->options.question_status, 1);
    EXPECT_EQ(output(), "");
    EXPECT_EQ(reported(), std::vector<std::string>{"x"});
}

// Deep enough to show that the walk does not depend on the thread's stack. Only the last target,
// n99999, has a command, and its result must travel up through every target above it.
TEST_F(MakeTarget, AChainOfAHundredThousandTargets) {
    constexpr int LENGTH = 100000;
    for (int i = 0; i < LENGTH; ++i) {
        std::string name = "n" + std::to_string(i);
        std::string next = "n" + std::to_string(i + 1);
        if (i + 1 < LENGTH)
            rule(name.c_str(), {next.c_str()});
        else
            rule(name.c_str(), {}, {"leaf"});
    }
    EXPECT_EQ(make_target(find_target("n0", false)), 1);
    EXPECT_EQ(output(), "leaf\n");
    // Closes the chain into a ring by making n0 a dependency of n99999. The leaf now has a
    // dependency to visit first, so the cycle is found before its command could be echoed again;
    // the one "leaf" is left from the first walk.
    rule(("n" + std::to_string(LENGTH - 1)).c_str(), {"n0"});
    EXPECT_EQ(run_until_end([] { make_target(find_target("n0", false)); }), 1);
    EXPECT_EQ(output(), "leaf\nError: circular dependency for 'n0'\n");
}
