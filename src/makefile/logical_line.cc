// Logical lines: comments dropped, continuation lines joined, line feeds
// counted. The rules, character by character:
//   "#" starts a comment to the end of the physical line, and the white
//       space before it goes too; a backslash or "!" just before it makes it
//       a literal "#" and is itself dropped;
//   a backslash or "!" that ends a physical line joins the next one, in
//       place of that character one space, the next line's leading blanks
//       and tabs dropped;
//   a line with nothing stored (empty, or only a comment) is skipped.
#include <cstring>
#include <string_view>

#include "host/end_run.h"
#include "host/instance.h"
#include "makefile/read_recorder.h"
#include "makefile/reader.h"
#include "makefile/text.h"
#include "runtime/input_stream.h"
#include "runtime/memory.h"

namespace tarvo {

namespace {

constexpr std::size_t FIRST_LINE_CAPACITY = 256;

bool joins_next(char c) { return c == '\\' || c == '!'; }

class LineBuilder {
public:
    LineBuilder(ReaderState& state, InputStream& in) : state_(state), in_(in) { state_.length = 0; }

    std::size_t size() const { return state_.length; }
    char& last() { return state_.line_buffer[state_.length - 1]; }

    void store(int ch) {
        if (ch == '\0') fail_here("NUL byte in makefile '%s'");
        if (state_.length + 1 >= state_.capacity) {
            if (state_.length >= MAX_LINE_BYTES) fail_here("line of makefile '%s' is longer than 64 MiB");
            grow();
        }
        state_.line_buffer[state_.length++] = static_cast<char>(ch);
    }
    void store(std::string_view text) {
        if (text.size() < state_.capacity - state_.length) {
            std::memcpy(state_.line_buffer + state_.length, text.data(), text.size());
            state_.length += text.size();
            return;
        }
        for (char c : text) store(c);
    }
    void trim_white() {
        while (state_.length > 0 && is_white(last())) --state_.length;
    }
    void finish() {
        if (state_.capacity == 0) grow();
        state_.line_buffer[state_.length] = '\0';
    }

private:
    void grow() {
        std::size_t wanted = state_.capacity ? state_.capacity * 2 : FIRST_LINE_CAPACITY;
        if (wanted > MAX_LINE_BYTES + 1) wanted = MAX_LINE_BYTES + 1;
        state_.line_buffer = static_cast<char*>(realloc_or_die(state_.line_buffer, wanted));
        state_.capacity = wanted;
    }
    // The physical line being read has no line feed counted yet.
    [[noreturn]] void fail_here(const char* format) {
        ++state_.line_number;
        fatal_error(format, in_.name());
    }

    ReaderState& state_;
    InputStream& in_;
};

}  // namespace

bool read_logical_line(InputStream& in) {
    ReaderState& state = run().reader;
    LineBuilder line(state, in);
    bool mid_line = false;  // characters of a physical line read, no line feed yet
    int ch = in.next();
    for (;;) {
        if (ch == '#') {
            if (line.size() > 0 && joins_next(line.last())) {
                line.last() = '#';
                if (state.recorder) state.recorder->skip_byte(static_cast<uint32_t>(line.size()));
                mid_line = true;
                ch = in.next();
                continue;
            }
            line.trim_white();
            do ch = in.next();
            while (ch != '\n' && ch != InputStream::END);
        }
        if (ch == InputStream::END) break;
        if (ch == '\n') {
            ++state.line_number;
            mid_line = false;
            if (line.size() == 0) {
                ch = in.next();
                continue;
            }
            if (!joins_next(line.last())) {
                line.finish();
                return true;
            }
            line.last() = ' ';
            uint32_t column = 0;
            do {
                ch = in.next();
                mid_line = ch != '\n' && ch != InputStream::END;
            } while ((ch == ' ' || ch == '\t') && ++column);
            if (state.recorder) state.recorder->join_line(static_cast<uint32_t>(line.size()), column);
            continue;
        }
        mid_line = true;
        if (line.size() == 0) {
            state.first_line = state.line_number + 1;
            if (state.recorder) state.recorder->begin_line();
        }
        line.store(ch);
        // Most of a line is characters stored as they are: take them at once.
        line.store(in.take_line_text());
        ch = in.next();
    }
    if (line.size() == 0) return false;
    // The last line had no line feed: it is a line all the same, and counts,
    // and the end of the file ends it as a line feed would: a backslash or
    // "!" there joins it to nothing.
    if (mid_line) {
        ++state.line_number;
        if (joins_next(line.last())) line.last() = ' ';
    }
    line.finish();
    return true;
}

}  // namespace tarvo
