// Keeping going after a failure (the run option keep_going, and k among GNU
// make's flags in MAKEFLAGS), serially and with jobs, as a host runs it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_host.h"

using namespace tarvo_test;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class KeepGoing : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("MAKEFLAGS");
        ::unsetenv("MAKELEVEL");
        options.keep_going = 1;
        options.diagnostic_output_fn = record_diagnostic_output;
        host.run_options = &options;
    }
    void TearDown() override {
        ::unsetenv("MAKEFLAGS");
        ::unsetenv("MAKELEVEL");
    }
    int build(int jobs, std::vector<std::string> args = {}) {
        options.jobs = jobs;
        host.clear();
        host.diagnostic_output.clear();
        host.diagnostic_pieces.clear();
        return host.run(std::move(args));
    }
    // What the run printed that is not a diagnostic, CR LF as LF.
    std::string printed() const { return host.text(); }

    TempDir dir;
    TarvoRunOptions options = TARVO_RUN_OPTIONS_INIT;
    TestHost host;
};

const char TWO_BRANCHES[] =
    "all: a b\n"
    "a: shared\n\t@echo a made\n"
    "b:\n\t@echo b made\n"
    "shared:\n\t@sh -c \"exit 3\"\n";

TEST_F(KeepGoing, AFailureStopsOnlyWhatDependsOnIt) {
    struct Case {
        const char* makefile;
        std::vector<std::string> goals;
        int status;
        std::vector<std::string> made;
        std::vector<std::string> not_made;  // printed lines that must not come
        const char* final_line;
    };
    const std::vector<Case> cases = {
        {TWO_BRANCHES, {}, 3, {"b made\n"}, {"a made"},
         "tarvo: targets not made because of errors: shared a all\r\n"},
        // Two goals: the second is made after the first fails; the status
        // stays the first failure's.
        {"one:\n\t@sh -c \"touch one.failed; exit 4\"\ntwo:\n\t@echo two made\n"
         // three fails well after one, so that one's failure is the first
         // the run sees even on a loaded machine.
         "three:\n\t@sh -c \"while [ ! -e one.failed ]; do sleep 0.01; done; sleep 0.3; exit 5\"\n",
         {"one", "two", "three"}, 4, {"two made\n"}, {},
         "tarvo: targets not made because of errors: one three\r\n"},
        // A file nothing can make fails the targets that need it.
        {"all: a b\na: missing.h\n\t@echo a made\nb:\n\t@echo b made\n", {}, 1, {"b made\n"}, {"a made"},
         "tarvo: targets not made because of errors: missing.h a all\r\n"},
        // A program that cannot start fails its target like a failed command.
        {"all: a b\na:\n\t@no-such-program-here\nb:\n\t@echo b made\n", {}, 1, {"b made\n"}, {},
         "tarvo: targets not made because of errors: a all\r\n"},
    };
    for (int jobs : {1, 4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.makefile) + " with " + std::to_string(jobs) + " jobs");
            write_file("makefile", c.makefile);
            ::unlink("one.failed");
            EXPECT_EQ(build(jobs, c.goals), c.status);
            std::string text = printed();
            for (const std::string& line : c.made) EXPECT_TRUE(contains(text, line)) << text;
            for (const std::string& line : c.not_made) EXPECT_FALSE(contains(text, line)) << text;
            // The last thing printed, as printed text of no message.
            ASSERT_FALSE(host.diagnostic_pieces.empty());
            EXPECT_EQ(host.diagnostic_pieces.back(), c.final_line);
            for (const RecordedMessage& m : host.messages) EXPECT_FALSE(contains(m.text, "not made")) << m.text;
        }
    }
}

TEST_F(KeepGoing, AFailedTargetIsNotTriedAgain) {
    write_file("makefile",
               "all: x y z\n"
               "x: shared\n"
               "y: shared\n\t@echo y made\n"
               "z: y\n\t@echo z made\n"
               "shared:\n\t@echo running shared\n\t@sh -c \"exit 2\"\n");
    for (int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        EXPECT_EQ(build(jobs), 2);
        std::string text = printed();
        EXPECT_EQ(text.find("running shared"), text.rfind("running shared")) << text;
        EXPECT_FALSE(contains(text, "made")) << text;
        EXPECT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.diagnostic_pieces.back(),
                  "tarvo: targets not made because of errors: shared x y z all\r\n");
    }
}

TEST_F(KeepGoing, WithoutItTheFirstFailureStillEndsTheRun) {
    options.keep_going = 0;
    write_file("makefile", TWO_BRANCHES);
    for (int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        EXPECT_EQ(build(jobs), 3);
        EXPECT_FALSE(contains(host.diagnostic_output, "not made because")) << host.diagnostic_output;
    }
    // Serially nothing after the failure starts at all.
    EXPECT_EQ(build(1), 3);
    EXPECT_FALSE(contains(printed(), "b made")) << printed();
}

TEST_F(KeepGoing, ACancelStillStopsEverything) {
    write_file("makefile",
               "all: a b c\n"
               "a:\n\t@sh -c \"exit 3\"\n"
               "b:\n\t@sh -c \"exit 0\"\n"
               "c:\n\t@echo c made\n");
    // The run is asked to stop after the program after the failure.
    host.progress_answer = [](int poll) { return int16_t(poll >= 2 ? 1 : 0); };
    EXPECT_EQ(build(1), 1);
    EXPECT_FALSE(contains(printed(), "c made")) << printed();
    EXPECT_FALSE(contains(host.diagnostic_output, "not made because")) << host.diagnostic_output;
}

TEST_F(KeepGoing, WithTheLineToTheOutputWhenNoDiagnosticOutputIsSet) {
    options.diagnostic_output_fn = nullptr;
    write_file("makefile", TWO_BRANCHES);
    EXPECT_EQ(build(1), 3);
    EXPECT_TRUE(contains(printed(), "sh --- errorlevel 3\nb made\ntarvo: targets not made because of errors: shared a all\n"))
        << printed();
}

// GNU make's k among the flags of its first MAKEFLAGS word keeps a plain
// TARVO_ENTRY run going; n makes it a dry run, as with a sub-make.
TEST_F(KeepGoing, GnuMakesFlagsInMakeflagsUnderMakelevel) {
    host.run_options = nullptr;
    write_file("makefile", TWO_BRANCHES);
    ::setenv("MAKELEVEL", "1", 1);
    ::setenv("MAKEFLAGS", "kw -j4 -l2 -Idir -Otarget --jobserver-auth=3,4", 1);
    EXPECT_EQ(host.run({}), 3);
    std::string text = host.text();
    EXPECT_TRUE(contains(text, "b made\n")) << text;
    const std::string final_line = "tarvo: targets not made because of errors: shared a all\n";
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), final_line.size())), final_line) << text;

    write_file("makefile", "all:\n\ttouch made\n");
    ::setenv("MAKEFLAGS", "n", 1);
    host.clear();
    EXPECT_EQ(host.run({}), 0);
    EXPECT_EQ(host.text(), "touch made\n");
    EXPECT_FALSE(file_exists("made"));
}

}  // namespace
