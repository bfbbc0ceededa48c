// The tarvo command as a person or an editor runs it: the built program,
// started with its standard output and standard error kept apart.
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "support/command.h"
#include "support/json_line.h"
#include "support/temp_dir.h"
#include "support/test_host.h"

using namespace tarvo_test;

namespace {

// Puts the path of the built program in front of the words a test gives, so tests list only what
// follows the command's name. The vector is taken by value, so the insertion leaves the caller's
// list alone. Each entry of env is one NAME=value string.
CommandResult tarvo(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), TARVO_CLI);
    return run_command(args, env);
}

// Drops each carriage return and keeps every other character, so "a\r\nb" becomes "a\nb". The
// expected texts in these tests are written with bare newlines, and the usage text has to match
// them.
std::string without_cr(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

std::string usage_text() { return without_cr(usage_text_crlf()); }

// An argument error on standard error: the usage text, then tarvo's line.
std::string command_error(const std::string& message) {
    return usage_text() + "\ntarvo: error: " + message + "\n";
}

// A switch that does not exist: one line, without the usage text.
std::string unknown_option(const std::string& word, const std::string& where = "") {
    // `where` lands directly between the quoted word and the parenthesis, so a caller must bring
    // the leading space along, as in " in MAKEFLAGS".
    return "tarvo: error: unknown option '" + word + "'" + where + " (tarvo --help lists them)\n";
}

// getline takes the newline off each line and reports no extra line after a final one: "a\nb\n"
// gives two lines, and an empty text gives none. That is how json_messages("") returns an empty
// list.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every line of standard error as a --json object with exactly its keys:
// "status" only for a failed command.
std::vector<std::map<std::string, JsonValue>> json_messages(const std::string& err) {
    std::vector<std::map<std::string, JsonValue>> messages;
    for (const std::string& line : lines_of(err)) {
        auto object = parse_json_object(line);
        EXPECT_TRUE(object) << "not a JSON object: " << line;
        // EXPECT_TRUE records the failure but lets the loop go on, so a line that did not parse
        // must be left before it is dereferenced.
        if (!object) continue;
        // count() comes first because at() throws on a missing key; an object without "kind" is
        // then judged as a plain error.
        bool failed = object->count("kind") && object->at("kind").number == MESSAGE_COMMAND_FAILED;
        // Six keys are common to all messages, and "status" makes the seventh for a failed
        // command. An unexpected extra key fails here too.
        EXPECT_EQ(object->size(), failed ? 7u : 6u) << line;
        for (const char* key : {"kind", "kind_name", "text", "file", "line", "target"})
            EXPECT_EQ(object->count(key), 1u) << key << " in " << line;
        // An object with too few keys has already failed above. It is skipped because the at()
        // calls below would throw, and it stays out of the result, so the caller's count of
        // messages comes up short as well.
        if (object->size() < 6) continue;
        EXPECT_EQ(object->at("kind").kind, JsonValue::NUMBER) << line;
        EXPECT_EQ(object->at("kind_name").text, failed ? "command-failed" : "error") << line;
        EXPECT_EQ(object->at("text").kind, JsonValue::STRING) << line;
        EXPECT_EQ(object->at("line").kind, JsonValue::NUMBER) << line;
        messages.push_back(*object);
    }
    return messages;
}

}  // namespace

TEST(CliOptions, HelpIsTarvosOwnAndNamesEveryOptionAndSwitch) {
    TempDir dir;
    CommandResult help = tarvo({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // rfind with a start position of 0 can match only at the very beginning, so this is a test for
    // a prefix and not a search through the whole text.
    EXPECT_EQ(help.out.rfind("Usage: tarvo [host options] ", 0), 0u) << help.out;
    // Each option is looked for after a newline and two spaces and with a space behind it. It must
    // therefore open an entry of its own; a mention inside a sentence does not count.
    for (const char* option : {"-h, --help", "--version", "--json", "--private-stack", "-j N, --jobs=N",
                               "-k, --keep-going", "-C DIR, --directory=DIR", "--build-log=FILE", "--no-build-log",
                               "--always-make", "--preview", "--compdb", "--graph", "--trace=FILE",
                               "--targets", "--"})
        EXPECT_NE(help.out.find("\n  " + std::string(option) + " "), std::string::npos) << option;
    for (const char* item : {"-d", "-f FILE", "-i", "-l", "-n", "-p, -r", "-q", "-s", "-t", "-?",
                             "macro=text", "target", "@name"})
        EXPECT_NE(help.out.find("\n  " + std::string(item) + " "), std::string::npos) << item;
    for (const char* topic : {"MAKEFLAGS", "Exit status:", "docs/makefiles.md", "tarvo(1)", "SIGTERM"})
        EXPECT_NE(help.out.find(topic), std::string::npos) << topic;
    EXPECT_EQ(help.out.find("COMMAND.COM"), std::string::npos);
    // 79 bytes is the most a line may have, which keeps the help from wrapping on a terminal 80
    // columns wide.
    for (const std::string& line : lines_of(help.out)) EXPECT_LE(line.size(), 79u) << line;
    // -h is the same; MAKEFLAGS, read only by a build, changes nothing.
    for (const char* makeflags : {"MAKEFLAGS=", "MAKEFLAGS=-x all"}) {
        // The second value holds -x, a switch that a build refuses. Status 0 and unchanged text
        // show that the help is given without MAKEFLAGS being looked at.
        CommandResult short_form = tarvo({"-h"}, {makeflags});
        EXPECT_EQ(short_form.status, 0);
        EXPECT_EQ(short_form.out, help.out);
    }
}

TEST(CliOptions, VersionGivesTheCommandTheLibraryAndItsRecords) {
    TempDir dir;
    CommandResult r = tarvo({"--version"});
    EXPECT_EQ(r.status, 0);
    // The record version and the size of TarvoRunOptions come from the headers this test was
    // compiled with, so a program built against a different layout or record version fails the
    // comparison.
    EXPECT_EQ(r.out, "tarvo " TARVO_PRODUCT_VERSION " (library " TARVO_PRODUCT_VERSION "; callback record version " +
                         std::to_string(HOST_RECORD_VERSION) + "; run options " +
                         std::to_string(sizeof(TarvoRunOptions)) + " bytes)\n");
    EXPECT_EQ(r.err, "");
}

TEST(CliOptions, HostOptionsStandOnlyAtTheFrontAndALoneDoubleDashEndsThem) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string word;  // the first make argument, which the library refuses as a switch
        bool json;
    };
    // In {"-n", "-h"} the -n is a make argument, so the host options are over and -h goes to the
    // library, which refuses it. In {"--json", "--", "--", "-n"} the first "--" ends the host
    // options and the second is already a make argument, so "--" itself is the word refused.
    for (const Case& c : {Case{{"-x"}, "-x", false}, Case{{"-n", "-h"}, "-h", false},
                          Case{{"-n", "--json"}, "--json", false}, Case{{"--", "--help"}, "--help", false},
                          Case{{"--json", "--", "--", "-n"}, "--", true},
                          Case{{"--private-stack", "--json", "-q", "--version"}, "--version", true}}) {
        SCOPED_TRACE(c.word);
        CommandResult r = tarvo(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        if (!c.json) {
            EXPECT_EQ(r.err, unknown_option(c.word));
            continue;
        }
        auto messages = json_messages(r.err);
        // ASSERT and not EXPECT, since the next line reads messages[0], which an empty list does
        // not have.
        ASSERT_EQ(messages.size(), 1u) << r.err;
        // Under --json the text is the library's own wording with its newline, not the rewritten
        // line that unknown_option() builds for plain output.
        EXPECT_EQ(messages[0].at("text").text, "undefined switch '" + c.word + "'\n");
    }
}

TEST(CliOptions, ASwitchThatDoesNotExistIsOneLineNamingTheWholeWord) {
    TempDir dir;
    // The only command would create the file "made", so its absence after a case shows that the
    // bad word was refused before anything was run.
    write_file("makefile", "all:\n\ttouch made\n");
    write_file("options.rsp", "-n -W\n");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string err;
    };
    // Two cases differ only in where the word is found. With MAKEFLAGS "-s -W" the message ends in
    // " in MAKEFLAGS". With "-s -- -W" the part behind "--" is passed over, and the -W reported is
    // the one on the command line, so the message names no place.
    for (const Case& c : {
             Case{{"-Z"}, {}, unknown_option("-Z")},
             Case{{"-sj4"}, {}, unknown_option("-sj4")},  // not tarvo's -j: a word of the library's
             Case{{"-ks"}, {}, unknown_option("-ks")},    // nor tarvo's -k
             // Under GNU make its own dash words are skipped, not read as switches.
             Case{{"-n", "-W"}, {"MAKELEVEL=1", "MAKEFLAGS=ks -l2 -Idir -Otarget"}, unknown_option("-W")},
             Case{{"all", "/X", "-n"}, {}, unknown_option("/X")},
             Case{{"-"}, {}, unknown_option("-")},
             Case{{"@options.rsp"}, {}, unknown_option("-W")},  // as if it stood there
             // Not on the command line, so the message says where it is.
             Case{{"-n"}, {"MAKEFLAGS=-s -W"}, unknown_option("-W", " in MAKEFLAGS")},
             Case{{"-W"}, {"MAKEFLAGS=-s -- -W"}, unknown_option("-W")},  // GNU make's words are skipped
             Case{{"-?"}, {}, command_error("undefined switch '-?'")},   // the usage text asked for
             Case{{"=v"}, {}, command_error("bad macro definition '=v'")},
         }) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> argv = {TARVO_CLI};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CommandResult r = run_command(argv, c.env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(file_exists("made"));
    }
    // A host of the library gets the usage text, as always.
    TestHost host;
    // Here the library runs through TestHost and not through the built program. The same mistake
    // gives the whole usage text and the prefix "Command error:", so the one-line form is shown to
    // belong to the command alone.
    EXPECT_EQ(host.run({"-Z"}), 1);
    EXPECT_EQ(host.text(), usage_text() + "\nCommand error: undefined switch '-Z'\n");
}

TEST(CliOptions, KeepGoingStandsAnywhereAndNamesWhatWasNotMade) {
    TempDir dir;
    // a fails with status 3, b does not depend on it and is still made, and all depends on a and
    // so cannot be. This gives "b made" on standard output and the list "a all" at the end.
    write_file("makefile", "all: a b\na:\n\t@sh -c \"exit 3\"\nb:\n\t@echo b made\n");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-k"}, {"--keep-going"}, {"all", "-k"}, {"-j", "2", "all", "--keep-going"}}) {
        SCOPED_TRACE(args.back());
        CommandResult r = tarvo(args);
        // The run ends with the status of the failed command, although another target was made
        // after it.
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, "b made\n");
        EXPECT_EQ(r.err, "makefile:3: *** [a] sh --- errorlevel 3\n"
                         "tarvo: targets not made because of errors: a all\n");
    }
    // Under --json standard error holds JSON alone: the line goes with the output.
    CommandResult json = tarvo({"--json", "-k"});
    EXPECT_EQ(json.status, 3);
    EXPECT_EQ(json.out, "b made\ntarvo: targets not made because of errors: a all\n");
    EXPECT_EQ(json_messages(json.err).size(), 1u) << json.err;
}

TEST(CliOptions, AMakeArgumentThatLooksLikeAHostOptionReachesTheLibrary) {
    TempDir dir;
    write_file("--help", "all:\n\t@echo read from --help\n");
    // -f ends the host options, so the next word is its file name. The echoed text can come only
    // from the makefile called --help, which proves that tarvo did not print its own help.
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
    // A word refused among the host options has its own wording: no "error:" after the name and
    // "lists the options" at the end. unknown_option() would not match it, since that is the line
    // for words the library refuses.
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
    // An error on the command line belongs to no makefile: "file" is null and "line" is -1, but
    // both keys are still there, as json_messages() demands.
    EXPECT_EQ(messages[0].at("file").kind, JsonValue::NULL_VALUE);
    EXPECT_EQ(messages[0].at("line").number, -1);
}

TEST(CliJson, AMakefileErrorNamesTheMakefileWhateverItsName) {
    TempDir dir;
    // The byte 0xE9 stands alone here, which is not valid UTF-8. The name must still come back
    // unchanged, so the output may neither reject nor replace such bytes.
    std::string name = "odd \x01\xe9\"\\name.mk";
    write_file(name, "all:\n\techo\nstray\n");
    CommandResult r = tarvo({"--json", "-f", name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    auto messages = json_messages(r.err);
    ASSERT_EQ(messages.size(), 1u) << r.err;
    EXPECT_EQ(messages[0].at("kind").number, MESSAGE_ERROR);
    EXPECT_EQ(messages[0].at("text").text, "unrecognized target 'stray'");
    EXPECT_EQ(messages[0].at("file").text, name);
    EXPECT_EQ(messages[0].at("line").number, 3);
    EXPECT_EQ(messages[0].at("target").kind, JsonValue::NULL_VALUE);
}

TEST(CliJson, AFailedCommandIsKindZeroWithItsLineTargetAndStatus) {
    TempDir dir;
    write_file("makefile", "all: sub.o\n\techo all\nsub.o:\n\t@sh -c \"exit 3\"\n");
    for (const char* jobs : {"-j1", "-j2"}) {
        SCOPED_TRACE(jobs);
        // The -j word comes before --json and does not end the host options, so --json still takes
        // effect behind it.
        CommandResult r = tarvo({jobs, "--json"});
        EXPECT_EQ(r.status, 3);
        // The @ keeps the failing command from being echoed, and "echo all" is never reached
        // because its dependency failed, so standard output stays empty.
        EXPECT_EQ(r.out, "");
        auto messages = json_messages(r.err);
        ASSERT_EQ(messages.size(), 1u) << r.err;
        EXPECT_EQ(messages[0].at("kind").number, MESSAGE_COMMAND_FAILED);
        EXPECT_EQ(messages[0].at("text").text, "sh --- errorlevel 3");
        EXPECT_EQ(messages[0].at("file").text, "makefile");
        EXPECT_EQ(messages[0].at("line").number, 4);
        EXPECT_EQ(messages[0].at("target").text, "sub.o");
        EXPECT_EQ(messages[0].at("status").number, 3);
    }
}

TEST(CliStatus, TheStatusOfTheRunIsTheExitCode) {
    TempDir dir;
    struct Case {
        const char* makefile;
        std::vector<std::string> args;
        int status;
        const char* err;
    };
    // In the signal case a makefile turns each $$ into one $, so the command holds $$, which a
    // shell replaces with its own process number. SIGTERM is 15, and 128 + 15 = 143. In the last
    // case the leading "-" has the failure ignored: status 0 and no message. A null err means the
    // text is not compared.
    for (const Case& c : {
             Case{"NAME = value\n", {}, 0, ""},
             Case{"NAME = value\n", {"-x"}, 1, nullptr},
             Case{"all:\n\t@sh -c \"exit 2\"\n", {}, 2, "makefile:2: *** [all] sh --- errorlevel 2\n"},
             Case{"all:\n\t@sh -c \"exit 255\"\n", {}, 255, "makefile:2: *** [all] sh --- errorlevel 255\n"},
             // A program ended by a signal: 128 plus the signal's number.
             Case{"all:\n\t@sh -c \"kill -TERM $$$$\"\n", {}, 143,
                  "makefile:2: *** [all] sh --- errorlevel 143\n"},
             Case{"all:\n\t-@sh -c \"exit 2\"\n", {}, 0, ""},
         }) {
        write_file("makefile", c.makefile);
        // The same on the library's private stack.
        for (const char* stack : {"--", "--private-stack"}) {
            SCOPED_TRACE(std::string(c.makefile) + " " + stack);
            std::vector<std::string> args = c.args;
            // The word goes in front because host options are read there. "--" only ends them, so
            // both rounds give the library the same arguments and must have the same result.
            args.insert(args.begin(), stack);
            CommandResult r = tarvo(args);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.out, "");
            if (c.err) {
                EXPECT_EQ(r.err, c.err);
            }
        }
    }
}

TEST(CliStatus, OutputThatCannotBeWrittenIsAnErrorAndAFailedRunKeepsItsStatus) {
    TempDir dir;
    // On Linux each write to /dev/full fails with ENOSPC. A system without the device cannot run
    // this test, so it is skipped there and not failed.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // With "fails" there are two errors at once, the command's status 3 and the output that cannot
    // be written. The case expects 3: the write error sets status 1 only for a run that would
    // otherwise have succeeded.
    write_file("makefile", "all:\n\techo built\nfails:\n\techo failing\n\tsh -c \"exit 3\"\n");
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    for (const Case& c : {Case{{}, 1}, Case{{"-n"}, 1}, Case{{"--graph"}, 1}, Case{{"--targets"}, 1},
                          Case{{"--preview"}, 1}, Case{{"--help"}, 1}, Case{{"-j", "2", "all"}, 1},
                          Case{{"fails"}, 3}}) {
        // The shell takes the word after its script as $0, here the program's path, and the rest
        // as "$@", so the arguments need no quoting of their own. exec replaces the shell with
        // tarvo, whose status is then the one seen.
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", TARVO_CLI};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(argv.back());
        CommandResult r = run_command(argv);
        EXPECT_EQ(r.status, c.status);
        // The last line: after a failed command's report, when there is one.
        std::string line = std::string("tarvo: error: write error on standard output: ") + std::strerror(ENOSPC) + "\n";
        // Compares only the tail of standard error. std::min keeps the start position at 0 when
        // the output is shorter than the expected line; without it the unsigned subtraction would
        // wrap and substr would throw.
        EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), line.size())), line) << r.err;
    }
}


namespace {

// The steady clock is used because a change of the system's time during a test must not alter the
// measured span.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(CliInterrupt, EachCancellingSignalStopsTheRunningProgramsAtOnceAndThenEndsTarvoByThatSignal) {
    TempDir dir;
    // exec: the program is the one the cancel signals, also in a serial run,
    // where only the program's own process is reached. The sleep carries
    // this process's number, so that a copy of the test beside it is not
    // counted.
    std::string sleep = "sleep 31." + std::to_string(::getpid());
    // The command first creates its own target and then sleeps. The file shows that the program
    // has started, and it is also the half-made target that a cancelled run has to delete.
    write_file("makefile",
               "all: first second\n"
               "first:\n"
               "\tsh -c \"touch first; exec " + sleep + "\"\n"
               "second:\n"
               "\techo second\n");
    struct Case {
        int signal;
        const char* line;
    };
    for (const char* jobs : {"-j1", "-j2"}) {
        for (const Case& c : {Case{SIGINT, "tarvo: interrupted\n"}, Case{SIGTERM, "tarvo: terminated\n"},
                              Case{SIGHUP, "tarvo: hangup\n"}}) {
            SCOPED_TRACE(std::string(jobs) + " " + c.line);
            Command command({TARVO_CLI, jobs, "first"});
            // A signal sent before the file exists might find no program running, and the test
            // would then prove nothing about stopping one.
            ASSERT_TRUE(wait_for_file("first", 20)) << command.output_so_far();
            auto start = std::chrono::steady_clock::now();
            command.send(c.signal);
            CommandResult r = command.wait();
            EXPECT_LT(seconds_since(start), 10.0);  // the program would have slept 31 s
            // tarvo must die by the signal itself and not exit with a number, so that the process
            // that started it can tell an interrupt from a failure.
            EXPECT_EQ(r.signal, c.signal);
            EXPECT_EQ(r.out, "sh -c \"touch first; exec " + sleep + "\"\nDeleting file 'first'\n");
            EXPECT_EQ(r.err, c.line);
            // The next round depends on this too: a file left behind would satisfy wait_for_file
            // at once, before that round's program had started.
            EXPECT_FALSE(file_exists("first"));
            EXPECT_FALSE(process_left(sleep));
        }
    }
}

TEST(CliInterrupt, ASecondSigintKillsProgramsThatIgnoreTheFirst) {
    TempDir dir;
    // ":" is the shell command that does nothing. It stands behind an endless loop and is never
    // reached; it is there only to put a text unique to this test process into the program's
    // command line, where it can be looked for.
    std::string marker = ": 32." + std::to_string(::getpid());
    // The trap is set before the file is touched, so once "all" exists the shell is sure to ignore
    // SIGTERM. In the other order the first signal could still end it.
    write_file("makefile", "all:\n\tsh -c \"trap '' TERM; touch all; while :; do sleep 0.05; done; " + marker + "\"\n");
    for (const char* jobs : {"-j1", "-j2"}) {
        SCOPED_TRACE(jobs);
        Command command({TARVO_CLI, jobs});
        ASSERT_TRUE(wait_for_file("all", 20)) << command.output_so_far();
        auto start = std::chrono::steady_clock::now();
        command.send(SIGINT);
        // Ordinary signals are not queued: a second SIGINT sent while the first is pending would
        // merge with it. The pause lets tarvo take the first one before the program is checked and
        // the second is sent.
        usleep(300 * 1000);
        EXPECT_TRUE(process_left(marker));  // it ignores SIGTERM, and tarvo waits for it
        command.send(SIGINT);
        CommandResult r = command.wait(20);
        EXPECT_LT(seconds_since(start), 4.0);  // before the 5 s grace would have ended
        EXPECT_EQ(r.signal, SIGINT);
        EXPECT_FALSE(process_left(marker));
        EXPECT_FALSE(file_exists("all"));
    }
}

TEST(CliDiagnostics, EachGoesToStandardErrorInTheFormEditorsReadAndNothingOfItToStandardOutput) {
    TempDir dir;
    struct Case {
        const char* makefile;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    // The file has a proper first line but no execute permission, so starting it fails with
    // "permission denied" and not with "no such file".
    write_file("unrunnable", "#!/bin/sh\n");
    ::chmod("unrunnable", 0644);
    const std::vector<Case> cases = {
        {"all:\n\techo $(CC\n", {}, 1, "", "makefile:2: error: ')' expected\n"},
        {"all:\n\techo\nstray\n", {"-f", "makefile"}, 1, "", "makefile:3: error: unrecognized target 'stray'\n"},
        {"all: x\n", {}, 1, "", "tarvo: error: don't know how to make 'x'\n"},
        {"all: b\n\techo all\nb:\n\techo making b\n\tsh -c \"exit 2\"\n", {}, 2,
         "echo making b\nmaking b\nsh -c \"exit 2\"\n", "makefile:5: *** [b] sh --- errorlevel 2\n"},
        // The target of the failed command, not the last one named.
        {"all: a b\na:\n\t@sh -c \"exit 0\"\nb:\n\t@sh -c \"exit 4\"\n", {"all"}, 4, "",
         "makefile:5: *** [b] sh --- errorlevel 4\n"},
        // A program that could not start: why, in place of its status.
        {"all:\n\t@./unrunnable\n", {}, 1, "",
         "makefile:2: *** [all] cannot start './unrunnable': permission denied\n"},
        {"all:\n\t@no-such-program-here\n", {}, 1, "",
         "makefile:2: *** [all] cannot start 'no-such-program-here': no such file or directory\n"},
        // An error among a target's commands has no place of its own.
        {"all:\n\t@set NOEQUALS\n", {}, 1, "", "tarvo: error: set needs NAME=value, not 'NOEQUALS'\n"},
        {"", {"-x"}, 1, "", unknown_option("-x")},
        {"", {"=v"}, 1, "", command_error("bad macro definition '=v'")},
    };
    for (const Case& c : cases) {
        // Written anew for each case, also when the text is empty, so that no case reads the
        // makefile of the one before it.
        write_file("makefile", c.makefile);
        for (const char* stack : {"--", "--private-stack"}) {
            SCOPED_TRACE(std::string(c.makefile) + " " + stack);
            std::vector<std::string> args = c.args;
            args.insert(args.begin(), stack);
            CommandResult r = tarvo(args);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.err, c.err);
        }
    }
}

TEST(CliDiagnostics, ALogOfBothStreamsKeepsTheOrder) {
    TempDir dir;
    write_file("makefile", "all: b\n\techo all\nb:\n\techo making b\n\tsh -c \"echo to stderr >&2; exit 2\"\n");
    // 2>&1 makes both streams share one open file and its position, so the log holds the text in
    // the order in which it was written. The single quotes keep a path with spaces in one piece.
    CommandResult r = run_command({"/bin/sh", "-c", std::string("'") + TARVO_CLI + "' >log 2>&1"});
    EXPECT_EQ(r.status, 2);
    // This order holds only if tarvo's echoed line is written out before the program starts, and
    // the program's own text comes before the report of its failure. Text held back in a buffer
    // would turn up too late in the log.
    EXPECT_EQ(read_file("log"),
              "echo making b\nmaking b\nsh -c \"echo to stderr >&2; exit 2\"\nto stderr\n"
              "makefile:5: *** [b] sh --- errorlevel 2\n");
}

TEST(CliStreams, AProgramsStandardErrorGoesToTarvosOwnButUnderJsonStaysOnStandardOutput) {
    TempDir dir;
    write_file("makefile", "all:\n\t@sh -c \"echo out; echo err >&2; echo more\"\n\techo done\n");
    for (const std::vector<std::string>& jobs : std::vector<std::vector<std::string>>{{}, {"-j", "4"}}) {
        SCOPED_TRACE(jobs.empty() ? "serial" : "-j 4");
        for (const char* stack : {"--", "--private-stack"}) {
            SCOPED_TRACE(stack);
            std::vector<std::string> args = jobs;
            args.insert(args.begin(), stack);
            CommandResult r = tarvo(args);
            EXPECT_EQ(r.status, 0);
            // "err" is missing between "out" and "more" because it went to the other stream. "echo
            // done" shows up as a line of its own, since that command has no @.
            EXPECT_EQ(r.out, "out\nmore\necho done\ndone\n");
            EXPECT_EQ(r.err, "err\n");
        }
        // Standard error holds JSON lines alone: the program's two streams
        // share one pipe, in their own order.
        std::vector<std::string> args = jobs;
        // --json has to stand before the -j words or behind them as a host option; here it takes
        // the first place, which "--" had in the rounds above.
        args.insert(args.begin(), "--json");
        CommandResult r = tarvo(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "out\nerr\nmore\necho done\ndone\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(CliDiagnostics, WithSeveralJobsEachFailureNamesItsOwnLineAndTarget) {
    TempDir dir;
    // a fails well after b, so that b's failure is the first tarvo sees
    // even on a loaded machine.
    write_file("makefile",
               "all: a b\n"
               "a:\n\t@sh -c \"while [ ! -e b.failed ]; do sleep 0.01; done; sleep 0.3; exit 3\"\n"
               "b:\n\t@echo b\n\t@sh -c \"touch b.failed; exit 4\"\n");
    // Two jobs are needed: a waits for a file that b creates just before it fails, so with one job
    // a would wait for ever. After the file appears, a waits another 0.3 s.
    CommandResult r = tarvo({"-j2"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "b\n");
    EXPECT_EQ(r.err, "makefile:6: *** [b] sh --- errorlevel 4\nmakefile:3: *** [a] sh --- errorlevel 3\n");
}

TEST(CliDiagnostics, AReadingErrorOnAHabitOfOtherMakesGetsANoteThatNamesTheGuide) {
    TempDir dir;
    struct Case {
        const char* line;
        std::string err;
    };
    // Begins with the closing quote of the word that each case puts before it and ends just before
    // the name of the section in the guide, which the case adds.
    const std::string dialect = "' is not part of this makefile dialect; see docs/makefiles.md#";
    for (const Case& c : {
             Case{"CC := cc", "'=' is not a valid filename char\nnote: ':=" + dialect + "assignment-operators"},
             Case{"CFLAGS += -O2", "expecting target : dependencies\nnote: '+=" + dialect + "assignment-operators"},
             Case{"ifdef DEBUG", "expecting target : dependencies\nnote: 'ifdef" + dialect + "conditionals"},
             Case{"SRC = $(wildcard *.c", "')' expected\nnote: '$(wildcard ...)" + dialect + "functions"},
             Case{"%.o: %.c", "expecting target : dependencies\nnote: '%.o: %.c" + dialect + "pattern-rules"},
             Case{"endif", "unrecognized target 'endif'\nnote: 'endif" + dialect + "conditionals"},
             Case{"all: $(SRC", "')' expected"},
         }) {
        // A note is expected only where the line shows a known habit. "$(wildcard *.c" and "$(SRC"
        // both lack their parenthesis and get the same error, but only the first gets a note.
        SCOPED_TRACE(c.line);
        // The error is on line 3 of the file named, in a directory of its own.
        write_file("sub.mk", std::string("# a makefile\nfirst:\n") + c.line + "\n");
        CommandResult r = tarvo({"-f", "sub.mk"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "sub.mk:3: error: " + c.err + "\n");
    }
    // The line may be the file's last, without its newline.
    write_file("sub.mk", "first:\nCC := cc");
    EXPECT_EQ(tarvo({"-f", "sub.mk"}).err,
              "sub.mk:2: error: '=' is not a valid filename char\nnote: ':=" + dialect + "assignment-operators\n");
}

TEST(CliInterrupt, CtrlCStopsAShellLoopAroundTarvo) {
    TempDir dir;
    // The program's own output, in capitals, tells it runs: the echoed
    // command line must not count, since the signal would then reach the
    // group before the program is in it.
    write_file("makefile", "all:\n\tsh -c \"echo started | tr a-z A-Z; sleep 30\"\n");
    // Ctrl-C reaches the whole foreground group: the shell, tarvo and the
    // program. The shell goes on after a program that merely failed.
    Command command({"/bin/bash", "-c",
                     std::string("for d in 1 2; do '") + TARVO_CLI + "'; echo \"after $d\"; done"});
    ASSERT_TRUE(command.wait_for_output("STARTED", 60)) << command.output_so_far();
    command.send_to_group(SIGINT);
    CommandResult r = command.wait(60);
    // bash waits for tarvo and ends its loop only when tarvo itself died of SIGINT. Had tarvo
    // caught the signal and exited with a number, bash would have gone on, printed "after 1" and
    // started the second round.
    EXPECT_EQ(r.signal, SIGINT);
    EXPECT_EQ(r.out.find("after"), std::string::npos) << r.out;
}
