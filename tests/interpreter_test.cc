// Command lines as a host sees them run: rule flags, the switches that
// change them, "del" and "set" inside the library, and failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_host.h"
#include "tarvo/quernex.h"

using namespace tarvo_test;

namespace {

// No program of this name exists anywhere: starting it fails with status 1.
const std::string MISSING = "tarvo-no-such-program";

// Each test gets its own directory and host. Members are destroyed in reverse order, so the
// directory outlives the host.
class CommandLines : public ::testing::Test {
protected:
    TempDir dir;
    TestHost host;
};

}  // namespace

TEST_F(CommandLines, EchoFlagsAndSwitchesUnderNoExecute) {
    // Flag characters may be mixed and set apart by blanks, and none reaches the echo: "-*+cl
    // shown.c" prints as "cl shown.c". "$?" is empty here, which leaves the blank line in the
    // expected text, while the double blanks of the last command survive.
    write_file("makefile",
               "all:\n"
               "\t@-cl hidden.c\n"
               "\t@ -cl also.hidden\n"
               "\t-*+cl shown.c\n"
               "\tdir\n"
               "\tc:\n"
               "\tbuild.bat x\n"
               "\t$?\n"
               "\tcl  two  blanks\n");
    EXPECT_EQ(host.run({"-n"}), 0);
    EXPECT_EQ(host.text(), "cl shown.c\ndir\nc:\nbuild.bat x\n\ncl  two  blanks\n");
    EXPECT_EQ(host.polls, 0);
    host.clear();
    EXPECT_EQ(host.run({"-n", "-s"}), 0);
    EXPECT_EQ(host.text(), "");
    host.clear();
    write_file("makefile", ".SILENT\nall:\n\tcl x.c\n");
    EXPECT_EQ(host.run({"-n"}), 0);
    EXPECT_EQ(host.text(), "");
}

TEST_F(CommandLines, QuestionRunsAndPrintsNothing) {
    write_file("gone.obj", "");
    write_file("makefile", "all:\n\tdel gone.obj\n\techo x\n");
    // Status 1 says that "all" is not up to date. "del" starts no program, since the library
    // deletes files itself, so -q has to hold that back as well.
    EXPECT_EQ(host.run({"-q"}), 1);
    EXPECT_EQ(host.text(), "");
    EXPECT_TRUE(file_exists("gone.obj"));
}

TEST_F(CommandLines, DelRunsInsideTheLibrary) {
    ASSERT_EQ(::mkdir("out", 0755), 0);
    for (const char* f : {"a.obj", "b.obj", "keep.c", "out/c.obj"}) write_file(f, "");
    // "nothing.*" matches no file, which is no failure: the run still ends with 0.
    write_file("makefile", "clean:\n\tdel *.obj out/*.obj nothing.*\n\tset pick=chosen\n");
    EXPECT_EQ(host.run({}), 0);
    EXPECT_EQ(host.text(), "del *.obj out/*.obj nothing.*\nset pick=chosen\n");
    for (const char* f : {"a.obj", "b.obj", "out/c.obj"}) EXPECT_FALSE(file_exists(f)) << f;
    EXPECT_TRUE(file_exists("keep.c"));
    EXPECT_EQ(host.polls, 0);
    EXPECT_EQ(host.targets, std::vector<std::string>{"clean"});
}

TEST_F(CommandLines, SetWithoutEqualsIsAClearError) {
    write_file("makefile", "all:\n\tset include\n");
    EXPECT_EQ(host.run({}), 1);
    // The error gives the name in upper case, while the echo keeps the makefile's spelling.
    EXPECT_EQ(host.text(), "set include\nError: set needs NAME=value, not 'INCLUDE'\n");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].kind, MESSAGE_ERROR);
}

TEST_F(CommandLines, AFailingProgramEndsTheRunWithTheErrorlevelMessage) {
    write_file("after", "");
    write_file("makefile", "all:\n\t" + MISSING + " x.c\n\tdel after\n");
    EXPECT_EQ(host.run({}), 1);
    std::string line = MISSING + " --- errorlevel 1";
    EXPECT_EQ(host.text(), MISSING + " x.c\n" + line + "\n");
    ASSERT_EQ(host.messages.size(), 1u);
    const RecordedMessage& m = host.messages[0];
    EXPECT_EQ(m.tag, 1);
    EXPECT_EQ(m.text, line);
    EXPECT_EQ(m.kind, MESSAGE_COMMAND_FAILED);
    EXPECT_FALSE(m.has_file);
    EXPECT_EQ(m.line, -1);
    EXPECT_EQ(m.reserved1, 0xFFFF);
    EXPECT_EQ(m.reserved2, 0);
    // The run stops at the failed line, so the "del" behind it is not reached. The failed start
    // still counts as one poll.
    EXPECT_TRUE(file_exists("after"));
    EXPECT_EQ(host.polls, 1);
}

TEST_F(CommandLines, IgnoredFailuresGoOnSilently) {
    struct Case {
        const char* title;
        std::string makefile;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"minus", "all:\n\t@-" + MISSING + "\n\t@-+exit 3\n\t@del after\n", {}},
        {"-i", "all:\n\t@" + MISSING + "\n\t@del after\n", {"-i"}},
        {".IGNORE", ".IGNORE\nall:\n\t@" + MISSING + "\n\t@del after\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        host.clear();
        // A passing case deletes this file, so each case needs a new one. Its absence afterwards
        // proves that the lines behind the failure ran.
        write_file("after", "");
        write_file("makefile", c.makefile);
        EXPECT_EQ(host.run(c.args), 0);
        EXPECT_EQ(host.text(), "");
        EXPECT_TRUE(host.messages.empty());
        EXPECT_FALSE(file_exists("after"));
    }
}

TEST_F(CommandLines, ACancelComesBeforeTheStatus) {
    write_file("makefile", "all:\n\t@" + MISSING + "\n");
    // The failed start would also end the run with 1, so the status cannot show which came first.
    // The empty text can: a failure would have added its errorlevel line.
    host.progress_answer = [](int) -> int16_t { return 1; };
    EXPECT_EQ(host.run({}), 1);
    EXPECT_EQ(host.text(), "");
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(CommandLines, EveryProgramAndInterpreterLineIsPolled) {
    std::string makefile = "all:\n";
    // Five rounds of one program line and one interpreter line make ten polls; "del" and "set" add
    // none. With POLL_EVERY_FOURTH the same ten lines reach the host at the fourth and the eighth,
    // hence 2.
    for (int i = 0; i < 5; ++i) makefile += "\t@-" + MISSING + "\n\t@-+exit 4\n";
    makefile += "\t@del x\n\t@set A=1\n";
    write_file("makefile", makefile);
    EXPECT_EQ(host.run({}), 0);
    EXPECT_EQ(host.polls, 10);
    host.clear();
    host.callbacks.poll_mode = POLL_EVERY_FOURTH;
    EXPECT_EQ(host.run({}), 0);
    EXPECT_EQ(host.polls, 2);
}

namespace {

// An in-process tool of the stand-in tool library that records its argument
// vectors and answers with scripted statuses (0 once they are used up).
struct ScriptedTool {
    std::vector<std::vector<std::string>> calls;
    std::vector<int16_t> statuses;

    // The call is recorded before its status is looked up, so call n takes statuses[n - 1]: with
    // {0, 2} the first call returns 0, the second 2 and the third 0 again.
    static int16_t run(void* context, int16_t argc, char** argv, const HostCallbacks*) {
        auto* tool = static_cast<ScriptedTool*>(context);
        tool->calls.emplace_back(argv, argv + argc);
        std::size_t n = tool->calls.size();
        return n <= tool->statuses.size() ? tool->statuses[n - 1] : 0;
    }
};

class ToolLines : public CommandLines {
protected:
    // Registrations hold a pointer to the fixture's tool, so they must go before the fixture is
    // destroyed.
    void TearDown() override { quernex_unregister_all(); }
    // Claimed names share one tool, so calls under different names land in one list, in the order
    // made. A failed ASSERT_EQ ends only claim(), not the calling test.
    void claim(const char* name) {
        ASSERT_EQ(quernex_register_tool(name, 0, nullptr, nullptr, ScriptedTool::run, &tool), 1);
    }
    ScriptedTool tool;
};

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    return text;
}

}  // namespace

TEST_F(ToolLines, InterpreterLinesGoToCommandComWithTheWholeLine) {
    claim("COMMAND.COM");
    write_file("makefile",
               "all:\n\t@dir /w\n\t@DIR\n\t@c:\n\t@build.bat x\n\t@+cl x.c\n"
               "\t@erase *.obj\n\t@+del *.obj\n\t@cd.. x\n");
    claim("CD..");
    EXPECT_EQ(host.run({}), 0);
    std::vector<std::string> lines;
    for (auto& call : tool.calls) lines.push_back(joined(call));
    // "erase" goes to the interpreter, and so does "del" behind a "+", although a plain "del" is
    // handled inside the library.
    EXPECT_EQ(lines, (std::vector<std::string>{"COMMAND.COM /c dir /w", "COMMAND.COM /c DIR", "COMMAND.COM /c c:",
                                               "COMMAND.COM /c build.bat x", "COMMAND.COM /c cl x.c",
                                               "COMMAND.COM /c erase *.obj", "COMMAND.COM /c del *.obj",
                                               "CD.. x"}));
    EXPECT_EQ(host.polls, 8);
}

TEST_F(ToolLines, AFailingInterpreterLineEndsTheRunWithItsWord) {
    claim("COMMAND.COM");
    // The 2 falls to the second line. Its message names build.bat, the word in the makefile,
    // although the tool was called as COMMAND.COM.
    tool.statuses = {0, 2};
    write_file("makefile", "all:\n\tc:\n\tbuild.bat x\n\techo never\n");
    EXPECT_EQ(host.run({}), 2);
    EXPECT_EQ(host.text(), "c:\nbuild.bat x\nbuild.bat --- errorlevel 2\n");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "build.bat --- errorlevel 2");
    EXPECT_EQ(host.messages[0].kind, MESSAGE_COMMAND_FAILED);
}

TEST_F(ToolLines, StatusesWithoutLowBitsEndWith255) {
    claim("CL");
    for (int16_t status : {int16_t{256}, int16_t{3}, int16_t{512}}) {
        SCOPED_TRACE(status);
        host.clear();
        tool.statuses = {status};
        tool.calls.clear();
        write_file("makefile", "all:\n\tcl  x.c\n");
        // The low byte decides: 256 and 512 have a zero there and would look like success, so the
        // run returns 255, while 3 passes unchanged. The message shows the full number in each
        // case.
        EXPECT_EQ(host.run({}), (status & 0xFF) ? status : 255);
        EXPECT_EQ(host.text(), "cl  x.c\ncl --- errorlevel " + std::to_string(status) + "\n");
        ASSERT_EQ(tool.calls.size(), 1u);
        EXPECT_EQ(tool.calls[0], (std::vector<std::string>{"CL", "x.c"}));
    }
}

TEST_F(ToolLines, NotFoundIsNeverIgnoredButACancelComesFirst) {
    claim("CL");
    // A tool's -1 is reported as "not found", which "-", .IGNORE and -i together do not suppress.
    tool.statuses = {-1};
    write_file("makefile", ".IGNORE\nall:\n\t-cl x.c\n");
    EXPECT_EQ(host.run({"-i"}), 1);
    EXPECT_EQ(host.text(), "cl x.c\nError: 'cl' not found\n");
    host.clear();
    // Emptying the list rewinds the script, so the tool answers -1 again; a second recorded call
    // would get 0.
    tool.calls.clear();
    host.progress_answer = [](int) -> int16_t { return 1; };
    EXPECT_EQ(host.run({}), 1);
    EXPECT_EQ(host.text(), "cl x.c\n");
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(ToolLines, TenProgramsUnderEveryFourthPollReachTheHostTwice) {
    claim("CL");
    claim("COMMAND.COM");
    std::string makefile = "all:\n";
    for (int i = 0; i < 5; ++i) makefile += "\t@cl x\n\t@+cl y\n";
    write_file("makefile", makefile);
    std::vector<int> reached;
    host.callbacks.poll_mode = POLL_EVERY_FOURTH;
    host.progress_answer = [&](int) -> int16_t {
        // The count at the moment of the poll shows that a poll follows its program: call 4 is
        // already recorded when the host is asked. Calls 9 and 10 bring no further poll.
        reached.push_back(static_cast<int>(tool.calls.size()));
        return 0;
    };
    EXPECT_EQ(host.run({}), 0);
    EXPECT_EQ(tool.calls.size(), 10u);
    EXPECT_EQ(reached, (std::vector<int>{4, 8}));
}

TEST_F(CommandLines, RealProgramsAndTheEnvironmentSetGives) {
    // "$$" reaches the shell as "$", so the shell itself looks up PICK and finds "chosen" only if
    // "set" changed the environment that programs inherit.
    write_file("makefile",
               "all:\n"
               "\t@set PICK=chosen\n"
               "\t@sh -c \"echo picked $$PICK\"\n"
               "\t@true\n"
               "\t@+exit 0\n"
               "\t@sh -c \"exit 3\"\n"
               "\t@echo never\n");
    EXPECT_EQ(host.run({}), 3);
    EXPECT_EQ(host.text(), "picked chosen\nsh --- errorlevel 3\n");
    host.clear();
    write_file("makefile", "all:\n\tfalse\n");
    EXPECT_EQ(host.run({}), 1);
    EXPECT_EQ(host.text(), "false\nfalse --- errorlevel 1\n");
}
