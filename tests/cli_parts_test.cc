// The pieces of the tarvo command that need no process: the line-end filter
// of its standard output and the escape sequences it takes out, the JSON
// form of a message, the note on habits of other makes, the order of a
// diagnostic's report and the status line's text.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <future>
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

// Only a CR directly before an LF is dropped. A CR that ends a piece can't be judged until the
// next byte comes or finish() says that none will, so the filter carries state from one put() to
// the next.
TEST(CliLineEnds, CrLfBecomesLfAlsoAcrossPiecesAndOtherCrsStay) {
    struct Case {
        std::vector<const char*> pieces;
        const char* written;
    };
    // In the last case each CR is a piece of its own. The second CR proves that the first one
    // stays, so the first is written and the second held; the LF then swallows the second, which
    // leaves "\r\n". Likewise "\r\r\n" after the b loses one CR, not both.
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
        // This must come before the close and the read: a CR still held, as in {"x\r"}, reaches
        // the file only here.
        filter.finish();
        ::close(fd);
        EXPECT_EQ(read_file("out"), c.written);
    }
    // Pieces longer than the filter gathers for one write, with line ends
    // on both sides of where it writes out.
    std::string long_piece, written;
    // The lines have 0 to 6 x's in turn, so their ends fall at shifting offsets. The loop gives
    // 3500 bytes of input (2100 x's and 700 CR LF pairs) and 2800 bytes of expected output.
    for (int i = 0; i < 700; ++i) {
        long_piece += std::string(i % 7, 'x') + "\r\n";
        written += std::string(i % 7, 'x') + "\n";
    }
    // The piece ends in a CR whose LF is the next put(), so the pair is also split after a large
    // write. The expected text already has the single LF.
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

namespace {

// What a filter that takes out escape sequences writes of the pieces.
std::string stripped(const std::vector<std::string>& pieces) {
    TempDir dir;
    int fd = ::open("out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // An ASSERT here would not compile, since gtest's fatal assertions return without a value and
    // this function returns a string.
    EXPECT_GE(fd, 0);
    tarvo_cli::LineEndFilter filter(fd);
    // Set before the first piece, so that the whole text passes through the stripping.
    filter.strip_escapes(true);
    for (const std::string& piece : pieces) filter.put(piece.c_str());
    filter.finish();
    ::close(fd);
    return read_file("out");
}

}  // namespace

// The filter has to remember how far into a sequence it is when a piece ends. What is inside a
// sequence is dropped as it comes, and text on either side is joined with nothing in between.
TEST(CliEscapes, SequencesGoWholeAlsoWhenSplitBetweenPieces) {
    struct Case {
        std::vector<std::string> pieces;
        const char* written;
    };
    // In "\0337" the octal escape ends after three digits, so it is ESC followed by the character
    // 7, a two-byte sequence like ESC M and ESC =, while ESC ( B takes three bytes. An ESC inside
    // an unfinished sequence starts a new one: "\033\033[0mx" leaves x. A sequence still open at
    // finish() is dropped, so "a\033[1" leaves a.
    for (const Case& c : {Case{{"a\033[31mred\033[0m\r\n"}, "ared\n"},
                          Case{{"a\033[", "31mred\r\n"}, "ared\n"},
                          Case{{"a\033", "[1;31", "m", "b"}, "ab"},
                          Case{{"\033[?25l\033[2Kx\033[38;5;196m"}, "x"},
                          // A compiler's hyperlink, ended by ST or by BEL.
                          Case{{"see \033]8;;http://x/y\033\\here\033]8;;\033\\ now"}, "see here now"},
                          Case{{"\033]8;;http://", "x\033", "\\link\033]0;title\007."}, "link."},
                          Case{{"\033(Bd\033Me\0337f\033=g"}, "defg"},
                          // A sequence broken off by a byte it cannot hold
                          // ends there, the byte kept; so does a control
                          // string at a line end.
                          Case{{"a\033[31\r\nb"}, "a\nb"},
                          Case{{"\033]stray\r\nnext"}, "\nnext"},
                          Case{{"\033\033[0mx\033\tt"}, "x\tt"},
                          Case{{"\033]8;;u\033[1mbold"}, "bold"},
                          // A CR is held across a piece that was all escape.
                          Case{{"a\r", "\033[0m", "\n"}, "a\n"},
                          Case{{"caf\xc3\xa9\033[1m\xe2\x82\xac"}, "caf\xc3\xa9\xe2\x82\xac"},
                          Case{{"a\033[1"}, "a"}}) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(stripped(c.pieces), c.written);
    }
    // Across the parts the filter strips at a time, a sequence and a CR LF.
    std::string piece = std::string(1021, 'x') + "\033[1;31m" + std::string(1020, 'y') + "\r\n";
    // Counted from 0, the colour sequence takes bytes 1021 to 1027 of the piece and so lies across
    // byte 1024; the CR and LF are bytes 2048 and 2049.
    EXPECT_EQ(stripped({piece}), std::string(1021, 'x') + std::string(1020, 'y') + "\n");
    piece = std::string(1023, 'x') + "\r\n\033[0m";
    // Here the CR is byte 1023 and its LF byte 1024, so the pair lies on both sides of a 1024-byte
    // boundary. The sequence after it must leave nothing behind.
    EXPECT_EQ(stripped({piece}), std::string(1023, 'x') + "\n");
    // Not told to, the filter keeps them.
    TempDir dir;
    int fd = ::open("out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    tarvo_cli::LineEndFilter filter(fd);
    // There is no finish() here: the piece ends in an LF, so no CR is pending, and put() alone
    // must have brought the text to the file. Line ends are still converted when escapes are kept.
    filter.put("a\033[31mb\033]8;;u\033\\\r\n");
    ::close(fd);
    EXPECT_EQ(read_file("out"), "a\033[31mb\033]8;;u\033\\\n");
}

// The product files (compile_commands.json, the timeline) keep well-formed
// UTF-8 as it is, for their readers decode it; a byte that is not part of it
// is escaped, so that the file stays valid JSON.
TEST(CliJsonText, KeepsWellFormedUtf8AndEscapesStrayBytes) {
    struct Case { const char* text; const char* json; };
    // Well-formed means more than having the right bit patterns. C3 lacks its second byte, C0 AF
    // is an overlong form, ED A0 80 would be a surrogate, and FF never occurs in UTF-8. Each byte
    // of such a run is escaped by itself, so ED A0 80 becomes three escapes and not one.
    for (const Case& c : {Case{"caf\xc3\xa9", "\"caf\xc3\xa9\""}, Case{"\xe2\x82\xac\xf0\x9f\x99\x82", "\"\xe2\x82\xac\xf0\x9f\x99\x82\""},
                          Case{"\xc3", "\"\\u00c3\""}, Case{"\xc0\xaf", "\"\\u00c0\\u00af\""},
                          Case{"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""}, Case{"\xff!", "\"\\u00ff!\""}}) {
        SCOPED_TRACE(c.text);
        std::string json;
        tarvo_cli::append_json_string(json, c.text);
        EXPECT_EQ(json, c.json);
    }
}

namespace {

// Builds an event as the library would hand it over. Passing nullptr for target, file or reason
// stands for "not known"; the tests use line -1 along with a null file.
TarvoProblemEvent problem(int32_t kind, const char* text, const char* file, int32_t line, int32_t status,
                          const char* target, const char* reason = nullptr) {
    // The struct's own size goes first. The member after target depends on it: 0 when there is a
    // target, -1 when there is none.
    return {sizeof(TarvoProblemEvent), kind, text, file, line, status, target, target ? 0 : -1, 0, reason};
}

}  // namespace

// Unlike append_json_string, this form escapes bytes from 0x80 up even where they could be part of
// UTF-8, so the message is pure ASCII. The reason given to the event does not appear in the JSON.
TEST(CliJsonMessage, EscapesEveryByteOutsidePrintableAscii) {
    TarvoProblemEvent event =
        problem(MESSAGE_COMMAND_FAILED, "a\"b\\c\n\x01\x7f\xff", "f.mk", 3, 7, "t\x01\"", "permission denied");
    EXPECT_EQ(tarvo_cli::problem_json(event),
              "{\"kind\":0,\"kind_name\":\"command-failed\",\"text\":\"a\\\"b\\\\c\\u000a\\u0001\\u007f\\u00ff\","
              "\"file\":\"f.mk\",\"line\":3,\"target\":\"t\\u0001\\\"\",\"status\":7}\n");
    event = problem(MESSAGE_ERROR, "", "sub/\xe9.mk", 12, 1, nullptr);
    std::string json = tarvo_cli::problem_json(event);
    ASSERT_EQ(json.back(), '\n');
    // The closing newline ends the message's line and is not part of the object, so it is cut off
    // before parsing.
    auto object = parse_json_object(json.substr(0, json.size() - 1));
    ASSERT_TRUE(object);
    EXPECT_EQ(object->at("file").text, "sub/\xe9.mk");
    EXPECT_EQ(object->at("line").number, 12);
    EXPECT_EQ(object->at("text").text, "");
    EXPECT_EQ(object->at("kind_name").text, "error");
    EXPECT_EQ(object->at("target").kind, JsonValue::NULL_VALUE);
    // The event does carry status 1, but the key is written for a failed command and left out for
    // an error.
    EXPECT_EQ(object->count("status"), 0u);
}

namespace {

// Whether the user's guide has a heading whose link anchor is anchor: its
// text in lower case, blanks as "-", other punctuation dropped.
bool guide_has_section(const std::string& anchor) {
    std::ifstream in(std::string(TARVO_SOURCE_DIR) + "/docs/makefiles.md");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("#", 0) != 0) continue;
        std::string slug;
        // The text after the # signs still begins with a blank, which turns into a leading "-".
        // "## Pattern rules" gives "-pattern-rules", and the comparison below skips that first
        // dash.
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
    // Position on the line decides: "X ?= $(wildcard *.c)" is reported for ?=, not for the
    // function. A % inside a function call makes no pattern rule, and a pattern rule is quoted
    // only up to its ";". Directives must match as whole words, so "endiff" gives nothing, and
    // neither does a substitution such as $(OBJ:.c=.o).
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
        // The note sends the user to this heading, so renaming a section of the guide without
        // changing the note fails here.
        if (c.anchor) {
            EXPECT_TRUE(guide_has_section(c.anchor)) << c.anchor;
        }
        // Stays empty for a line without a foreign construct, which is how dialect_note reports
        // that it has nothing to say.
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
    // first_make_argument is an index into argv. With "--private-stack -- --json" it is 3, past
    // the dropped "--", and the --json there is left for make, so json stays false. Reading stops
    // at an unknown option: --bad leaves the index at 2 and the --private-stack after it unread.
    for (const Case& c : {Case{{"tarvo"}, 1, false, false, ""},
                          Case{{"tarvo", "--json", "all"}, 2, true, false, ""},
                          Case{{"tarvo", "-f", "--json"}, 1, false, false, ""},
                          Case{{"tarvo", "--private-stack", "--", "--json"}, 3, false, true, ""},
                          Case{{"tarvo", "--json", "--bad", "--private-stack"}, 2, true, false,
                               "unknown option '--bad'"},
                          Case{{"tarvo", "-", "--json"}, 1, false, false, ""}}) {
        SCOPED_TRACE(c.argv.size());
        std::vector<char*> argv;
        // The cast is there because the parser takes argv as main does; the strings are literals,
        // so nothing may write to them.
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

// Global because keep_lines is a plain function and has no other place to collect into. Each case
// has to clear it first.
std::string report_lines;

void keep_lines(const char* data, std::size_t size) { report_lines.append(data, size); }

}  // namespace

TEST(CliDiagnosticReport, EachProblemIsWrittenAtItsPlaceWithItsTarget) {
    using Report = tarvo_cli::DiagnosticReport;
    struct Case {
        const char* name;
        std::function<void(Report&)> events;
        std::string lines;
    };
    // Failures come out in the order they were reported, not by line number: m:5 stands before
    // m:2.
    const std::vector<Case> cases = {
        {"a failed command at its line",
         [](Report& r) { r.problem(problem(MESSAGE_COMMAND_FAILED, "sh --- errorlevel 3", "f.mk", 3, 3, "all")); },
         "f.mk:3: *** [all] sh --- errorlevel 3\n"},
        {"a program that could not start: its reason in place of its status",
         [](Report& r) {
             r.problem(problem(MESSAGE_COMMAND_FAILED, "./x --- errorlevel 1", "f.mk", 3, 1, "all",
                               "permission denied"));
         },
         "f.mk:3: *** [all] cannot start './x': permission denied\n"},
        {"no place known",
         [](Report& r) { r.problem(problem(MESSAGE_COMMAND_FAILED, "cc --- errorlevel 1", nullptr, -1, 1, "b")); },
         "tarvo: *** [b] cc --- errorlevel 1\n"},
        {"no target either",
         [](Report& r) { r.problem(problem(MESSAGE_COMMAND_FAILED, "cc --- errorlevel 2", nullptr, -1, 2, nullptr)); },
         "tarvo: *** cc --- errorlevel 2\n"},
        {"two failures, each with its own target",
         [](Report& r) {
             r.problem(problem(MESSAGE_COMMAND_FAILED, "cc --- errorlevel 4", "m", 5, 4, "b"));
             r.problem(problem(MESSAGE_COMMAND_FAILED, "cc --- errorlevel 3", "m", 2, 3, "a"));
         },
         "m:5: *** [b] cc --- errorlevel 4\nm:2: *** [a] cc --- errorlevel 3\n"},
        {"an error among a target's commands has no place",
         [](Report& r) { r.problem(problem(MESSAGE_ERROR, "set needs NAME=value, not 'x'", nullptr, -1, 1, "all")); },
         "tarvo: error: set needs NAME=value, not 'x'\n"},
        {"an argument error waits for its usage text",
         [](Report& r) {
             // The error's text ends in "\n" while the printed copy ends in "\r\n" and arrives in
             // pieces. The report must still recognise the copy after "Command error: ", so that
             // the error appears once, below the usage text.
             r.problem(problem(MESSAGE_ERROR, "bad macro definition '=x'\n", nullptr, -1, 1, nullptr));
             r.printed("usage\r\n");
             r.printed("line 2");
             r.printed("\r\nCommand error: ");
             r.printed("bad macro definition '=x'\r\n");
             r.write_pending();
         },
         "usage\nline 2\ntarvo: error: bad macro definition '=x'\n"},
        {"a switch that does not exist is one line, -? keeps the usage text",
         [](Report& r) {
             // Both words go through the same report one after the other, so what was dropped for
             // -x must not carry over and swallow the usage text of -?.
             for (const char* word : {"-x", "-?"}) {
                 std::string text = std::string("undefined switch '") + word + "'";
                 r.problem(problem(MESSAGE_ERROR, (text + "\n").c_str(), nullptr, -1, 1, nullptr));
                 r.printed("usage\r\nCommand error: ");
                 r.printed((text + "\r\n").c_str());
             }
         },
         "tarvo: error: unknown option '-x' (tarvo --help lists them)\n"
         "usage\ntarvo: error: undefined switch '-?'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        report_lines.clear();
        Report report(false, keep_lines);
        c.events(report);
        // Writes out what a case left waiting. The usage text case has already called it, so a
        // second call must add nothing.
        report.write_pending();
        EXPECT_EQ(report_lines, c.lines);
    }
}

TEST(CliJsonText, EscapesQuoteBackslashAndControlCharactersAndReadsBackTheSame) {
    // The length 6 is needed for the text with a NUL: without it the string would end at "nul".
    for (std::string text : {std::string("plain"), std::string("src\\x.obj"), std::string("say \"hi\""),
                             std::string("tab\tline\nend\r"), std::string("\x01\x1f\x7f"),
                             std::string("nul\0in", 6), std::string("caf\xc3\xa9")}) {
        std::string json;
        tarvo_cli::append_json_string(json, text);
        // The cast matters where char is signed: the byte C3 would be -61 there and count as a
        // control character.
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
    // The whole line is 31 characters. Width 32 shows all of it, width 31 cuts it to 30 and width
    // 12 to 11, one less than the width each time. Seconds are not turned into minutes, and with
    // nothing running the name and its time are left out.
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

// The note's line is read again after the run: a makefile that is a FIFO
// was read up by the run, and opening it again would wait for a writer.
TEST(DialectNote, AMakefileThatIsNoPlainFileGivesNoLine) {
    TempDir dir;
    ASSERT_EQ(::mkfifo("fifo.mk", 0600), 0);
    // Runs on another thread so that a reader stuck in opening the FIFO shows up as a timeout and
    // doesn't hang the test.
    auto line = std::async(std::launch::async, [] { return tarvo_cli::makefile_line("fifo.mk", 1); });
    bool answered = line.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Opening the write end lets the blocked open return, and closing it gives the reader end of
    // file. Without this, get() below would wait for ever.
    if (!answered) ::close(::open("fifo.mk", O_WRONLY));  // lets the reader go
    EXPECT_TRUE(answered);
    EXPECT_EQ(line.get(), std::nullopt);
    write_file("plain.mk", "a\nb\n");
    // Lines are counted from 1, and the line comes back without its newline.
    EXPECT_EQ(tarvo_cli::makefile_line("plain.mk", 2), std::optional<std::string>("b"));
}
