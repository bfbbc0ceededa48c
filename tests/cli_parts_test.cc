// The pieces of the tarvo command that need no process: the line-end filter
// of its standard output and the JSON form of a message.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../cli/console_output.h"
#include "../cli/host_options.h"
#include "../cli/json_message.h"
#include "../cli/json_text.h"
#include "support/json_line.h"
#include "support/json_value.h"
#include "support/temp_dir.h"

using namespace tarvo_test;

TEST(CliLineEnds, CrLfBecomesLfAlsoAcrossPiecesAndOtherCrsStay) {
    struct Case {
        std::vector<const char*> pieces;
        const char* written;
    };
    for (const Case& c : {Case{{"a\r\n", "b\r\n"}, "a\nb\n"},
                          Case{{"a\r", "\nb"}, "a\nb"},          // the CR held for the next piece
                          Case{{"a\r", "b\r", ""}, "a\rb\r"},    // no LF followed: the CRs stay
                          Case{{"a\r\rb\r\r\n"}, "a\r\rb\r\n"},
                          Case{{"x\r"}, "x\r"},                  // written at the end of the run
                          Case{{"\r", "\r", "\n"}, "\r\n"}}) {
        SCOPED_TRACE(c.written);
        TempDir dir;
        int fd = ::open("out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        tarvo_cli::LineEndFilter filter(fd);
        for (const char* piece : c.pieces) filter.put(piece);
        filter.finish();
        ::close(fd);
        EXPECT_EQ(read_file("out"), c.written);
    }
}

TEST(CliJsonMessage, EscapesEveryByteOutsidePrintableAscii) {
    MessageRecord record{1, "a\"b\\c\n\x01\x7f\xff", MESSAGE_COMMAND_FAILED, nullptr, -1, 0xFFFF, 0};
    EXPECT_EQ(tarvo_cli::message_json(record),
              "{\"kind\":0,\"text\":\"a\\\"b\\\\c\\u000a\\u0001\\u007f\\u00ff\",\"file\":null,\"line\":-1}\n");
    record.file_name = "sub/\xe9.mk";
    record.line = 12;
    record.kind = MESSAGE_ERROR;
    record.text = "";
    std::string json = tarvo_cli::message_json(record);
    ASSERT_EQ(json.back(), '\n');
    auto object = parse_json_object(json.substr(0, json.size() - 1));
    ASSERT_TRUE(object);
    EXPECT_EQ(object->at("file").text, "sub/\xe9.mk");
    EXPECT_EQ(object->at("line").number, 12);
    EXPECT_EQ(object->at("text").text, "");
}

TEST(CliHostOptions, OnlyTheFrontIsReadAndALoneDoubleDashIsDropped) {
    struct Case {
        std::vector<const char*> argv;
        int first_make_argument;
        bool json;
        bool private_stack;
        const char* error;
    };
    for (const Case& c : {Case{{"tarvo"}, 1, false, false, ""},
                          Case{{"tarvo", "--json", "all"}, 2, true, false, ""},
                          Case{{"tarvo", "-f", "--json"}, 1, false, false, ""},
                          Case{{"tarvo", "--private-stack", "--", "--json"}, 3, false, true, ""},
                          Case{{"tarvo", "--json", "--bad", "--private-stack"}, 2, true, false,
                               "unknown option '--bad'"},
                          Case{{"tarvo", "-", "--json"}, 1, false, false, ""}}) {
        SCOPED_TRACE(c.argv.size());
        std::vector<char*> argv;
        for (const char* a : c.argv) argv.push_back(const_cast<char*>(a));
        tarvo_cli::HostOptions options =
            tarvo_cli::parse_host_options(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(options.first_make_argument, c.first_make_argument);
        EXPECT_EQ(options.json, c.json);
        EXPECT_EQ(options.private_stack, c.private_stack);
        EXPECT_EQ(options.error, c.error);
    }
}

TEST(CliJsonText, EscapesQuoteBackslashAndControlCharactersAndReadsBackTheSame) {
    for (std::string text : {std::string("plain"), std::string("src\\x.obj"), std::string("say \"hi\""),
                             std::string("tab\tline\nend\r"), std::string("\x01\x1f\x7f"),
                             std::string("nul\0in", 6), std::string("caf\xc3\xa9")}) {
        std::string json;
        tarvo_cli::append_json_string(json, text);
        for (char c : json) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << json;
        std::optional<Json> back = parse_json(json);
        ASSERT_TRUE(back) << json;
        EXPECT_EQ(back->text, text);
    }
}
