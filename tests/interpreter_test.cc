// Command lines as a host sees them run: rule flags, the switches that
// change them, "del" and "set" inside the library, and failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_host.h"

using namespace tarvo_test;

namespace {

// No program of this name exists anywhere: starting it fails with status 1.
const std::string MISSING = "tarvo-no-such-program";

class CommandLines : public ::testing::Test {
protected:
    TempDir dir;
    TestHost host;
};

}  // namespace

TEST_F(CommandLines, EchoFlagsAndSwitchesUnderNoExecute) {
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
    EXPECT_EQ(host.run({"-q"}), 1);
    EXPECT_EQ(host.text(), "");
    EXPECT_TRUE(file_exists("gone.obj"));
}

TEST_F(CommandLines, DelRunsInsideTheLibrary) {
    ASSERT_EQ(::mkdir("out", 0755), 0);
    for (const char* f : {"a.obj", "b.obj", "keep.c", "out/c.obj"}) write_file(f, "");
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
        {"minus", "all:\n\t@-" + MISSING + "\n\t@-+" + MISSING + "\n\t@del after\n", {}},
        {"-i", "all:\n\t@" + MISSING + "\n\t@del after\n", {"-i"}},
        {".IGNORE", ".IGNORE\nall:\n\t@" + MISSING + "\n\t@del after\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        host.clear();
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
    host.progress_answer = [](int) -> int16_t { return 1; };
    EXPECT_EQ(host.run({}), 1);
    EXPECT_EQ(host.text(), "");
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(CommandLines, EveryProgramAndInterpreterLineIsPolled) {
    std::string makefile = "all:\n";
    for (int i = 0; i < 5; ++i) makefile += "\t@-" + MISSING + "\n\t@-+" + MISSING + "\n";
    makefile += "\t@del x\n\t@set A=1\n";
    write_file("makefile", makefile);
    EXPECT_EQ(host.run({}), 0);
    EXPECT_EQ(host.polls, 10);
    host.clear();
    host.callbacks.poll_mode = POLL_EVERY_FOURTH;
    EXPECT_EQ(host.run({}), 0);
    EXPECT_EQ(host.polls, 2);
}
