// Running programs as a host sees it: makefiles on disk, real programs
// (sh, true, false and the test helper) and fake in-process tools of the
// tool library's stand-in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "exec/term_watch.h"
#include "host/instance.h"
#include "platform/message_queue.h"
#include "platform/notify_register.h"
#include "platform/program.h"
#include "platform/task.h"
#include "platform/window.h"
#include "support/temp_dir.h"
#include "support/test_host.h"
#include "tarvo/quernex.h"

using namespace tarvo_test;

namespace {

const std::string HELPER = TARVO_TEST_PROGRAM;

// Waits at most 1000 times 5 ms, about five seconds, and then returns without complaint. The
// caller has to check the count itself.
void settle_programs() {
    for (int i = 0; i < 1000 && tarvo::testing_programs_kept() != 0; ++i) ::usleep(5000);
}

// Every test gets a temporary directory of its own and must leave no tool, watch or program
// behind.
class Programs : public ::testing::Test {
protected:
    void TearDown() override {
        quernex_unregister_all();
        // Checked without waiting: a run has to remove its watch before it returns. Programs may
        // take a little longer, so they are given time first.
        EXPECT_EQ(tarvo::testing_term_watch_count(), 0u);
        settle_programs();
        EXPECT_EQ(tarvo::testing_programs_kept(), 0u);
    }
    TempDir dir;
};

TEST_F(Programs, ExitStatusesOfSeparatePrograms) {
    struct Case {
        std::string line;
        int status;
        std::string text;
    };
    // A command is echoed unless it starts with @, and a failure adds a line with the status.
    // Signal 9 gives 128 + 9 = 137, a program that can't be found gives 1, and a leading - turns
    // the failure of false into status 0 with no text. The \\n reaches the helper as a backslash
    // and an n, so the echoed line shows it unchanged.
    for (const Case& c : {
             Case{"true", 0, "true\n"},
             Case{"false", 1, "false\nfalse --- errorlevel 1\n"},
             Case{HELPER + " out said\\n exit 3", 3,
                  HELPER + " out said\\n exit 3\nsaid\n" + HELPER + " --- errorlevel 3\n"},
             Case{"@" + HELPER + " signal 9", 137, HELPER + " --- errorlevel 137\n"},
             Case{"@no-such-program x", 1, "no-such-program --- errorlevel 1\n"},
             Case{"-@false", 0, ""},
             Case{"@sh -c \"exit 4\"", 4, "sh --- errorlevel 4\n"},
         }) {
        SCOPED_TRACE(c.line);
        write_file("makefile", "all:\n\t" + c.line + "\n");
        TestHost host;
        EXPECT_EQ(host.run({}), c.status);
        EXPECT_EQ(host.text(), c.text);
        if (c.status != 0) {
            ASSERT_EQ(host.messages.size(), 1u);
            EXPECT_EQ(host.messages[0].kind, MESSAGE_COMMAND_FAILED);
        }
    }
}

// The link command must not run after x.o fails, so its text is missing. With -i the same failure
// no longer decides the status.
TEST_F(Programs, AFailingDependencyEndsTheRunWithItsStatus) {
    write_file("makefile", "all: x.o\n\t@echo linked\nx.o:\n\t@" + HELPER + " exit 2\n");
    TestHost host;
    EXPECT_EQ(host.run({}), 2);
    EXPECT_EQ(host.text(), HELPER + " --- errorlevel 2\n");
    EXPECT_EQ(host.run({"-i"}), 0);
}

TEST_F(Programs, InterpreterLinesRunThroughTheShellStandIn) {
    write_file("makefile",
               "all:\n"
               "\t@echo \"a  b\" > note.txt\n"
               "\t@c:\n"
               "\t@rem anything; exit 9\n"
               "\t@type-not-a-builtin 2>/dev/null || echo fallback\n"
               "\t+@cat note.txt\n");
    TestHost host;
    EXPECT_EQ(host.run({}), 1);  // type-not-a-builtin is a program, and no such program exists
    // The lines before the failing one have taken effect, and the two spaces inside the quotes are
    // kept.
    EXPECT_EQ(read_file("note.txt"), "a  b\n");
    write_file("makefile", "all:\n\t@echo \"a  b\" > note.txt\n\t@c:\n\t@rem exit 9\n\t+@cat note.txt\n");
    // Drops the text of the first run, which would otherwise precede that of the second.
    host.clear();
    EXPECT_EQ(host.run({}), 0);
    EXPECT_EQ(host.text(), "a  b\n");
}

TEST_F(Programs, ADriveChangeIsDecidedByTheFirstWordAlone) {
    // The words after the drive are passed over; a ":" later in the word is no drive change.
    write_file("makefile", "all:\n\t@d: extra words; exit 7\n\t@Z:\twords\n\t@+c: > made.txt\n\t@+c:x 2>/dev/null\n");
    TestHost host;
    // The first three lines are drive changes: neither exit 7 nor the redirection to made.txt
    // takes effect. Only c:x goes to the shell, which answers 127 for a command it can't find.
    EXPECT_EQ(host.run({}), 127);
    EXPECT_FALSE(file_exists("made.txt"));
    EXPECT_EQ(host.text(), "c:x --- errorlevel 127\n");
    // One poll per line, so a drive change counts as a command too.
    EXPECT_EQ(host.polls, 4);
}

TEST_F(Programs, TenProgramsUnderPollModeOneReachTheHostAtTheFourthAndEighth) {
    std::string makefile = "all:\n";
    for (int i = 1; i <= 10; ++i) makefile += "\t@" + HELPER + " out " + std::to_string(i) + "\n";
    write_file("makefile", makefile);
    TestHost host;
    host.callbacks.poll_mode = POLL_EVERY_FOURTH;
    EXPECT_EQ(host.run({}), 0);
    // Ten programs give polls after the fourth and the eighth; a third would need a twelfth
    // program.
    EXPECT_EQ(host.polls, 2);
    EXPECT_EQ(host.text(), "12345678910");
    // A cancel at the second poll that reaches the host: the eighth program is the last.
    host.clear();
    host.progress_answer = [](int poll) { return static_cast<int16_t>(poll == 2); };
    EXPECT_EQ(host.run({}), 1);
    EXPECT_EQ(host.text(), "12345678");
    EXPECT_TRUE(host.messages.empty());
}

// The program's path is 401 characters long, in two parts of 200, and it gets 600 words, w0 to
// w599. The script prints the count, the first word and the six-hundredth, which shows that
// nothing was cut off.
TEST_F(Programs, LongLinesLongNamesAndManyWords) {
    std::string words;
    for (int i = 0; i < 600; ++i) words += " w" + std::to_string(i);
    std::string deep = std::string(200, 'd') + "/" + std::string(200, 'p');
    ASSERT_EQ(::mkdir(std::string(200, 'd').c_str(), 0755), 0);
    write_file(deep, "#!/bin/sh\necho $# \"$1\" \"${600}\"\n");
    ASSERT_EQ(::chmod(deep.c_str(), 0755), 0);
    write_file("makefile", "all:\n\t@./" + deep + words + "\n");
    TestHost host;
    EXPECT_EQ(host.run({}), 0);
    EXPECT_EQ(host.text(), "600 w0 w599\n");
}

// The record of one fake tool, handed to it as its context. The entries at the same index in the
// three vectors belong to the same call.
struct Seen {
    std::vector<std::vector<std::string>> calls;
    std::vector<uint16_t> poll_modes, file_modes;
};

// Notes the call, reports its last argument as a file, writes one line of output, and returns 7 if
// that argument is "fail". The arguments are copied into strings, so the test can read them after
// the run.
int16_t fake_tool(void* context, int16_t argc, char** argv, const HostCallbacks* callbacks) {
    auto* seen = static_cast<Seen*>(context);
    seen->calls.emplace_back(argv, argv + argc);
    seen->poll_modes.push_back(callbacks->poll_mode);
    seen->file_modes.push_back(callbacks->file_progress_mode);
    if (callbacks->file_fn) callbacks->file_fn(argv[argc - 1], callbacks->file_progress_mode);
    if (callbacks->output_fn) callbacks->output_fn("tool output\n");
    std::string last = argv[argc - 1];
    return static_cast<int16_t>(last == "fail" ? 7 : 0);
}

uint16_t seven() { return 7; }

TEST_F(Programs, InProcessToolsThroughTheMakefile) {
    Seen cl, link;
    // The first &cl comes back to the host as tool_info, the second is the context that fake_tool
    // receives. The result of seven() arrives as tool_value; Link has no such function, and its
    // value is 0.
    ASSERT_EQ(quernex_register_tool("CL", 0, &cl, seven, fake_tool, &cl), 1);
    ASSERT_EQ(quernex_register_tool("Link", 1, &link, nullptr, fake_tool, &link), 1);
    write_file("x.c", "");
    write_file("makefile",
               ".c.obj:\n\t@cl -c $< >>$*.log\n\t@touch $@\n"
               "x.exe: x.obj\n\t@LINK /out:$@ $**\n");
    TestHost host;
    host.callbacks.poll_mode = 7;
    host.callbacks.file_progress_mode = 3;
    EXPECT_EQ(host.run({"x.exe"}), 0) << host.text();
    ASSERT_EQ(cl.calls.size(), 1u);
    ASSERT_EQ(link.calls.size(), 1u);
    // Tools are matched whatever the case of the name, and the tool sees its name in capitals: cl
    // arrives as CL, and LINK, registered as Link, as LINK.
    EXPECT_EQ(cl.calls[0], (std::vector<std::string>{"CL", "-c", "x.c"}));
    EXPECT_EQ(link.calls[0], (std::vector<std::string>{"LINK", "/out:x.exe", "x.obj"}));
    EXPECT_EQ(read_file("x.log"), "tool output\n");
    // The line written by CL went to x.log through the redirection, so the host sees only the one
    // from LINK.
    EXPECT_EQ(host.text(), "tool output\n");
    EXPECT_EQ(cl.poll_modes, std::vector<uint16_t>{7});
    EXPECT_EQ(link.file_modes, std::vector<uint16_t>{3});
    EXPECT_EQ(host.files, (std::vector<std::pair<std::string, uint16_t>>{{"x.c", 3}, {"x.obj", 3}}));
    ASSERT_EQ(host.activities.size(), 2u);
    EXPECT_EQ(host.activities[0].activity_name, "Compiling");
    EXPECT_EQ(host.activities[0].tool_value, 7);
    EXPECT_EQ(host.activities[0].tool_info, &cl);
    EXPECT_EQ(host.activities[1].activity_name, "Linking");
    EXPECT_EQ(host.activities[1].tool_value, 0);

    write_file("makefile", "all:\n\t@cl fail\n");
    host.clear();
    EXPECT_EQ(host.run({}), 7);
    // The failure line gives the name as the makefile spells it, not in the form passed to the
    // tool.
    EXPECT_EQ(host.text(), "tool output\ncl --- errorlevel 7\n");
}

TEST_F(Programs, OutputReachesTheHostWhileTheProgramStillRuns) {
    // The program goes on only once the host has its first line; it gives up
    // after about five seconds with status 9.
    write_file("makefile",
               "all:\n\t@sh -c \"echo first; i=0; while [ ! -f go ] && [ $$i -lt 500 ]; do sleep 0.01; "
               "i=$$((i+1)); done; [ -f go ] || exit 9; echo second\"\n");
    for (uint16_t mode : {uint16_t{0}, uint16_t{STACK_MODE_PRIVATE}}) {
        SCOPED_TRACE(mode);
        ::unlink("go");
        TestHost host;
        host.callbacks.stack_mode = mode;
        // The host creates the file the program is waiting for. If output were held back until the
        // program ended, the file would come too late and the status would be 9 instead of 0.
        host.on_piece = [](const std::string& piece) {
            if (piece.find("first") != std::string::npos) write_file("go", "");
        };
        EXPECT_EQ(host.run({}), 0);
        EXPECT_EQ(host.text(), "first\nsecond\n");
    }
}

TEST_F(Programs, OutputOfAProgramOnThePrivateStackReachesTheHost) {
    write_file("makefile", "all:\n\t@" + HELPER + " out one\\n err two\\n exit 5\n");
    TestHost host;
    host.callbacks.stack_mode = STACK_MODE_PRIVATE;
    EXPECT_EQ(host.run({}), 5);
    EXPECT_EQ(host.text(), "one\ntwo\n" + HELPER + " --- errorlevel 5\n");
}

TEST_F(Programs, TwoRunsOnTwoThreadsEachWaitForTheirOwnProgram) {
    write_file("a.mak", "all:\n\t@" + HELPER + " sleep 300 out a exit 3\n");
    write_file("b.mak", "all:\n\t@" + HELPER + " sleep 600 out b exit 4\n");
    // Taken before the threads start, since the test only limits the growth: at most one
    // registration for each of the two runs.
    uint64_t registrations = tarvo::testing_notify_register_calls();
    int status[2] = {-1, -1};
    std::string text[2];
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // only its own elements of status and text, so no lock is needed.
        threads.emplace_back([i, &status, &text] {
            TestHost host;
            status[i] = host.run({"-f", i == 0 ? "a.mak" : "b.mak"});
            text[i] = host.text();
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(status[0], 3);
    EXPECT_EQ(status[1], 4);
    EXPECT_EQ(text[0], "a" + HELPER + " --- errorlevel 3\n");
    EXPECT_EQ(text[1], "b" + HELPER + " --- errorlevel 4\n");
    EXPECT_LE(tarvo::testing_notify_register_calls(), registrations + 2);
}

TEST_F(Programs, AQuitRequestEndsTheWaitAsAFailure) {
    auto procedure = [](uint16_t, uint16_t, uint16_t, int32_t) -> int32_t { return 0; };
    uint16_t window = tarvo::CreateWindow(procedure, 0);
    // Fetched here because the quit request is meant for this thread's task; asked for inside the
    // quitter, it would not name the task that runs the build.
    uint16_t task = tarvo::GetCurrentTask();
    std::thread quitter([window, task] {
        // The disabled window is the sign that the run is waiting for its program. The loop gives
        // up after 2000 rounds of 1 ms and then posts the request anyway.
        for (int i = 0; i < 2000 && tarvo::IsWindowEnabled(window); ++i) ::usleep(1000);
        tarvo::PostAppMessage(task, tarvo::WM_QUIT, 0, 0);
    });
    write_file("makefile", "all:\n\t@" + HELPER + " sleep 300\n\t@echo not reached\n");
    TestHost host;
    EXPECT_EQ(host.run({}), 1);
    quitter.join();
    EXPECT_EQ(host.text(), HELPER + " --- errorlevel 1\n");
    // The run has to enable the window again even though its wait was broken off.
    EXPECT_TRUE(tarvo::IsWindowEnabled(window));
    tarvo::DestroyWindow(window);
}

TEST_F(Programs, EveryAllocationFailingInTurnWithAProgramStarted) {
    write_file("makefile", "all:\n\t@" + HELPER + " out ran\n\t@echo done > done.txt\n");
    int64_t i = 0;
    int after_start = 0;  // runs whose allocation failed after the program had run
    for (;; ++i) {
        // A bound for the loop, in case no round ever succeeds.
        ASSERT_LT(i, 100000);
        tarvo::testing_fail_allocation(i);
        TestHost host;
        int status = host.run({});
        EXPECT_EQ(tarvo::testing_term_watch_count(), 0u);
        if (status == 0) {
            EXPECT_EQ(host.text(), "ran");
            break;
        }
        EXPECT_EQ(status, 1);
        EXPECT_NE(host.text().find("out of memory"), std::string::npos) << host.text();
        // The program's own output in a failed run proves that memory ran out only after it had
        // been started, the case this test is mainly after.
        if (host.text().find("ran") != std::string::npos) ++after_start;
    }
    EXPECT_GT(i, 10);
    EXPECT_GT(after_start, 0);
    EXPECT_TRUE(file_exists("done.txt"));
}

}  // namespace

namespace {

// A program that prints the file it was started from.
void write_prog(const std::string& file) {
    // For a script, $0 is the path it was started by, so the output tells which directory the
    // program was found in.
    write_file(file, "#!/bin/sh\necho \"$0\"\n");
    ASSERT_EQ(::chmod(file.c_str(), 0755), 0);
}

}  // namespace

TEST_F(Programs, AProgramFileIsKeptForTheBuildUntilPathChangesOrItNoLongerStarts) {
    const std::string a = dir.path() + "/a";
    const std::string b = dir.path() + "/b";
    // The system directories are needed as well, since the commands use mv and rm.
    const std::string path = "set PATH=" + a + ":" + b + ":/usr/bin:/bin\n";
    // Directory a comes before b on PATH, so after this move a new search would find a/prog first.
    const std::string appear = "\t@mv " + a + "/new " + a + "/prog\n";
    struct Case {
        const char* name;
        std::string commands;  // under PATH a:b, where only b has prog at first
        std::string text;
    };
    // The second case swaps only the last two directories, which is enough to make the value
    // differ and cause a new search. In the last two cases the kept file no longer starts: the
    // search then finds nothing, or the copy moved to a.
    for (const Case& c : {
             // As with a shell's hashing, a file that appears earlier on PATH
             // is not seen while the one found first still starts.
             Case{"kept", "\t@prog\n" + appear + "\t@prog\n", b + "/prog\n" + b + "/prog\n"},
             Case{"PATH changed",
                  "\t@prog\n" + appear + "\t@set PATH=" + a + ":" + b + ":/bin:/usr/bin\n\t@prog\n",
                  b + "/prog\n" + a + "/prog\n"},
             Case{"gone", "\t@prog\n\t@rm " + b + "/prog\n\t@prog\n", b + "/prog\nprog --- errorlevel 1\n"},
             Case{"moved", "\t@prog\n\t@mv " + b + "/prog " + a + "/prog\n\t@prog\n",
                  b + "/prog\n" + a + "/prog\n"},
         }) {
        SCOPED_TRACE(c.name);
        ::mkdir(a.c_str(), 0755);
        ::mkdir(b.c_str(), 0755);
        ::unlink((a + "/prog").c_str());
        // Each case starts from the same state: a holds only the file new, and b holds prog.
        write_prog(a + "/new");
        write_prog(b + "/prog");
        write_file("makefile", "all:\n\t@" + path + c.commands);
        TestHost host;
        // The status is not checked, as the case where prog is gone ends in a failure.
        host.run({});
        EXPECT_EQ(host.text(), c.text);
    }
}
