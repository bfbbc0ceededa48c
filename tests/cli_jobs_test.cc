// tarvo's job count and its status line, through the built program.
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/command.h"
#include "support/temp_dir.h"
#include "support/test_host.h"

using namespace tarvo_test;

namespace {

CommandResult tarvo(std::vector<std::string> args) {
    args.insert(args.begin(), TARVO_CLI);
    return run_command(args);
}

// Two targets that each wait for the other's marker: only a parallel run
// makes them.
const char* const TOGETHER =
    "all: a b\n"
    "a:\n\t@sh -c \"touch a.mark; i=0; while [ ! -e b.mark ]; do i=$$((i+1)); [ $$i -gt 3000 ] && exit 9; "
    "sleep 0.01; done\"\n"
    "b:\n\t@sh -c \"touch b.mark; i=0; while [ ! -e a.mark ]; do i=$$((i+1)); [ $$i -gt 3000 ] && exit 9; "
    "sleep 0.01; done; echo both\"\n";

TEST(CliJobs, TheJobOptionIsTakenWhereverItStands) {
    TempDir dir;
    write_file("makefile", TOGETHER);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-j", "2"}, {"-j2"}, {"--jobs=2"}, {"-j"}, {"all", "-j", "3"}, {"--json", "all", "--jobs=4"},
             {"-j", "all"}, {"--jobs", "2"}, {"all", "--jobs", "3"}, {"--jobs"}, {"--jobs", "all"}}) {
        SCOPED_TRACE(args[0] + " " + args.back());
        ::unlink("a.mark");
        ::unlink("b.mark");
        CommandResult r = tarvo(args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "both\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(CliJobs, ABadJobCountIsAnErrorAndNothingRuns) {
    TempDir dir;
    write_file("makefile", "all:\n\t@touch made\n");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-jx"}, {"-j", "0"}, {"-j", "4097"}, {"--jobs=-3"}, {"-j", "-1"}, {"--jobs="}, {"-j2x"},
             {"--jobs", "0"}, {"--jobs", "+5000"}}) {
        SCOPED_TRACE(args.back());
        CommandResult r = tarvo(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("tarvo: the job count must be a number from 1 to 4096, not '", 0), 0u) << r.err;
        EXPECT_FALSE(file_exists("made"));
    }
}

// -j is tarvo's option, not a switch of the library's own arguments.
TEST(CliJobs, TheLibraryStillRefusesJ) {
    TempDir dir;
    write_file("makefile", "all:\n");
    TestHost host;
    EXPECT_EQ(host.run({"-j4"}), 1);
    EXPECT_NE(host.text().find("Command error: undefined switch '-j4'\n"), std::string::npos);
}

TEST(CliJobs, TheStatusLineOnlyOnATerminal) {
    TempDir dir;
    write_file("makefile", TOGETHER);
    CommandResult piped = tarvo({"-j", "2"});
    EXPECT_EQ(piped.out, "both\n");
    ::unlink("a.mark");
    ::unlink("b.mark");
    // script gives tarvo a terminal and copies what it writes there.
    if (::access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) to give tarvo a terminal";
    CommandResult shown = run_command({"/usr/bin/script", "-qec", std::string(TARVO_CLI) + " -j 2", "/dev/null"});
    ASSERT_NE(shown.out.find("both"), std::string::npos) << shown.out << shown.err;
    // The total grows as targets start.
    EXPECT_NE(shown.out.find("[0/1] 1 running, a 0 s"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("[0/2] 2 running, a 0 s"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("[2/2] 0 running"), std::string::npos) << shown.out;
    // Erased at the end: the last thing written takes the line back.
    EXPECT_EQ(shown.out.substr(shown.out.size() - 4), "\r\033[K") << shown.out;
    ::unlink("a.mark");
    ::unlink("b.mark");
    shown = run_command({"/usr/bin/script", "-qec", std::string(TARVO_CLI) + " --json -j 2", "/dev/null"});
    EXPECT_EQ(shown.out.find("\033"), std::string::npos) << shown.out;
}

// A program's standard error goes to tarvo's, past the status line: the
// line is taken off the terminal before the piece and drawn again after it.
TEST(CliJobs, StandardErrorLeavesTheStatusLineAlone) {
    TempDir dir;
    write_file("makefile", "all:\n\t@sh -c \"echo out; sleep 0.1; echo err >&2\"\n");
    if (::access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) to give tarvo a terminal";
    CommandResult apart =
        run_command({"/usr/bin/script", "-qec", std::string(TARVO_CLI) + " -j 2 2>errors.txt", "/dev/null"});
    ASSERT_EQ(apart.status, 0) << apart.out << apart.err;
    EXPECT_EQ(read_file("errors.txt"), "err\n");
    EXPECT_EQ(apart.out.find("err"), std::string::npos) << apart.out;
    EXPECT_NE(apart.out.find("out"), std::string::npos) << apart.out;
    CommandResult both = run_command({"/usr/bin/script", "-qec", std::string(TARVO_CLI) + " -j 2", "/dev/null"});
    EXPECT_NE(both.out.find("\r\033[Kerr"), std::string::npos) << both.out;
}

// The longest running target's seconds go on while nothing ends, each
// second drawn once.
TEST(CliJobs, TheStatusLineClockMovesOnceASecond) {
    TempDir dir;
    write_file("makefile", "slow:\n\t@sleep 2.8\n");
    if (::access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) to give tarvo a terminal";
    CommandResult shown = run_command({"/usr/bin/script", "-qec", std::string(TARVO_CLI) + " -j 2", "/dev/null"});
    ASSERT_EQ(shown.status, 0) << shown.out << shown.err;
    auto count = [&](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = shown.out.find(text); at != std::string::npos; at = shown.out.find(text, at + 1)) ++n;
        return n;
    };
    for (const char* line : {"[0/1] 1 running, slow 0 s", "[0/1] 1 running, slow 1 s", "[0/1] 1 running, slow 2 s",
                             "[1/1] 0 running"})
        EXPECT_EQ(count(line), 1u) << line << "\n" << shown.out;
}

}  // namespace
