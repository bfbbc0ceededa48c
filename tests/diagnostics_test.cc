// How a diagnostic reaches the host: the MessageRecord first, then the
// printed text, in every phase of a run and on both stacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_host.h"

using namespace tarvo_test;

namespace {

// What the host received, in order: "message: " and the record's text, or
// "output: " and the output that arrived before the next message, joined.
thread_local std::vector<std::string> events;

// Pieces that arrive in a row are joined into one entry, so the tests do not depend on how the
// library splits its output: "echo " and "first\r\n" give one "output: echo first\r\n". The
// function gets no context pointer, hence the log at file level. That log is per thread, so
// callbacks have to run on the thread that started the run.
void log_output(const char* text) {
    if (events.empty() || events.back().rfind("output: ", 0) != 0) events.emplace_back("output: ");
    events.back() += text;
}

// The text is copied into the log, so the entry does not depend on how long the record lives. Each
// message is an entry of its own, which also ends the joining of output before it.
void log_message(const MessageRecord* record) { events.push_back(std::string("message: ") + record->text); }

}  // namespace

TEST(Diagnostics, TheMessageRecordComesBeforeThePrintedText) {
    struct Case {
        const char* makefile;
        std::vector<std::string> args;
        // Inside the struct this name hides the log of the same name. The loop below compares the
        // two as events and c.events.
        std::vector<std::string> events;
    };
    // The cases fail in three phases: reading the arguments, reading the makefile and making a
    // goal. In the last, "all" prints its command under "-n" before "b" fails, so output stands on
    // both sides of the message.
    const std::vector<Case> cases = {
        {"", {"-x"},
         {"message: undefined switch '-x'\n",
          "output: " + usage_text_crlf() + "\r\nCommand error: undefined switch '-x'\r\n"}},
        {"\n\tcmd\n", {}, {"message: target must appear before commands",
                           "output: Error on line 2: target must appear before commands\r\n"}},
        {"all:\n\techo first\nb: c\n", {"-n", "all", "b"},
         {"output: echo first\r\n", "message: don't know how to make 'c'",
          "output: Error: don't know how to make 'c'\r\n"}},
    };
    TempDir dir;
    for (uint16_t stack_mode : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.makefile) + " stack_mode " + std::to_string(stack_mode));
            write_file("makefile", c.makefile);
            // The log outlives a run, so entries of the case before would otherwise be compared
            // too.
            events.clear();
            TestHost host;
            host.callbacks.output_fn = log_output;
            host.callbacks.message_fn = log_message;
            host.callbacks.stack_mode = stack_mode;
            EXPECT_EQ(host.run(c.args), 1);
            EXPECT_EQ(events, c.events);
        }
    }
}

namespace {

// Just the address matters: it is handed over as the context and must come back unchanged.
int diagnostic_context;

void log_diagnostic(void* context, const char* text) {
    // A wrong pointer leaves an entry that no case expects, so the comparison of the logs fails in
    // the test itself.
    if (context != &diagnostic_context) {
        events.emplace_back("diagnostic with a wrong context");
        return;
    }
    if (events.empty() || events.back().rfind("diagnostic: ", 0) != 0) events.emplace_back("diagnostic: ");
    events.back() += text;
}

}  // namespace

TEST(Diagnostics, ADiagnosticOutputFunctionGetsThePrintedTextOfEachDiagnosticAndNothingElse) {
    struct Case {
        const char* makefile;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> events;
    };
    // The failing command shows where the line is drawn: "made" comes from a program and is
    // output, while "sh --- errorlevel 3" is a diagnostic. The "up to date" message of the last
    // case is the library's own text too, but it reports no failure and stays ordinary output.
    const std::vector<Case> cases = {
        {"", {"-x"}, 1,
         {"message: undefined switch '-x'\n",
          "diagnostic: " + usage_text_crlf() + "\r\nCommand error: undefined switch '-x'\r\n"}},
        {"\n\tcmd\n", {}, 1, {"message: target must appear before commands",
                              "diagnostic: Error on line 2: target must appear before commands\r\n"}},
        {"all:\n\techo first\nb: c\n", {"-n", "all", "b"}, 1,
         {"output: echo first\r\n", "message: don't know how to make 'c'",
          "diagnostic: Error: don't know how to make 'c'\r\n"}},
        // Program output before the failure, the library's own after it.
        {"all:\n\t@sh -c \"echo made\"\n\t@sh -c \"exit 3\"\n", {}, 3,
         {"output: made\r\n", "message: sh --- errorlevel 3", "diagnostic: sh --- errorlevel 3\r\n"}},
        {"makefile:\n", {"makefile"}, 0, {"output: Target 'makefile' is up to date\r\n"}},
    };
    TempDir dir;
    // The host is given a pointer to these options, so they are declared outside the loops and
    // serve each run.
    TarvoRunOptions options = TARVO_RUN_OPTIONS_INIT;
    options.context = &diagnostic_context;
    options.diagnostic_output_fn = log_diagnostic;
    for (uint16_t stack_mode : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.makefile) + " stack_mode " + std::to_string(stack_mode));
            write_file("makefile", c.makefile);
            events.clear();
            TestHost host;
            host.run_options = &options;
            // The ordinary output function stays in place, so diagnostic text sent to both
            // functions would show up as an extra "output: " entry.
            host.callbacks.output_fn = log_output;
            host.callbacks.message_fn = log_message;
            host.callbacks.stack_mode = stack_mode;
            EXPECT_EQ(host.run(c.args), c.status);
            EXPECT_EQ(events, c.events);
        }
    }
}

TEST(Diagnostics, TheDiagnosticOutputFunctionIsCalledWithoutAnOutputFunction) {
    TempDir dir;
    write_file("makefile", "all: c\n");
    TarvoRunOptions options = TARVO_RUN_OPTIONS_INIT;
    options.diagnostic_output_fn = record_diagnostic_output;
    TestHost host;
    host.run_options = &options;
    // With no output function the printed diagnostic must still arrive through the other one,
    // complete with its CR LF.
    host.callbacks.output_fn = nullptr;
    EXPECT_EQ(host.run({}), 1);
    EXPECT_EQ(host.diagnostic_output, "Error: don't know how to make 'c'\r\n");
    EXPECT_EQ(host.output, "");
}
