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

void log_output(const char* text) {
    if (events.empty() || events.back().rfind("output: ", 0) != 0) events.emplace_back("output: ");
    events.back() += text;
}

void log_message(const MessageRecord* record) { events.push_back(std::string("message: ") + record->text); }

}  // namespace

TEST(Diagnostics, TheMessageRecordComesBeforeThePrintedText) {
    struct Case {
        const char* makefile;
        std::vector<std::string> args;
        std::vector<std::string> events;
    };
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
