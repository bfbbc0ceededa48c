// tarvo keeps a program's colours where it writes to a terminal and takes
// them out where it writes to a file or a pipe, for standard output and
// standard error apart, unless CLICOLOR_FORCE asks for them; and it tells
// the run's programs the terminals' names in MAKE_TERMOUT and MAKE_TERMERR.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/command.h"
#include "support/temp_dir.h"

using namespace tarvo_test;

namespace {

const std::string HELPER = TARVO_TEST_PROGRAM;

// The colour on standard output is split between two writes, which tarvo
// gets as two pieces.
std::string coloured_makefile() {
    return "all:\n\t@" + HELPER + " out a\\e[ sleep 50 out 31mred\\e[0m\\n err b\\e[1mbold\\e[0m\\n\n";
}
const std::string COLOURED_OUT = "a\033[31mred\033[0m\n";
const std::string COLOURED_ERR = "b\033[1mbold\033[0m\n";

// The variables this test is about, which the make or CI job running the
// tests may have set, are taken out of tarvo's environment first.
const std::string CLEAN_ENVIRONMENT = "env -u CLICOLOR_FORCE -u MAKE_TERMOUT -u MAKE_TERMERR ";

CommandResult tarvo(const std::vector<std::string>& settings = {}) {
    std::vector<std::string> argv{"/bin/sh", "-c", CLEAN_ENVIRONMENT + "\"$@\"", "sh"};
    argv.insert(argv.end(), settings.begin(), settings.end());
    argv.push_back(TARVO_CLI);
    return run_command(argv);
}

// tarvo on a terminal that script(1) gives it, through a shell command line
// with its redirections; script copies what reaches the terminal, where
// every LF became CR LF.
CommandResult on_terminal(const std::string& command_line) {
    return run_command({"/usr/bin/script", "-qec", command_line, "/dev/null"});
}

std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

}  // namespace

TEST(CliColour, TakenOutOfBothStreamsUnlessClicolorForceAsks) {
    TempDir dir;
    write_file("makefile", coloured_makefile());
    struct Case {
        std::vector<std::string> settings;
        bool kept;
    };
    for (const Case& c : {Case{{}, false}, Case{{"CLICOLOR_FORCE=1"}, true}, Case{{"CLICOLOR_FORCE=0"}, false}}) {
        SCOPED_TRACE(c.settings.empty() ? "no CLICOLOR_FORCE" : c.settings[0]);
        CommandResult r = tarvo(c.settings);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.kept ? COLOURED_OUT : "ared\n");
        EXPECT_EQ(r.err, c.kept ? COLOURED_ERR : "bbold\n");
    }
}

TEST(CliColour, KeptOnATerminalForEachStreamApart) {
    if (::access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) to give tarvo a terminal";
    TempDir dir;
    write_file("makefile", coloured_makefile());
    CommandResult out_shown = on_terminal(CLEAN_ENVIRONMENT + TARVO_CLI + " 2>err.txt");
    EXPECT_EQ(out_shown.status, 0) << out_shown.out << out_shown.err;
    EXPECT_EQ(out_shown.out, crlf(COLOURED_OUT));
    EXPECT_EQ(read_file("err.txt"), "bbold\n");
    CommandResult err_shown = on_terminal(CLEAN_ENVIRONMENT + TARVO_CLI + " >out.txt");
    EXPECT_EQ(err_shown.status, 0) << err_shown.out << err_shown.err;
    EXPECT_EQ(err_shown.out, crlf(COLOURED_ERR));
    EXPECT_EQ(read_file("out.txt"), "ared\n");
}

// A variable already set is passed on as it was: an outer make that set it
// knows where the output goes in the end.
TEST(CliColour, TheRunsProgramsAreToldTheTerminalsNames) {
    TempDir dir;
    write_file("makefile", "all:\n\t@" + HELPER + " env MAKE_TERMOUT env MAKE_TERMERR\n");
    CommandResult piped = tarvo();
    EXPECT_EQ(piped.out, "(unset)\n(unset)\n") << piped.err;
    piped = tarvo({"MAKE_TERMOUT=outer", "MAKE_TERMERR="});
    EXPECT_EQ(piped.out, "outer\n\n") << piped.err;
    if (::access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) to give tarvo a terminal";
    // tty names the terminal script gives its command, on the line before.
    struct Case {
        std::string settings;
        std::string redirection;
        std::string file;  // where the program's output goes; "" for the terminal
        std::string said;  // NAME stands for the terminal's name
    };
    for (const Case& c : {Case{"", "", "", "NAME\nNAME\n"}, Case{"", " 2>err.txt", "", "NAME\n(unset)\n"},
                          Case{"", " >out.txt", "out.txt", "(unset)\nNAME\n"},
                          Case{"MAKE_TERMOUT=outer ", "", "", "outer\nNAME\n"}}) {
        SCOPED_TRACE(c.settings + c.redirection);
        CommandResult shown = on_terminal("tty; " + CLEAN_ENVIRONMENT + c.settings + TARVO_CLI + c.redirection);
        EXPECT_EQ(shown.status, 0) << shown.out << shown.err;
        std::string::size_type end = shown.out.find("\r\n");
        ASSERT_NE(end, std::string::npos) << shown.out;
        std::string name = shown.out.substr(0, end);
        EXPECT_EQ(name.rfind("/dev/", 0), 0u) << name;
        std::string expected = c.said;
        for (std::string::size_type at; (at = expected.find("NAME")) != std::string::npos;)
            expected.replace(at, 4, name);
        if (c.file.empty()) EXPECT_EQ(shown.out.substr(end + 2), crlf(expected));
        else EXPECT_EQ(read_file(c.file), expected);
    }
}
