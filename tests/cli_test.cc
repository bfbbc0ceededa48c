// The tarvo command as a person or an editor runs it: the built program,
// started with its standard output and standard error kept apart.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include <gtest/gtest.h>

#include "support/command.h"
#include "support/json_line.h"
#include "support/temp_dir.h"
#include "support/test_host.h"

using namespace tarvo_test;

namespace {

CommandResult tarvo(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), TARVO_CLI);
    return run_command(args, env);
}

std::string without_cr(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

std::string usage_text() { return without_cr(usage_text_crlf()); }

std::string command_error(const std::string& message) {
    return usage_text() + "\nCommand error: " + message + "\n";
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every line of standard error as a --json object with exactly the four keys.
std::vector<std::map<std::string, JsonValue>> json_messages(const std::string& err) {
    std::vector<std::map<std::string, JsonValue>> messages;
    for (const std::string& line : lines_of(err)) {
        auto object = parse_json_object(line);
        EXPECT_TRUE(object) << "not a JSON object: " << line;
        if (!object) continue;
        EXPECT_EQ(object->size(), 4u) << line;
        EXPECT_EQ(object->at("kind").kind, JsonValue::NUMBER) << line;
        EXPECT_EQ(object->at("text").kind, JsonValue::STRING) << line;
        EXPECT_EQ(object->at("line").kind, JsonValue::NUMBER) << line;
        messages.push_back(*object);
    }
    return messages;
}

}  // namespace

TEST(CliOptions, HelpGivesTheHostOptionsThenTheLibraryUsageText) {
    TempDir dir;
    // MAKEFLAGS words come before the arguments; they must not change the help.
    for (const char* makeflags : {"MAKEFLAGS=", "MAKEFLAGS=-f", "MAKEFLAGS=-x all"}) {
        SCOPED_TRACE(makeflags);
        CommandResult r = tarvo({"--help"}, {makeflags});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("Usage: tarvo [host options] [make arguments]\n", 0), 0u) << r.out;
        for (const char* option : {"--help", "--version", "--json", "--private-stack"})
            EXPECT_NE(r.out.find("\n  " + std::string(option) + " "), std::string::npos) << option;
        std::string tail = "Make arguments:\n" + usage_text() + "\n";
        ASSERT_GE(r.out.size(), tail.size());
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
        EXPECT_EQ(r.out.find("Command error"), std::string::npos);
    }
}

TEST(CliOptions, VersionGivesTheProductAndTheHostInterface) {
    TempDir dir;
    CommandResult r = tarvo({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "tarvo " TARVO_PRODUCT_VERSION " (host interface VANTORI 3)\n");
    EXPECT_EQ(r.err, "");
}

TEST(CliOptions, HostOptionsStandOnlyAtTheFrontAndALoneDoubleDashEndsThem) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string message;  // the library's error about the first make argument
        bool json;
    };
    for (const Case& c : {Case{{"-x"}, "undefined switch '-x'", false},
                          Case{{"-n", "--json"}, "undefined switch '--json'", false},
                          Case{{"--", "--help"}, "undefined switch '--help'", false},
                          Case{{"--json", "--", "--", "-n"}, "undefined switch '--'", true},
                          Case{{"--private-stack", "--json", "-q", "--version"},
                               "undefined switch '--version'", true}}) {
        SCOPED_TRACE(c.message);
        CommandResult r = tarvo(c.args);
        EXPECT_EQ(r.status, 1);
        // The library's CR LF line ends reach standard output as LF.
        EXPECT_EQ(r.out, command_error(c.message));
        auto messages = json_messages(r.err);
        ASSERT_EQ(messages.size(), c.json ? 1u : 0u) << r.err;
        if (c.json) {
            EXPECT_EQ(messages[0].at("text").text, c.message + "\n");
        }
    }
}

TEST(CliOptions, AMakeArgumentThatLooksLikeAHostOptionReachesTheLibrary) {
    TempDir dir;
    write_file("--help", "all:\n\t@echo read from --help\n");
    CommandResult r = tarvo({"-f", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "read from --help\n");
    EXPECT_EQ(r.err, "");
}

TEST(CliOptions, AnUnknownHostOptionIsAnErrorWithStatusOne) {
    TempDir dir;
    CommandResult r = tarvo({"--bogus", "-n"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tarvo: unknown option '--bogus' (tarvo --help lists the options)\n");
}

TEST(CliJson, EveryMessageIsOneObjectWithKindTextFileAndLine) {
    TempDir dir;
    // Control characters, bytes above 0x7F, quotes and backslashes in the text.
    std::string odd = "-\x01\x7f\xc3\xa9\"\\\t";
    CommandResult r = tarvo({"--json", odd});
    EXPECT_EQ(r.status, 1);
    auto messages = json_messages(r.err);
    ASSERT_EQ(messages.size(), 1u) << r.err;
    EXPECT_EQ(messages[0].at("kind").number, MESSAGE_ERROR);
    EXPECT_EQ(messages[0].at("text").text, "undefined switch '" + odd + "'\n");
    EXPECT_EQ(messages[0].at("file").kind, JsonValue::NULL_VALUE);
    EXPECT_EQ(messages[0].at("line").number, -1);
}

TEST(CliJson, AMakefileErrorNamesTheMakefileWhateverItsName) {
    TempDir dir;
    std::string name = "odd \x01\xe9\"\\name.mk";
    write_file(name, "all:\n\techo\nstray\n");
    CommandResult r = tarvo({"--json", "-f", name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error on line 3: unrecognized target 'stray'\n");
    auto messages = json_messages(r.err);
    ASSERT_EQ(messages.size(), 1u) << r.err;
    EXPECT_EQ(messages[0].at("kind").number, MESSAGE_ERROR);
    EXPECT_EQ(messages[0].at("text").text, "unrecognized target 'stray'");
    EXPECT_EQ(messages[0].at("file").text, name);
    EXPECT_EQ(messages[0].at("line").number, 3);
}

TEST(CliJson, AFailedCommandIsKindZero) {
    TempDir dir;
    write_file("makefile", "all:\n\t@sh -c \"exit 3\"\n");
    CommandResult r = tarvo({"--json"});
    EXPECT_EQ(r.status, 3);
    auto messages = json_messages(r.err);
    ASSERT_EQ(messages.size(), 1u) << r.err;
    EXPECT_EQ(messages[0].at("kind").number, MESSAGE_COMMAND_FAILED);
    EXPECT_EQ(messages[0].at("text").text, "sh --- errorlevel 3");
    EXPECT_EQ(messages[0].at("file").kind, JsonValue::NULL_VALUE);
    EXPECT_EQ(messages[0].at("line").number, -1);
}

TEST(CliStatus, TheStatusOfTheRunIsTheExitCode) {
    TempDir dir;
    struct Case {
        const char* makefile;
        std::vector<std::string> args;
        int status;
        const char* output;
    };
    for (const Case& c : {
             Case{"NAME = value\n", {}, 0, ""},
             Case{"NAME = value\n", {"-x"}, 1, nullptr},
             Case{"all:\n\t@sh -c \"exit 2\"\n", {}, 2, "sh --- errorlevel 2\n"},
             Case{"all:\n\t@sh -c \"exit 255\"\n", {}, 255, "sh --- errorlevel 255\n"},
             // A program ended by a signal: 128 plus the signal's number.
             Case{"all:\n\t@sh -c \"kill -TERM $$$$\"\n", {}, 143, "sh --- errorlevel 143\n"},
             Case{"all:\n\t-@sh -c \"exit 2\"\n", {}, 0, ""},
         }) {
        write_file("makefile", c.makefile);
        // The same on the library's private stack.
        for (const char* stack : {"--", "--private-stack"}) {
            SCOPED_TRACE(std::string(c.makefile) + " " + stack);
            std::vector<std::string> args = c.args;
            args.insert(args.begin(), stack);
            CommandResult r = tarvo(args);
            EXPECT_EQ(r.status, c.status);
            if (c.output) {
                EXPECT_EQ(r.out, c.output);
            }
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST(CliInterrupt, TheFirstSigintEndsTheRunAfterTheRunningProgram) {
    TempDir dir;
    write_file("makefile",
               "all: first second\n"
               "first:\n"
               "\tsh -c \"sleep 1; echo first done\"\n"
               "second:\n"
               "\techo second\n");
    Command command({TARVO_CLI});
    ASSERT_TRUE(command.wait_for_output("sh -c", 20)) << command.output_so_far();
    command.send(SIGINT);
    CommandResult r = command.wait();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "sh -c \"sleep 1; echo first done\"\nfirst done\n");
    EXPECT_EQ(r.err, "tarvo: interrupted\n");
}

TEST(CliInterrupt, ASecondSigintEndsTarvoAtOnce) {
    TempDir dir;
    write_file("makefile", "all:\n\tsh -c \"sleep 30\"\n");
    Command command({TARVO_CLI});
    ASSERT_TRUE(command.wait_for_output("sh -c", 20)) << command.output_so_far();
    auto start = std::chrono::steady_clock::now();
    command.send(SIGINT);
    usleep(100 * 1000);
    command.send(SIGINT);
    CommandResult r = command.wait(20);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.signal, SIGINT);
    EXPECT_LT(seconds, 10.0);  // the program would have slept 30 s
}
