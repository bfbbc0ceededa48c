/*
 * Runs launch_program against scripted tools and small separate programs, in a test host that
 * records what it is told. A test registers a ScriptedTool, calls launch, then compares what
 * run_scripted noted in the tool's ToolCallSeen with the host's records and the files written.
 * Registrations outlive a single launch, so TearDown drops them, and a loop that registers the
 * same name again drops them at the end of each pass.
 */
#include "exec/launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "exec/term_watch.h"
#include "host/instance.h"
#include "platform/error_text.h"
#include "platform/program.h"
#include "support/run_context.h"
#include "support/temp_dir.h"
#include "tarvo/quernex.h"

namespace {

using namespace tarvo;
using tarvo_test::RunContext;
using tarvo_test::TestHost;

// What a scripted tool saw of its call.
struct ToolCallSeen {
    std::vector<std::string> argv;
    int16_t argc = 0;
    bool argv_ends_with_null = false;
    // Compared by address only. What the record held is read from copy, since a test looks after
    // the launch is over.
    const HostCallbacks* record = nullptr;
    HostCallbacks copy{};
    int calls = 0;
};

// The registration holds this object's address as its context, so the object must outlive the
// launches made under its name.
struct ScriptedTool {
    ToolCallSeen seen;
    int16_t status = 0;
    const char* print = nullptr;  // printed through the record's output_fn
    bool call_file_fn = false;
};

int16_t run_scripted(void* context, int16_t argc, char** argv, const HostCallbacks* callbacks) {
    auto* tool = static_cast<ScriptedTool*>(context);
    ToolCallSeen& seen = tool->seen;
    ++seen.calls;
    seen.argc = argc;
    // Copied as strings, because the words may lie in launch's local buffer, which is gone when
    // the test compares them.
    seen.argv.assign(argv, argv + argc);
    seen.argv_ends_with_null = argv[argc] == nullptr;
    seen.record = callbacks;
    seen.copy = *callbacks;
    if (tool->print && callbacks->output_fn) callbacks->output_fn(tool->print);
    // One call shows both modes: the text tells whether file_progress_mode arrived as 3, and
    // poll_mode travels as the second argument.
    if (tool->call_file_fn && callbacks->file_fn)
        callbacks->file_fn(callbacks->file_progress_mode == 3 ? "modes seen" : "modes lost", callbacks->poll_mode);
    return tool->status;
}

// Counts across tests, so a test that checks it sets it to 0 first.
int value_calls = 0;
uint16_t tool_value() {
    ++value_calls;
    return 42;
}

// Its address is what counts: the host must be given this very pointer.
const int TOOL_INFO = 0;

class LauncherTest : public ::testing::Test {
protected:
    void TearDown() override { quernex_unregister_all(); }

    // A failed ASSERT leaves only this helper; the test itself goes on.
    void add_tool(const char* name, ScriptedTool& tool, uint16_t activity = 0, uint16_t (*value)() = nullptr) {
        ASSERT_EQ(quernex_register_tool(name, activity, &TOOL_INFO, value, run_scripted, &tool), 1);
    }

    // launch_program in a run of the host; the status, or the run's end.
    int launch(TestHost& host, const char* program, const char* arguments, int* ended = nullptr) {
        RunContext context(host);
        // A writable copy with its closing NUL, since launch_program may split the arguments in
        // place.
        std::vector<char> text(arguments, arguments + std::strlen(arguments) + 1);
        // Stays -1 when the run ends inside launch_program. A tool may return -1 as well, so the
        // two are told apart by end.
        int status = -1;
        int end = context.call([&] {
            status = launch_program(program, text.data(), context.instance().live);
            live = &context.instance().live;
        });
        // A caller that does not ask how the run ended expects it to go through.
        if (ended) *ended = end;
        else EXPECT_EQ(end, RunContext::NOT_ENDED);
        return status;
    }

    // Where the last completed launch had its run's record, kept to compare addresses and not to
    // be read through.
    const HostCallbacks* live = nullptr;
    tarvo_test::TempDir dir;
};

// Blanks, a tab and a CR LF all part words, and runs of them give no empty ones: four words and
// the name make argc 5.
TEST_F(LauncherTest, ToolGetsUpperCaseNameAndWordsAndTheLiveRecord) {
    ScriptedTool cl;
    cl.status = 9;
    add_tool("CL", cl, 0, tool_value);
    TestHost host;
    host.callbacks.poll_mode = 7;
    host.callbacks.file_progress_mode = 3;
    EXPECT_EQ(launch(host, "cl", "  -c\tx.c\r\n  -Fo x.obj "), 9);
    EXPECT_EQ(cl.seen.argv, (std::vector<std::string>{"CL", "-c", "x.c", "-Fo", "x.obj"}));
    EXPECT_EQ(cl.seen.argc, 5);
    EXPECT_TRUE(cl.seen.argv_ends_with_null);
    // Without a redirection the tool gets the run's own record, not a copy.
    EXPECT_EQ(cl.seen.record, live);
    EXPECT_EQ(cl.seen.copy.poll_mode, 7);
    EXPECT_EQ(cl.seen.copy.file_progress_mode, 3);
    ASSERT_EQ(host.activities.size(), 1u);
    EXPECT_EQ(host.activities[0].activity_name, "Compiling");
    EXPECT_EQ(host.activities[0].tool_info, &TOOL_INFO);
    EXPECT_EQ(host.activities[0].identification, "TARVO make engine");
    EXPECT_EQ(host.activities[0].tool_value, 42);
}

// Indexes 0 to 6 have names of their own; 7 and the largest uint16_t, 65535, both give "Running".
TEST_F(LauncherTest, ActivityNamesByIndex) {
    const char* names[] = {"Compiling", "Linking", "Disassembling", "Preprocessing",
                           "Shell command", "Packing", "Making", "Running", "Running"};
    uint16_t indexes[] = {0, 1, 2, 3, 4, 5, 6, 7, 65535};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(indexes[i]);
        ScriptedTool tool;
        add_tool("T", tool, indexes[i]);
        TestHost host;
        EXPECT_EQ(launch(host, "t", ""), 0);
        ASSERT_EQ(host.activities.size(), 1u);
        EXPECT_EQ(host.activities[0].activity_name, names[i]);
        // The tool was registered without a value function, so the host is told 0.
        EXPECT_EQ(host.activities[0].tool_value, 0);
        // The registration points at this pass's tool, which is about to go out of scope.
        quernex_unregister_all();
    }
}

// The value is wanted only for the activity report. With no function to report to, it is not
// fetched, yet the tool still runs once.
TEST_F(LauncherTest, WithoutActivityFunctionTheValueIsNotAsked) {
    ScriptedTool tool;
    add_tool("LINK", tool, 1, tool_value);
    TestHost host;
    host.callbacks.activity_fn = nullptr;
    value_calls = 0;
    EXPECT_EQ(launch(host, "link", "a.obj"), 0);
    EXPECT_EQ(value_calls, 0);
    EXPECT_EQ(tool.seen.calls, 1);
}

TEST_F(LauncherTest, ToolReadsBothModesAndCallsFileFn) {
    ScriptedTool tool;
    tool.call_file_fn = true;
    add_tool("PACK", tool, 5);
    TestHost host;
    host.callbacks.poll_mode = 2;
    host.callbacks.file_progress_mode = 3;
    EXPECT_EQ(launch(host, "pack", "x"), 0);
    ASSERT_EQ(host.files.size(), 1u);
    EXPECT_EQ(host.files[0], (std::pair<std::string, uint16_t>{"modes seen", 2}));
}

TEST_F(LauncherTest, RedirectionWords) {
    struct Case {
        const char* arguments;
        std::vector<std::string> argv;
        const char* file;      // where the tool's output must be, or nullptr: the host
        const char* contents;  // that file's contents afterwards
    };
    // A word with a name right after ">" or ">>" leaves argv, even when its file cannot be opened;
    // the output then goes to the host. A lone ">" has an empty name and opens nothing, so the
    // out.txt after it stays an ordinary argument. Of two redirections the last one wins.
    for (const Case& c : {
             Case{"a.c >out.txt -x", {"CL", "a.c", "-x"}, "out.txt", "said"},
             Case{"a.c >>old.txt", {"CL", "a.c"}, "old.txt", "before\nsaid"},
             Case{"a.c > out.txt", {"CL", "a.c", "out.txt"}, nullptr, nullptr},
             Case{">first.txt a.c >second.txt", {"CL", "a.c"}, "second.txt", "said"},
             Case{"a.c >no/such/dir/x", {"CL", "a.c"}, nullptr, nullptr},
         }) {
        SCOPED_TRACE(c.arguments);
        // Written afresh for each case: old.txt must keep its text before the appended "said", and
        // out.txt must lose its own.
        tarvo_test::write_file("old.txt", "before\n");
        tarvo_test::write_file("out.txt", "stale contents");
        ScriptedTool cl;
        cl.print = "said";
        add_tool("CL", cl);
        TestHost host;
        // The redirection file must be closed again by the time launch returns.
        auto before = tarvo_test::open_descriptors();
        EXPECT_EQ(launch(host, "cl", c.arguments), 0);
        EXPECT_EQ(tarvo_test::open_descriptors(), before);
        EXPECT_EQ(cl.seen.argv, c.argv);
        if (c.file) {
            EXPECT_EQ(host.output, "");
            EXPECT_EQ(tarvo_test::read_file(c.file), c.contents);
            // A redirected tool gets a record that differs in output_fn, while progress_fn is
            // still the host's.
            EXPECT_NE(cl.seen.copy.output_fn, host.callbacks.output_fn);
            EXPECT_EQ(cl.seen.copy.progress_fn, host.callbacks.progress_fn);
        } else {
            EXPECT_EQ(host.output, "said");
            EXPECT_EQ(cl.seen.record, live);
        }
        // The losing redirection of the fourth case must not even create its file.
        EXPECT_FALSE(tarvo_test::file_exists("first.txt"));
        quernex_unregister_all();
    }
}

TEST_F(LauncherTest, TheToolLibrarysStatusComesBackUnchanged) {
    // 256 and -300 do not fit in a byte: cut to eight bits, 256 would come back as 0 and pass for
    // success.
    for (int16_t status : {0, -1, 1, 256, -300}) {
        SCOPED_TRACE(status);
        ScriptedTool tool;
        tool.status = status;
        add_tool("RC", tool);
        TestHost host;
        EXPECT_EQ(launch(host, "rc", "x"), status);
        quernex_unregister_all();
    }
}

// argc is an int16_t, at most 32767, and counts the name too, which leaves room for 32766 words.
TEST_F(LauncherTest, ManyWordsAreNoProblemButTooManyForTheCountEndTheRun) {
    ScriptedTool tool;
    add_tool("LIB", tool);
    std::string words;
    for (int i = 0; i < 1000; ++i) words += "w" + std::to_string(i) + " ";
    // A name of 600 characters must be put in upper case whole, not cut to some fixed length.
    std::string name(600, 'n');
    ASSERT_EQ(quernex_register_tool(name.c_str(), 0, nullptr, nullptr, run_scripted, &tool), 1);
    TestHost host;
    EXPECT_EQ(launch(host, name.c_str(), words.c_str()), 0);
    EXPECT_EQ(tool.seen.argc, 1001);
    EXPECT_EQ(tool.seen.argv[0], std::string(600, 'N'));
    EXPECT_EQ(tool.seen.argv[1000], "w999");

    std::string too_many;
    // With the name this makes 32768, one more than argc can hold.
    for (int i = 0; i < 32767; ++i) too_many += "a ";
    host.clear();
    int ended = 0;
    launch(host, "lib", too_many.c_str(), &ended);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(host.output, "Error: too many arguments for 'lib': 32767, at most 32766\r\n");
    std::string most;
    for (int i = 0; i < 32766; ++i) most += "a ";
    host.clear();
    // The redirection word is taken out before the count matters: 32766 words and the name give
    // exactly 32767.
    EXPECT_EQ(launch(host, "lib", (most + ">>out.txt").c_str()), 0);
    EXPECT_EQ(tool.seen.argc, 32767);
}

#if !defined(_WIN32)
// No tool claims this name, so ">b" is no redirection here but reaches the script as its second
// argument. The script's LF arrives at the host as CR LF.
TEST_F(LauncherTest, UnclaimedProgramsRunSeparatelyUnderTheNameAsWritten) {
    tarvo_test::write_file("Mixed.sh", "#!/bin/sh\necho \"[$1] [$2]\"\nexit 5\n");
    ASSERT_EQ(::chmod("Mixed.sh", 0755), 0);
    TestHost host;
    EXPECT_EQ(launch(host, "./Mixed.sh", "a  >b"), 5);
    EXPECT_EQ(host.output, "[a] [>b]\r\n");
    EXPECT_TRUE(host.activities.empty());
    EXPECT_EQ(testing_term_watch_count(), 0u);
}
#else
// The name is looked up as cmd.exe looks it up: the run's directory first,
// with each extension of PATHEXT.
TEST_F(LauncherTest, UnclaimedProgramsRunSeparatelyFoundWithTheirExtension) {
    std::filesystem::copy_file(TARVO_TEST_PROGRAM, "Mixed.exe");
    TestHost host;
    EXPECT_EQ(launch(host, "Mixed", "args a  >b"), 0);
    EXPECT_EQ(host.output, "[a]\r\n[>b]\r\n");
    host.clear();
    // The file was copied as Mixed.exe, so this also shows that case does not matter in the
    // lookup.
    EXPECT_EQ(launch(host, "mixed.exe", "exit 5"), 5);
    EXPECT_TRUE(host.activities.empty());
    EXPECT_EQ(testing_programs_kept(), 0u);
    EXPECT_EQ(testing_term_watch_count(), 0u);
}
#endif

TEST_F(LauncherTest, AToolClaimingTheInterpreterGetsItFirst) {
    ScriptedTool shell;
    add_tool("COMMAND.COM", shell, 4);
    TestHost host;
    EXPECT_EQ(launch(host, "command.com", "/c dir *.c"), 0);
    EXPECT_EQ(shell.seen.argv, (std::vector<std::string>{"COMMAND.COM", "/c", "dir", "*.c"}));
    // With the claim gone, the same name reaches the separate interpreter.
    quernex_unregister_all();
#if !defined(_WIN32)
    host.clear();
    EXPECT_EQ(launch(host, "command.com", "/c echo from sh"), 0);
    EXPECT_EQ(host.output, "from sh\r\n");
#endif
}

// Calls launch_program directly, because launch takes the length of its arguments and cannot pass
// null.
TEST_F(LauncherTest, NullTextsRunNothing) {
    TestHost host;
    RunContext context(host);
    char empty[] = "";
    context.call([&] {
        EXPECT_EQ(launch_program(nullptr, empty, context.instance().live), 1);
        EXPECT_EQ(launch_program("true", nullptr, context.instance().live), 1);
    });
}

TEST_F(LauncherTest, EveryAllocationFailingInTurnEndsCleanly) {
    ScriptedTool tool;
    add_tool("CL", tool);
    auto before = tarvo_test::open_descriptors();
    struct Case {
        const char* program;
        const char* arguments;
    };
    int runs = 0;
#if defined(_WIN32)
    const Case cases[] = {{"cl", "x.c >>log.txt"}};  // no separate program starts there yet
#else
    const Case cases[] = {{"cl", "x.c >>log.txt"}, {TARVO_TEST_PROGRAM, "out ok"}};
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        // Each pass lets a later allocation fail, until a run gets through without meeting the
        // failure; that run ends the case.
        for (int64_t i = 0;; ++i) {
            // Keeps the loop from going on forever if no run ever gets through.
            ASSERT_LT(i, 10000);
            tarvo::testing_fail_allocation(i);
            TestHost host;
            int ended = 0;
            int status = launch(host, c.program, c.arguments, &ended);
            ++runs;
            EXPECT_EQ(testing_term_watch_count(), 0u);
            if (ended == RunContext::NOT_ENDED) {
                EXPECT_EQ(status, 0);
                break;
            }
            EXPECT_EQ(ended, 1);
            EXPECT_EQ(host.output, "Error: out of memory\r\n");
        }
    }
    // At most two runs are the successful ones that end a case, so more than four means that
    // failures were really met.
    EXPECT_GT(runs, 4);
    // A run that ended early may leave its program still running, so the programs get up to 1000
    // times 5 ms, five seconds, to go.
    for (int i = 0; i < 1000 && testing_programs_kept() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(testing_programs_kept(), 0u);
    auto after = tarvo_test::open_descriptors();
    // The platform's watcher keeps two descriptors from the first program on.
    EXPECT_LE(after.size(), before.size() + 2);
}

}  // namespace
