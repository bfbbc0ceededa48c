/*
 * Carries out single command lines with a fake launcher in place of real programs, then checks the
 * echo, the launches, the host's messages and how the run ended. A test queues statuses in its
 * Fake, calls run_line, and reads back what the launcher and the host callbacks recorded there.
 * run_line turns a failed or canceled LineEnd into an ended run, so a test sees one number for
 * either outcome.
 */
#include "exec/interpreter.h"

#include <string>
#include <vector>

#include "support/captured_run.h"
#include "support/temp_dir.h"

using namespace tarvo;

#if !defined(_WIN32)
// POSIX leaves this declaration to the program; the test of a doubled name swaps the pointer for a
// while.
extern char** environ;
#endif

namespace {

struct Launch {
    std::string program;
    std::string arguments;
    std::string output_before;  // what the host had received when it started
};

struct Fake {
    std::vector<Launch> launches;
    std::vector<int> statuses;  // answered in turn; 0 once used up
    std::vector<MessageRecord> messages;
    // A copied MessageRecord still points at the sender's text, so the characters are copied here
    // during the callback.
    std::vector<std::string> message_texts;
    int polls = 0;
    // Compared with polls after it is raised, so counting starts at 1: with 2, the first poll goes
    // on and the second cancels.
    int cancel_at_poll = 0;  // 0: never
};

// The launcher and the callbacks are lambdas without captures, so they reach the fixture's Fake
// through this pointer.
thread_local Fake* fake = nullptr;

class Interpreter : public tarvo_test::CapturedRunTest {
protected:
    Fake f;

    void SetUp() override {
        CapturedRunTest::SetUp();
        fake = &f;
        testing_use_launcher([](const char* program, char* arguments, const HostCallbacks&) {
            fake->launches.push_back({program, arguments, captured()});
            // The launch is already recorded, so size() counts it: with statuses {0, 2} the first
            // launch answers 0, the second 2, and the third 0 because the queue is used up.
            if (fake->launches.size() > fake->statuses.size()) return 0;
            return fake->statuses[fake->launches.size() - 1];
        });
        instance->live.poll_mode = 0;
        instance->live.progress_fn = [](int32_t) -> int16_t {
            ++fake->polls;
            return fake->polls == fake->cancel_at_poll ? 1 : 0;
        };
        instance->live.message_fn = [](const MessageRecord* m) {
            fake->messages.push_back(*m);
            fake->message_texts.emplace_back(m->text);
        };
    }
    void TearDown() override {
        // The launcher goes before the pointer is cleared, since it writes through fake without a
        // check.
        testing_use_launcher(nullptr);
        fake = nullptr;
        CapturedRunTest::TearDown();
    }
    // The run's status once the line has ended it as the engine would, or -1.
    int run_line(const char* line) {
        // Any other kind of LineEnd falls through, and run_until_end then answers -1. A canceled
        // line ends with 1 whatever its status field holds.
        return run_until_end([line] {
            LineEnd end = execute_command(line);
            if (end.kind == LineEnd::failed) end_run(end.status);
            if (end.kind == LineEnd::canceled) end_run(1);
        });
    }
};

}  // namespace

// "vol" is the last entry counted, so a count one smaller no longer finds it. "del" and "set" are
// not in the table because the library carries them out itself.
TEST(IsListed, FoldsLetterCaseAndStopsAtTheCount) {
    EXPECT_EQ(is_listed("DIR", SHELL_BUILTINS, SHELL_BUILTIN_COUNT), 1);
    EXPECT_EQ(is_listed("Vol", SHELL_BUILTINS, SHELL_BUILTIN_COUNT), 1);
    EXPECT_EQ(is_listed("del", SHELL_BUILTINS, SHELL_BUILTIN_COUNT), 0);
    EXPECT_EQ(is_listed("set", SHELL_BUILTINS, SHELL_BUILTIN_COUNT), 0);
    EXPECT_EQ(is_listed("vol", SHELL_BUILTINS, SHELL_BUILTIN_COUNT - 1), 0);
    EXPECT_STREQ(SHELL_BUILTINS[0], "break");
    EXPECT_STREQ(SHELL_BUILTINS[27], "vol");
}

TEST_F(Interpreter, RuleFlagsAndWhereEachLineGoes) {
    struct Case {
        const char* line;
        const char* echo;  // nullptr: not echoed
        const char* program;
        const char* arguments;
    };
    // Blanks before the flags are skipped, but a blank after one ends them: "@ -cl x.c" starts a
    // program named "-cl". A single blank parts program from arguments, so "cl  two" passes "
    // two". "c:" goes to the command interpreter as a drive, while "1:" is taken for a program. A
    // "+" sends the line to the interpreter, even for del and set, which would otherwise start no
    // program.
    const Case cases[] = {
        {"cl x.c", "cl x.c", "cl", "x.c"},
        {"  @-cl x.c", nullptr, "cl", "x.c"},
        {"@ -cl x.c", nullptr, "-cl", "x.c"},
        {"*cl x.c", "cl x.c", "cl", "x.c"},
        {"cl  two", "cl  two", "cl", " two"},
        {"cl", "cl", "cl", ""},
        {"cd..", "cd..", "cd..", ""},
        {"dir", "dir", "command.com", "/c dir"},
        {"DIR /w", "DIR /w", "command.com", "/c DIR /w"},
        {"Dir", "Dir", "command.com", "/c Dir"},
        {"c:", "c:", "command.com", "/c c:"},
        {"1:", "1:", "1:", ""},
        {"build.bat x", "build.bat x", "command.com", "/c build.bat x"},
        {"BUILD.BAT", "BUILD.BAT", "command.com", "/c BUILD.BAT"},
        {"+cl x.c", "cl x.c", "command.com", "/c cl x.c"},
        {"erase *.obj", "erase *.obj", "command.com", "/c erase *.obj"},
        {"+del *.obj", "del *.obj", "command.com", "/c del *.obj"},
        {"@+-set A=1", nullptr, "command.com", "/c set A=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The output and the launches pile up across lines, so each case starts from empty ones.
        captured().clear();
        f.launches.clear();
        EXPECT_EQ(run_line(c.line), -1);
        EXPECT_EQ(output(), c.echo ? std::string(c.echo) + "\n" : "");
        ASSERT_EQ(f.launches.size(), 1u);
        EXPECT_EQ(f.launches[0].program, c.program);
        EXPECT_EQ(f.launches[0].arguments, c.arguments);
        // The echo reached the host before the command started.
        EXPECT_EQ(f.launches[0].output_before, captured());
    }
}

// The flags are looked for in "$(AT) x.c", which starts with none. The "@-" that expansion brings
// in is therefore ordinary text: it is echoed and becomes part of the program's name.
TEST_F(Interpreter, FlagsAreTakenBeforeExpansion) {
    define_macro("AT", "@-cl", false);
    EXPECT_EQ(run_line("$(AT) x.c"), -1);
    EXPECT_EQ(output(), "@-cl x.c\n");
    ASSERT_EQ(f.launches.size(), 1u);
    EXPECT_EQ(f.launches[0].program, "@-cl");
}

TEST_F(Interpreter, NoExecuteSilentAndQuestion) {
    instance->options.execute = false;
    EXPECT_EQ(run_line("cl x.c"), -1);
    EXPECT_EQ(run_line("@cl y.c"), -1);
    // This must stay a line that is only shown: the test sets up no directory of its own, so
    // carrying it out would delete files in the current one.
    EXPECT_EQ(run_line("del *.*"), -1);
    EXPECT_EQ(output(), "cl x.c\ndel *.*\n");
    EXPECT_TRUE(f.launches.empty());
    EXPECT_EQ(f.polls, 0);

    captured().clear();
    instance->options.execute = true;
    instance->options.silent = true;
    EXPECT_EQ(run_line("cl x.c"), -1);
    EXPECT_EQ(output(), "");
    EXPECT_EQ(f.launches.size(), 1u);

    // silent is still on from the step above. The launch count stays at 1 because this line is
    // only noted in question_status.
    instance->options.question = true;
    EXPECT_EQ(run_line("cl z.c"), -1);
    EXPECT_EQ(f.launches.size(), 1u);
    EXPECT_EQ(instance->options.question_status, 1);
}

// The single newline comes from the first line; the second is silenced by its "@", and its
// trailing blanks do not count as a command.
TEST_F(Interpreter, ALineThatExpandsToNothingPrintsAnEmptyLine) {
    EXPECT_EQ(run_line("$(NOTHING)"), -1);
    EXPECT_EQ(run_line("@$(NOTHING) \t"), -1);
    EXPECT_EQ(output(), "\n");
    EXPECT_TRUE(f.launches.empty());
    EXPECT_EQ(f.polls, 0);
}

TEST_F(Interpreter, AFailingStatusEndsTheRunWithItsLowBitsOr255) {
    struct Case {
        int status;
        int ends_with;
    };
    // The low eight bits of 256 are all 0, which would read as success, so the run ends with 255
    // instead. The message still gives the status as it came, 256.
    for (Case c : {Case{3, 3}, Case{256, 255}, Case{1, 1}, Case{-2, -2}}) {
        SCOPED_TRACE(c.status);
        captured().clear();
        f.launches.clear();
        f.messages.clear();
        f.message_texts.clear();
        // The launcher picks a status by the number of launches, so this one is answered only
        // because launches was cleared too.
        f.statuses = {c.status};
        EXPECT_EQ(run_line("cl x.c"), c.ends_with);
        std::string text = "cl --- errorlevel " + std::to_string(c.status);
        EXPECT_EQ(output(), "cl x.c\n" + text + "\n");
        ASSERT_EQ(f.messages.size(), 1u);
        EXPECT_EQ(f.message_texts[0], text);
        EXPECT_EQ(f.messages[0].tag, 1);
        EXPECT_EQ(f.messages[0].kind, MESSAGE_COMMAND_FAILED);
        // run_line passes the bare text of a line, with no makefile place to report.
        EXPECT_EQ(f.messages[0].file_name, nullptr);
        EXPECT_EQ(f.messages[0].line, -1);
        EXPECT_EQ(f.messages[0].reserved1, 0xFFFF);
        EXPECT_EQ(f.messages[0].reserved2, 0);
    }
}

// The "-" covers its own line only; the option then does the same for a line without one.
TEST_F(Interpreter, IgnoredFailuresAreSilent) {
    f.statuses = {5, 6};
    EXPECT_EQ(run_line("-cl a.c"), -1);
    instance->options.ignore_errors = true;
    EXPECT_EQ(run_line("cl b.c"), -1);
    EXPECT_EQ(output(), "cl a.c\ncl b.c\n");
    EXPECT_TRUE(f.messages.empty());
}

// A launcher's -1 means the program could not be started and is no exit status, so neither the "-"
// nor the option covers it. By contrast, -2 is reported as an errorlevel above.
TEST_F(Interpreter, NotFoundIsNeverIgnored) {
    instance->options.ignore_errors = true;
    f.statuses = {-1};
    EXPECT_EQ(run_line("-cl x.c"), 1);
    EXPECT_EQ(output(), "cl x.c\nError: 'cl' not found\n");
    ASSERT_EQ(f.message_texts.size(), 1u);
    EXPECT_EQ(f.messages[0].kind, MESSAGE_ERROR);
}

// The poll comes after the launch. At the second line the launcher has already answered -1 when
// poll 2 cancels, and the run ends with 1 without a "not found" message.
TEST_F(Interpreter, CancelComesBeforeNotFoundAndStatus) {
    f.cancel_at_poll = 2;
    f.statuses = {0, -1};
    EXPECT_EQ(run_line("cl a.c"), -1);
    EXPECT_EQ(run_line("cl b.c"), 1);
    EXPECT_EQ(output(), "cl a.c\ncl b.c\n");
    EXPECT_TRUE(f.messages.empty());
    EXPECT_EQ(f.polls, 2);
}

// One poll follows each launch, so three lines make three polls. The failure message names "cl",
// the line's own first word, although command.com was the program launched.
TEST_F(Interpreter, InterpreterLinesArePolledAndCheckedLikePrograms) {
    f.statuses = {0, 2, 2};
    EXPECT_EQ(run_line("c:"), -1);
    EXPECT_EQ(f.polls, 1);
    EXPECT_EQ(run_line("-dir x"), -1);
    EXPECT_EQ(run_line("+cl x.c"), 2);
    EXPECT_EQ(f.polls, 3);
    EXPECT_EQ(output(), "c:\ndir x\ncl x.c\ncl --- errorlevel 2\n");
    ASSERT_EQ(f.message_texts.size(), 1u);
    EXPECT_EQ(f.message_texts[0], "cl --- errorlevel 2");
}

// A pattern that matches no file and a del without arguments both count as success. With no
// program started, there is no poll either.
TEST_F(Interpreter, DelRunsInsideTheLibraryAndNeverFails) {
    tarvo_test::TempDir dir;
    tarvo_test::write_file("a.obj", "");
    tarvo_test::write_file("b.c", "");
    EXPECT_EQ(run_line("DEL *.obj nothing*.x"), -1);
    EXPECT_FALSE(tarvo_test::file_exists("a.obj"));
    EXPECT_TRUE(tarvo_test::file_exists("b.c"));
    EXPECT_EQ(run_line("del"), -1);
    EXPECT_TRUE(f.launches.empty());
    EXPECT_EQ(f.polls, 0);
}

// Names are folded to upper case, and the first "=" ends the name, so "Include=a=b" stores "a=b".
// An empty value removes the variable. Only one blank after set is dropped, which leaves the
// second of "set  lead=1" in the name " LEAD".
TEST_F(Interpreter, SetChangesTheRunsEnvironment) {
    EXPECT_EQ(run_line("set include=c:\\inc"), -1);
    EXPECT_STREQ(instance->env.find("INCLUDE"), "c:\\inc");
    EXPECT_STREQ(lookup_macro("INCLUDE"), "c:\\inc");
    EXPECT_EQ(run_line("cl $(INCLUDE)"), -1);
    ASSERT_EQ(f.launches.size(), 1u);
    EXPECT_EQ(f.launches[0].arguments, "c:\\inc");
    EXPECT_EQ(run_line("SET Include=a=b"), -1);
    EXPECT_STREQ(instance->env.find("INCLUDE"), "a=b");
    EXPECT_EQ(run_line("set include="), -1);
    EXPECT_EQ(instance->env.find("INCLUDE"), nullptr);
    EXPECT_EQ(run_line("set  lead=1"), -1);
    EXPECT_STREQ(instance->env.find(" LEAD"), "1");
    EXPECT_EQ(f.polls, 1);  // the cl line only
}

TEST_F(Interpreter, SetWithoutEqualsOrOnADoubledNameIsAClearError) {
    EXPECT_EQ(run_line("set include"), 1);
    EXPECT_EQ(run_line("set"), 1);
#if defined(_WIN32)
    // The system's environment holds a name once there, and is not environ.
    EXPECT_EQ(output(),
              "set include\nError: set needs NAME=value, not 'INCLUDE'\n"
              "set\nError: set needs NAME=value, not ''\n");
#else
    char first[] = "TWICE=1";
    char second[] = "TWICE=2";
    char* doubled[] = {first, second, nullptr};
    char** saved = environ;
    // The doubled list is in place only while it is loaded; the real one is back before any line
    // runs.
    environ = doubled;
    Environment& env = instance->env;
    env.load_process_environment();
    environ = saved;
    EXPECT_EQ(run_line("set twice=3"), 1);
    EXPECT_EQ(output(),
              "set include\nError: set needs NAME=value, not 'INCLUDE'\n"
              "set\nError: set needs NAME=value, not ''\n"
              "set twice=3\nError: set cannot change 'TWICE': the environment holds it twice\n");
    // The refused set changed nothing: the first of the two entries is still the one found.
    EXPECT_STREQ(env.find("TWICE"), "1");
#endif
}

TEST_F(Interpreter, NoLimitOnTheLengthOfAWordOrALine) {
    std::string word(1000, 'w');
    std::string arguments(100000, 'a');
    // A failing status makes the message carry the long word as well, so the echo's path and the
    // message's path are both tried.
    f.statuses = {7};
    EXPECT_EQ(run_line((word + " " + arguments).c_str()), 7);
    ASSERT_EQ(f.launches.size(), 1u);
    EXPECT_EQ(f.launches[0].program, word);
    EXPECT_EQ(f.launches[0].arguments, arguments);
    ASSERT_EQ(f.message_texts.size(), 1u);
    EXPECT_EQ(f.message_texts[0], word + " --- errorlevel 7");
}
