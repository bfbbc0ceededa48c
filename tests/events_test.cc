// The run-options events as a host records them: visits with their reasons
// and rule positions, command lines with theirs, targets' ends, and the rule
// listing. Positions are the file as written and its own line numbers, also
// inside an included makefile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_host.h"
#include "tarvo/quernex.h"

using namespace tarvo_test;

namespace {

constexpr long long T0 = 1000000000;
// A program that ends with the status given after "exit". It is a std::string so that it can be
// joined with the literals around it in the makefiles.
const std::string HELPER = TARVO_TEST_PROGRAM;

// Recording is switched on for each run by record_events or record_rules, and the tests call them
// again after host.clear().
class Events : public ::testing::Test {
protected:
    static void file(const std::string& name, long long seconds) {
        write_file(name, "");
        set_mtime(name, seconds);
    }
    // The makefile of the position tests: a continued command line, an
    // include with a blank line in it, an inference rule after the include,
    // and .DEFAULT.
    static void write_project() {
        // The times rise towards the source: prog.exe at T0, main.obj at T0 + 2, main.c at T0 + 4.
        // So prog.exe is out of date against main.obj as it lies on disk, even in a dry run that
        // leaves main.obj unchanged. all and extra have no file.
        write_file("makefile",
                   "# line 1\n"
                   "all: prog.exe extra\n"
                   "\techo link \\\n"
                   "\t  more\n"
                   "include inc.mk\n"
                   ".c.obj:\n"
                   "\tcc -c $<\n"
                   ".DEFAULT:\n"
                   "\techo default $@\n");
        write_file("inc.mk", "prog.exe: main.obj\n\n\techo prog $?\n");
        file("prog.exe", T0);
        file("main.obj", T0 + 2);
        file("main.c", T0 + 4);
    }
    TempDir dir;
    TestHost host;
};

// One expected visit. The lists in newer and dependencies end each name with a space, and "(null)"
// with line -1 marks a target that has no rule.
struct Visit {
    const char* target;
    int32_t made;
    int32_t reason;
    const char* newer;
    const char* rule_file;
    int32_t rule_line;
    const char* dependencies;
    const char* source;
};

// One expected command line, after macros are expanded; how tells what ran it, such as an
// interpreter or a separate program.
struct Command {
    const char* target;
    const char* command;
    const char* file;
    int32_t line;
    int32_t how;
};

// The size is asserted first because the loop indexes got by the length of want. A failed
// assertion leaves only this helper, and the calling test goes on.
void expect_visits(const std::vector<RecordedVisit>& got, const std::vector<Visit>& want, int32_t carried_out) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].target);
        EXPECT_EQ(got[i].target, want[i].target);
        EXPECT_EQ(got[i].made, want[i].made);
        EXPECT_EQ(got[i].reason, want[i].reason);
        EXPECT_EQ(got[i].newer, want[i].newer);
        EXPECT_EQ(got[i].rule_file, want[i].rule_file);
        EXPECT_EQ(got[i].rule_line, want[i].rule_line);
        EXPECT_EQ(got[i].dependencies, want[i].dependencies);
        EXPECT_EQ(got[i].source, want[i].source);
        EXPECT_EQ(got[i].carried_out, carried_out);
    }
}

// Each command comes as a started and a finished event.
void expect_commands(const std::vector<RecordedCommand>& got, const std::vector<Command>& want,
                     int32_t carried_out) {
    // The two events of command i are expected side by side, at 2 * i and 2 * i + 1: the second
    // command is at 2 and 3. That holds only while commands don't overlap, which fits the check
    // that each ran in slot 0.
    ASSERT_EQ(got.size(), 2 * want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        for (int phase = 0; phase < 2; ++phase) {
            const RecordedCommand& c = got[2 * i + static_cast<std::size_t>(phase)];
            SCOPED_TRACE(std::string(want[i].command) + (phase ? " finished" : " started"));
            EXPECT_EQ(c.phase, phase == 0 ? TARVO_COMMAND_STARTED : TARVO_COMMAND_FINISHED);
            EXPECT_EQ(c.target, want[i].target);
            EXPECT_EQ(c.command, want[i].command);
            EXPECT_EQ(c.file, want[i].file);
            EXPECT_EQ(c.line, want[i].line);
            EXPECT_EQ(c.how, want[i].how);
            EXPECT_EQ(c.carried_out, carried_out);
            EXPECT_EQ(c.slot, 0);
        }
    }
}

}  // namespace

// The same events must come whether commands are echoed under -n or only asked about under -q,
// with carried_out at 0 to tell them from a real run.
TEST_F(Events, VisitsAndCommandsCarryReasonsAndPositionsUnderEachDryMode) {
    write_project();
    const std::vector<Visit> visits = {
        {"main.c", 0, TARVO_REASON_UP_TO_DATE, "", "(null)", -1, "", "(null)"},
        {"main.obj", 1, TARVO_REASON_NEWER, "main.c ", "makefile", 6, "main.c ", "main.c"},
        {"prog.exe", 1, TARVO_REASON_NEWER, "main.obj ", "inc.mk", 1, "main.obj ", "(null)"},
        {"extra", 1, TARVO_REASON_DEFAULT, "", "makefile", 8, "", "(null)"},
        {"all", 1, TARVO_REASON_MISSING, "prog.exe ", "makefile", 2, "prog.exe extra ", "(null)"},
    };
    const std::vector<Command> commands = {
        {"main.obj", "cc -c main.c", "makefile", 7, TARVO_RAN_PROGRAM},
        {"prog.exe", "echo prog main.obj ", "inc.mk", 3, TARVO_RAN_INTERPRETER},
        {"extra", "echo default extra", "makefile", 9, TARVO_RAN_INTERPRETER},
        {"all", "echo link  more", "makefile", 3, TARVO_RAN_INTERPRETER},
    };
    for (const char* mode : {"-n", "-q"}) {
        SCOPED_TRACE(mode);
        host.clear();
        host.record_events();
        // The status is left unchecked because the modes differ in it: -q answers 1 when something
        // is out of date.
        host.run({mode});
        expect_visits(host.visits, visits, 0);
        expect_commands(host.commands, commands, 0);
        // Four ends against five visits: main.c has nothing to make, so it is visited but never
        // ends.
        ASSERT_EQ(host.targets_done.size(), 4u);
        EXPECT_EQ(host.targets_done[3].target, "all");
        EXPECT_EQ(host.targets_done[3].carried_out, 0);
    }
    // -t looks at no command line: visits and ends only, nothing carried out.
    host.clear();
    host.record_events();
    EXPECT_EQ(host.run({"-t"}), 0);
    EXPECT_TRUE(host.commands.empty());
    ASSERT_EQ(host.visits.size(), 5u);
    EXPECT_EQ(host.visits[1].carried_out, 0);
    ASSERT_EQ(host.targets_done.size(), 4u);
    EXPECT_EQ(host.targets_done[0].target, "main.obj");
}

TEST_F(Events, ACarriedOutRunTellsHowEachLineRanAndEndsAFailedTargetWithItsStatus) {
    // The name is registered in capitals and called in small letters, so the lookup must ignore
    // case.
    quernex_register_tool("QTOOL", 0, nullptr, nullptr,
                          [](void*, int16_t, char**, const HostCallbacks*) -> int16_t { return 0; }, nullptr);
    write_file("makefile",
               "top:\n"
               "\t" + HELPER + " exit 3\n"
               "\techo never\n"
               "first:\n"
               "\t-del gone.txt\n"
               "\t@echo hi\n"
               "\tqtool a b\n"
               "\t-" + HELPER + " exit 2\n");
    // The same events on the library's private stack, where they cross to
    // the host's stack, also from the failure that ends the run.
    host.callbacks.stack_mode = STACK_MODE_PRIVATE;
    host.record_events();
    EXPECT_EQ(host.run({"first", "top"}), 3);
    // Copied now because host.clear() empties the log before the second run.
    const std::vector<std::string> private_stack_log = host.event_log;
    host.clear();
    host.callbacks.stack_mode = 0;
    host.record_events();
    EXPECT_EQ(host.run({"first", "top"}), 3);
    // Registered tools outlast a run, so this comes before the assertion that could leave the test
    // early.
    quernex_unregister_all();
    EXPECT_EQ(private_stack_log, host.event_log);
    EXPECT_EQ(host.event_log,
              (std::vector<std::string>{"visit first", "start first: del gone.txt", "finish first: 0",
                                        "start first: echo hi", "finish first: 0", "start first: qtool a b",
                                        "finish first: 0", "start first: " + HELPER + " exit 2",
                                        "finish first: 2", "done first: 0", "visit top",
                                        "start top: " + HELPER + " exit 3", "finish top: 3", "done top: 3"}));
    const std::vector<int32_t> how = {TARVO_RAN_BUILTIN, TARVO_RAN_INTERPRETER, TARVO_RAN_TOOL,
                                      TARVO_RAN_PROGRAM, TARVO_RAN_PROGRAM};
    ASSERT_EQ(host.commands.size(), 2 * how.size());
    for (std::size_t i = 0; i < how.size(); ++i) {
        EXPECT_EQ(host.commands[2 * i].how, how[i]) << i;
        EXPECT_EQ(host.commands[2 * i + 1].carried_out, 1) << i;
        EXPECT_EQ(host.commands[2 * i].line, i < 4 ? static_cast<int32_t>(i) + 5 : 2) << i;
    }
    EXPECT_GT(host.commands[7].wall_ns, 0);  // a separate program takes time
    // Event 9 is the end of top's only command that ran, so the time of the whole target can't be
    // shorter.
    EXPECT_GE(host.targets_done[1].wall_ns, host.commands[9].wall_ns);
}

// a.obj is newer than both its dependencies, so only the option makes it. $? then lists all
// dependencies, not just newer ones, and equals $**.
TEST_F(Events, AlwaysMakeMakesEveryTargetWithCommandsWithTheQuestionListBeingAllDependencies) {
    file("a.c", T0);
    file("b.h", T0);
    file("a.obj", T0 + 2);
    write_file("makefile", "a.obj: a.c b.h\n\techo $? / $**\nplain: a.c\n");
    host.record_events().always_make = 1;
    EXPECT_EQ(host.run({"a.obj", "plain"}), 0);
    // The two spaces before the slash are the one that ends the list and the one written in the
    // command.
    EXPECT_NE(host.text().find("a.c b.h  / a.c b.h \n"), std::string::npos) << host.text();
    ASSERT_EQ(host.visits.size(), 5u);
    EXPECT_EQ(host.visits[2].reason, TARVO_REASON_ALWAYS_MAKE);
    EXPECT_EQ(host.visits[2].newer, "a.c b.h ");
    EXPECT_EQ(host.visits[4].target, "plain");  // no commands: still up to date
    EXPECT_EQ(host.visits[4].made, 0);
    // a.c is reached again through plain: a later visit.
    std::vector<std::string> visits;
    // Target and flag are joined in one string, so that a single comparison checks both the order
    // of visits and which of them are first ones.
    for (const RecordedVisit& v : host.visits) visits.push_back(v.target + ":" + std::to_string(v.first_visit));
    EXPECT_EQ(visits, (std::vector<std::string>{"a.c:1", "b.h:1", "a.obj:1", "a.c:0", "plain:1"}));
    // Without it the same tree is up to date.
    host.clear();
    host.record_events();
    EXPECT_EQ(host.run({"a.obj"}), 0);
    EXPECT_EQ(host.text(), "Target 'a.obj' is up to date\n");
}

// Under -n a.obj is never written, and a missing file isn't newer, so a plain dry run stops at the
// compile step. With the option a.obj counts as newer once its commands are handed on, and the
// link step shows too.
TEST_F(Events, AssumingMadeTargetsNewerShowsTheStepsAboveThemUnderDryRun) {
    file("a.c", T0);
    write_file("makefile", "app: a.obj\n\tlink a.obj\na.obj: a.c\n\tcc a.c\n");
    EXPECT_EQ(host.run({"-n"}), 0);
    EXPECT_EQ(host.text(), "cc a.c\n");
    host.clear();
    host.record_events().assume_made_newer = 1;
    EXPECT_EQ(host.run({"-n"}), 0);
    EXPECT_EQ(host.text(), "cc a.c\nlink a.obj\n");
    EXPECT_FALSE(file_exists("a.obj"));
}

TEST_F(Events, AListingRunReportsRuleTargetsDefaultAndInferenceRulesAndMakesNothing) {
    // x.obj appears only as a dependency and must not be listed. The last line names two inference
    // rules, which are reported one by one with the same position.
    write_file("makefile",
               "all: x.obj lib.a\n"
               "\techo all\n"
               "include inc.mk\n"
               "lib.a:\n"
               ".DEFAULT:\n"
               "\techo default\n"
               ".c.obj .asm.obj:\n");
    // Here the target is written with a backslash, and the listing is expected to give it back
    // that way.
    write_file("inc.mk", "lib.a: y.obj\n\n\techo ar\nsrc\\x.obj:\n");
    host.record_rules();
    EXPECT_EQ(host.run({"-f", "makefile"}), 0);
    // A listing run prints nothing, not even an up-to-date line.
    EXPECT_EQ(host.output, "");
    std::vector<std::string> got;
    for (const RecordedRule& r : host.rules)
        got.push_back(std::to_string(r.kind) + " " + r.name + " " + r.file + ":" + std::to_string(r.line));
    // lib.a lost its commands to the later rule line: its first line counts.
    EXPECT_EQ(got, (std::vector<std::string>{"0 all makefile:1", "0 lib.a inc.mk:1", "0 src\\x.obj inc.mk:4",
                                             "1 .DEFAULT makefile:5", "2 .c.obj makefile:7",
                                             "2 .asm.obj makefile:7"}));
    // A makefile with an error: the error as always, no rule reported.
    write_file("makefile", "all: x\n\techo $(\n");
    host.clear();
    host.record_rules();
    EXPECT_EQ(host.run({}), 1);
    EXPECT_TRUE(host.rules.empty());
    EXPECT_EQ(host.messages.size(), 1u);
}
