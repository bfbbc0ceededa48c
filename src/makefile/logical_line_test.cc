/*
 * Drives read_logical_line over files written for each case and checks the joined text together
 * with the reader's line counter. Most tests go through lines_of, which turns a whole file into
 * one string: its lines with their numbers, or the fatal message that ended the run. That message
 * arrives through the callback set in SetUp, and last_message carries it to lines_of. The last
 * test leaves the reader out and checks how far InputStream::take_line_text scans.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/end_run.h"
#include "host/instance.h"
#include "support/in_run.h"
#include "makefile/reader.h"
#include "runtime/input_stream.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using tarvo_test::TempDir;
using tarvo_test::write_file;

// Not cleared between cases, so it has a meaning only once a RunEnded has been caught.
std::string last_message;
void capture_message(const MessageRecord* record) { last_message = record->text; }

class ReadLogicalLine : public tarvo_test::InRunTest {
protected:
    void SetUp() override {
        InRunTest::SetUp();
        instance->live.message_fn = capture_message;
    }

    // Every logical line of content, each followed by "|" and the line
    // number after it; or "error: " and the message.
    std::string lines_of(const std::string& content) {
        write_file("lines.mak", content);
        ReaderState& state = run().reader;
        // read_logical_line only adds to this counter, which outlives the stream, so without the
        // reset a second file in the same test would go on from the first one's number.
        state.line_number = 0;
        std::string result;
        try {
            InputStream in("lines.mak");
            while (read_logical_line(in)) {
                result += std::string(state.line_buffer) + "|" + std::to_string(state.line_number) + "\n";
                // Equal sizes show that the NUL written by finish() stands at state.length and
                // that none comes earlier.
                EXPECT_EQ(std::string(state.line_buffer).size(), state.length);
            }
        } catch (const RunEnded&) {
            // Lines gathered before the failure are left out. The number already counts the
            // failing line, because the reader adds one before it raises the error.
            return "error: " + last_message + " on " + std::to_string(state.line_number);
        }
        return result;
    }

    TempDir dir_;
};

TEST_F(ReadLogicalLine, CommentsContinuationsAndLineEnds) {
    struct Case {
        const char* name;
        std::string content;
        std::string lines;
    };
    // In "continuation" the space before the backslash stays and the backslash becomes another,
    // hence two spaces before "b" and before "c"; the number is 3, the last physical line joined.
    // In "continuation into comment line" the "#" trims both of those spaces again, which leaves
    // "a:".
    for (const Case& c : {
             Case{"plain", "a\nb\n", "a|1\nb|2\n"},
             {"empty and comment lines skipped", "\n# c\n   # c\na\n\n", "a|4\n"},
             {"blank line is a line", "  \t\n", "  \t|1\n"},
             {"comment and white before it dropped", "a = 1  # c\n", "a = 1|1\n"},
             {"escaped hash", "a\\#b !#c\n", "a#b #c|1\n"},
             {"backslash elsewhere kept", "a\\b!c\n", "a\\b!c|1\n"},
             {"continuation", "a: \\\n   b \\\n\tc\n", "a:  b  c|3\n"},
             {"bang continuation", "\tcmd!\n  more\n", "\tcmd more|2\n"},
             {"continuation after comment", "a: \\ # c\n b\n", "a:  b|2\n"},
             {"continuation into comment line", "a: \\\n # c\nb\n", "a:|2\nb|3\n"},
             {"carriage returns dropped", "a\r\nb\r\\\r\nc\r\n", "a|1\nb c|3\n"},
             {"ctrl-z ends the file", "a\n\x1a" "b\n", "a|1\n"},
             {"ctrl-z inside a line", "ab\x1a" "cd\n", "ab|1\n"},
             {"carriage returns inside a line", "a\rb\r\rc # \rd\n", "abc|1\n"},
             {"last line without line feed", "a\nb: c", "a|1\nb: c|2\n"},
             {"last line a comment", "a\n# c", "a|1\n"},
             {"continuation at the end", "a \\\n", "a  |1\n"},
             {"continuation at the end without line feed", "a \\", "a  |1\n"},
             {"bang at the end without line feed", "a!", "a |1\n"},
             {"nul byte", std::string("a\nb\0c\n", 6), "error: NUL byte in makefile 'lines.mak' on 2"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines_of(c.content), c.lines);
    }
}

TEST_F(ReadLogicalLine, SequencesAcrossBlockBoundaries) {
    // Each tricky sequence is placed so that the 64 KiB block ends at every
    // point inside it.
    const std::string sequences[] = {"x\\\r\n  y # z\r\n", "p\\#q !#r\n", "s \\\n\n"};
    const std::string expected[] = {"x y|2\n", "p#q #r|1\n", "s  |2\n"};
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t shift = 0; shift < sequences[k].size() + 1; ++shift) {
            SCOPED_TRACE(k * 100 + shift);
            // The comment line and its line feed take BLOCK_SIZE - shift bytes, so exactly shift
            // bytes of the sequence come before the block boundary: none at shift 0, all of them
            // at the last shift. The comment yields no line but is counted, hence the 1 added to
            // the expected number.
            std::size_t pad = InputStream::BLOCK_SIZE - shift - 1;
            std::string content = std::string(pad, '#') + "\n" + sequences[k];
            std::string lines = lines_of(content);
            std::string line_part = expected[k].substr(0, expected[k].find('|'));
            int number = std::stoi(expected[k].substr(expected[k].find('|') + 1)) + 1;
            EXPECT_EQ(lines, line_part + "|" + std::to_string(number) + "\n");
        }
    }
}

TEST_F(ReadLogicalLine, AFileThatGrowsAfterOpeningIsReadWhole) {
    // The block is sized from the file's size at opening; what is added
    // later still arrives, in further blocks.
    for (std::size_t added : {std::size_t{10}, InputStream::SMALL_BLOCK, 3 * InputStream::BLOCK_SIZE}) {
        SCOPED_TRACE(added);
        write_file("grows.mak", "first\n");
        ReaderState& state = run().reader;
        state.line_number = 0;
        InputStream in("grows.mak");
        std::string tail = std::string(added, 'x') + "\nlast\n";
        write_file("grows.mak", "first\n" + tail);
        std::vector<std::string> lines;
        while (read_logical_line(in)) lines.emplace_back(state.line_buffer);
        EXPECT_EQ(lines, (std::vector<std::string>{"first", std::string(added, 'x'), "last"}));
    }
}

TEST_F(ReadLogicalLine, LongLinesAndManyContinuations) {
    std::string ten_mb(10u << 20, 'a');
    std::string lines = lines_of(ten_mb + "\n");
    EXPECT_EQ(lines.size(), ten_mb.size() + 3);
    std::string joined;
    for (int i = 0; i < 5000; ++i) joined += "w \\\n";
    lines = lines_of(joined + "end\n");
    // Each "w \" gives three characters, the "w", its space and the space that replaces the
    // backslash; then come "end" with three and "|5001" with its line feed, six.
    EXPECT_EQ(lines.size(), 5000 * 3 + 3 + 6);
    EXPECT_EQ(lines.substr(lines.size() - 11), "  end|5001\n");
}

TEST_F(ReadLogicalLine, ALineOverTheLimitIsAFatalError) {
    // One byte over the limit fails and exactly the limit passes, since the buffer may grow to
    // MAX_LINE_BYTES + 1 to leave room for the NUL. The content has no line feed, so the end of
    // the file ends the line; the 3 below is for "|1" and its line feed.
    std::string content(MAX_LINE_BYTES + 1, 'a');
    EXPECT_EQ(lines_of(content), "error: line of makefile 'lines.mak' is longer than 64 MiB on 1");
    content.resize(MAX_LINE_BYTES);
    EXPECT_EQ(lines_of(content).size(), MAX_LINE_BYTES + 3);
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

// The scans of many bytes at a time stop exactly where the byte-at-a-time
// one does, at every place in and across eight- and sixteen-byte blocks,
// with bytes next to the stop that could fool a word test (0x01 above, 0x80
// and 0xFF beside).
TEST(LineText, StopsWhereTheByteScanStops) {
    for (char stop : {'#', '\n', '\0', '\r', '\x1a'}) {
        for (std::size_t at = 1; at < 44; ++at) {
            std::string text(48, 'a');
            text[at] = stop;
            if (at + 1 < text.size()) text[at + 1] = '\x01';
            text[at - 1] = '\x80';
            text[text.size() - 1] = '\xff';
            InputStream in("line text", text.data(), text.size());
            ASSERT_NE(in.next(), InputStream::END);  // fills the block, takes the first byte
            // next() took byte 0, so with the stop at 5 the scan returns bytes 1 to 4, four in
            // all.
            EXPECT_EQ(in.take_line_text().size(), at - 1) << int(stop) << " at " << at;
        }
    }
}

}  // namespace
}  // namespace tarvo
