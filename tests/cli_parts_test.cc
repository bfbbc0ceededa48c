// The pieces of the tarvo command that need no process: the line-end filter
// of its standard output, the JSON form of a message, the note on habits of
// other makes, the order of a diagnostic's report and the status line's text.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "../cli/console_output.h"
#include "../cli/diagnostic_report.h"
#include "../cli/dialect_note.h"
#include "../cli/host_options.h"
#include "../cli/json_message.h"
#include "../cli/json_text.h"
#include "../cli/status_line.h"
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
    // Pieces longer than the filter gathers for one write, with line ends
    // on both sides of where it writes out.
    std::string long_piece, written;
    for (int i = 0; i < 700; ++i) {
        long_piece += std::string(i % 7, 'x') + "\r\n";
        written += std::string(i % 7, 'x') + "\n";
    }
    long_piece += std::string(5000, 'y') + "\r";
    written += std::string(5000, 'y') + "\n";
    TempDir dir;
    int fd = ::open("out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    tarvo_cli::LineEndFilter filter(fd);
    filter.put(long_piece.c_str());
    filter.put("\n");
    filter.finish();
    ::close(fd);
    EXPECT_EQ(read_file("out"), written);
}

// The product files (compile_commands.json, the timeline) keep well-formed
// UTF-8 as it is, for their readers decode it; a byte that is not part of it
// is escaped, so that the file stays valid JSON.
TEST(CliJsonText, KeepsWellFormedUtf8AndEscapesStrayBytes) {
    struct Case { const char* text; const char* json; };
    for (const Case& c : {Case{"caf\xc3\xa9", "\"caf\xc3\xa9\""}, Case{"\xe2\x82\xac\xf0\x9f\x99\x82", "\"\xe2\x82\xac\xf0\x9f\x99\x82\""},
                          Case{"\xc3", "\"\\u00c3\""}, Case{"\xc0\xaf", "\"\\u00c0\\u00af\""},
                          Case{"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""}, Case{"\xff!", "\"\\u00ff!\""}}) {
        SCOPED_TRACE(c.text);
        std::string json;
        tarvo_cli::append_json_string(json, c.text);
        EXPECT_EQ(json, c.json);
    }
}

TEST(CliJsonMessage, EscapesEveryByteOutsidePrintableAscii) {
    MessageRecord record{1, "a\"b\\c\n\x01\x7f\xff", MESSAGE_COMMAND_FAILED, nullptr, -1, 0xFFFF, 0};
    EXPECT_EQ(tarvo_cli::message_json(record, "t\x01\""),
              "{\"kind\":0,\"kind_name\":\"command-failed\",\"text\":\"a\\\"b\\\\c\\u000a\\u0001\\u007f\\u00ff\","
              "\"file\":null,\"line\":-1,\"target\":\"t\\u0001\\\"\",\"status\":null}\n");
    record.file_name = "sub/\xe9.mk";
    record.line = 12;
    record.kind = MESSAGE_ERROR;
    record.text = "";
    std::string json = tarvo_cli::message_json(record, nullptr);
    ASSERT_EQ(json.back(), '\n');
    auto object = parse_json_object(json.substr(0, json.size() - 1));
    ASSERT_TRUE(object);
    EXPECT_EQ(object->at("file").text, "sub/\xe9.mk");
    EXPECT_EQ(object->at("line").number, 12);
    EXPECT_EQ(object->at("text").text, "");
    EXPECT_EQ(object->at("kind_name").text, "error");
    EXPECT_EQ(object->at("target").kind, JsonValue::NULL_VALUE);
    EXPECT_EQ(object->count("status"), 0u);
}

TEST(CliJsonMessage, TheStatusOfAFailedCommandIsReadFromTheEndOfItsText) {
    struct Case {
        const char* text;
        std::optional<int> status;
    };
    for (const Case& c : {Case{"cc --- errorlevel 1", 1}, Case{"a --- errorlevel 2 --- errorlevel 255", 255},
                          Case{"sh --- errorlevel -3", -3}, Case{"sh --- errorlevel ", std::nullopt},
                          Case{"sh --- errorlevel 4x", std::nullopt}, Case{"sh", std::nullopt},
                          Case{"sh --- errorlevel 99999999999", std::nullopt}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tarvo_cli::failed_command_status(c.text), c.status);
    }
}

namespace {

// Whether the user's guide has a heading whose link anchor is anchor: its
// text in lower case, blanks as "-", other punctuation dropped.
bool guide_has_section(const std::string& anchor) {
    std::ifstream in(std::string(TARVO_SOURCE_DIR) + "/docs/makefiles.md");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("#", 0) != 0) continue;
        std::string slug;
        for (char c : line.substr(line.find_first_not_of('#')))
            if (std::isalnum(static_cast<unsigned char>(c))) slug += static_cast<char>(std::tolower(c));
            else if (c == ' ' || c == '-') slug += '-';
        if (slug.substr(slug.find_first_not_of('-')) == anchor) return true;
    }
    return false;
}

}  // namespace

TEST(CliDialectNote, NamesTheFirstConstructOfOtherMakesOnTheLine) {
    struct Case {
        const char* line;
        const char* construct;  // nullptr: no note
        const char* anchor;
    };
    for (const Case& c : {
             Case{"CC := cc", ":=", "assignment-operators"},
             Case{"CFLAGS += -O2", "+=", "assignment-operators"},
             Case{"X ?= $(wildcard *.c)", "?=", "assignment-operators"},
             Case{"%.o: %.c", "%.o: %.c", "pattern-rules"},
             Case{"lib/%.o : %.c ; cc -c $<", "lib/%.o : %.c", "pattern-rules"},
             Case{"  ifeq ($(CC),gcc)", "ifeq", "conditionals"},
             Case{"ifdef DEBUG", "ifdef", "conditionals"},
             Case{"endif", "endif", "conditionals"},
             Case{"all: $(patsubst %.c,%.o,$(SRC))", "$(patsubst ...)", "functions"},
             Case{"SRC = ${shell ls}", "${shell ...)", "functions"},
             Case{".PHONY: all clean", ".PHONY", "phony-targets"},
             Case{"all: $(OBJ:.c=.o)", nullptr, nullptr},
             Case{"OBJ = $(SRC: =)", nullptr, nullptr},
             Case{"endiff: x", nullptr, nullptr},
             Case{"all: main.o", nullptr, nullptr},
         }) {
        SCOPED_TRACE(c.line);
        if (c.anchor) {
            EXPECT_TRUE(guide_has_section(c.anchor)) << c.anchor;
        }
        std::string expected;
        if (c.construct)
            expected = std::string("note: '") + c.construct +
                       "' is not part of this makefile dialect; see docs/makefiles.md#" + c.anchor + "\n";
        EXPECT_EQ(tarvo_cli::dialect_note(c.line), expected);
    }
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

namespace {

std::string report_lines;

void keep_lines(const char* data, std::size_t size) { report_lines.append(data, size); }

MessageRecord failed(const char* text) { return {1, text, MESSAGE_COMMAND_FAILED, nullptr, -1, 0xFFFF, 0}; }

TarvoTargetEvent done(const char* target, int32_t status) {
    return {sizeof(TarvoTargetEvent), target, status, 0, 1, 0, 0};
}

}  // namespace

TEST(CliDiagnosticReport, AFailedCommandNamesItsTargetWhicheverOrderTheEventsComeIn) {
    using Report = tarvo_cli::DiagnosticReport;
    struct Case {
        const char* name;
        bool parallel;
        std::function<void(Report&)> events;
        std::string lines;
    };
    const std::vector<Case> cases = {
        {"serial: the last target named, whatever the events say", false,
         [](Report& r) {
             r.target_started("a");
             r.target_started("b");
             r.target_done(done("a", 2));
             r.message(failed("sh --- errorlevel 2"));
         },
         "tarvo: *** [b] sh --- errorlevel 2\n"},
        {"parallel: the event before the message", true,
         [](Report& r) {
             r.target_started("b");
             r.target_started("c");
             r.target_done(done("b", 2));
             r.message(failed("sh --- errorlevel 2"));
         },
         "tarvo: *** [b] sh --- errorlevel 2\n"},
        {"parallel: the event after the message", true,
         [](Report& r) {
             r.target_started("b");
             r.target_started("c");
             r.message(failed("sh --- errorlevel 2"));
             r.target_done(done("c", 0));
             r.target_done(done("b", 2));
         },
         "tarvo: *** [b] sh --- errorlevel 2\n"},
        {"parallel: two failures, matched by status", true,
         [](Report& r) {
             r.target_done(done("a", 3));
             r.target_done(done("b", 4));
             r.message(failed("cc --- errorlevel 4"));
             r.message(failed("cc --- errorlevel 3"));
         },
         "tarvo: *** [b] cc --- errorlevel 4\ntarvo: *** [a] cc --- errorlevel 3\n"},
        {"parallel: no event before the next output", true,
         [](Report& r) {
             r.target_started("z");
             r.message(failed("cc --- errorlevel 1"));
             r.write_pending();
             r.target_done(done("late", 1));
         },
         "tarvo: *** [z] cc --- errorlevel 1\n"},
        {"an argument error waits for its usage text", false,
         [](Report& r) {
             r.message({1, "undefined switch '-x'\n", MESSAGE_ERROR, nullptr, -1, 0xFFFF, 0});
             r.printed("usage\r\n");
             r.printed("line 2");
             r.printed("\r\nCommand error: ");
             r.printed("undefined switch '-x'\r\n");
             r.write_pending();
         },
         "usage\nline 2\ntarvo: error: undefined switch '-x'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        report_lines.clear();
        Report report(false, c.parallel, keep_lines);
        c.events(report);
        report.write_pending();
        EXPECT_EQ(report_lines, c.lines);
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

TEST(CliStatusLine, GivesDoneOfTotalTheRunningCountAndTheLongestRunning) {
    const std::string whole = "[24/36] 8 running, ldblib.o 6 s";
    struct Case {
        tarvo_cli::StatusCounts counts;
        std::size_t width;
        std::string text;
    };
    for (const Case& c : {Case{{24, 36, 8, "ldblib.o", 6}, 80, whole},
                          Case{{3, 3, 0, "", 0}, 80, "[3/3] 0 running"},
                          Case{{0, 1, 1, "a", 61}, 80, "[0/1] 1 running, a 61 s"},
                          // Never as wide as the terminal: the cursor would wrap.
                          Case{{24, 36, 8, "ldblib.o", 6}, whole.size() + 1, whole},
                          Case{{24, 36, 8, "ldblib.o", 6}, whole.size(), whole.substr(0, whole.size() - 1)},
                          Case{{24, 36, 8, "ldblib.o", 6}, 12, "[24/36] 8 r"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tarvo_cli::status_text(c.counts, c.width), c.text);
    }
}
