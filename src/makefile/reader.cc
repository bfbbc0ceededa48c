// Each logical line is expanded (a line without a "$" is its own expansion,
// and is not copied for it), then its kind is decided from the result:
//   white space first            a command line of the current rule;
//   ".frm.to:"                   an inference-rule line;
//   name "=" value               a macro definition;
//   one word alone               ".SILENT" or ".IGNORE";
//   "include" as its first seven characters   another makefile read here;
//   anything else                a rule line.
#include "makefile/reader.h"

#include <cstring>
#include <optional>
#include <utility>

#include "host/end_run.h"
#include "host/instance.h"
#include "host/notify.h"
#include "makefile/expand.h"
#include "makefile/read_recorder.h"
#include "makefile/rule_line.h"
#include "makefile/text.h"
#include "runtime/input_stream.h"
#include "runtime/memory.h"
#include "runtime/owned_text.h"

namespace tarvo {

namespace {

// ".", a name character, another "." from the third character on, and the
// first ":" after that second ".".
bool is_inference_rule_line(const char* s) {
    if (s[0] != '.' || !is_name_char(s[1])) return false;
    const char* dot = std::strchr(s + 2, '.');
    const char* colon = std::strchr(s, ':');
    return dot && colon && colon > dot;
}

// A logical line as it is recorded: its expansion in a block of its own,
// or, where it holds no "$" and so is its own expansion, the reader's line
// buffer itself, which the next line overwrites. Most lines of a big
// makefile are rule lines without one, and keep nothing of their text.
struct LineText {
    // expansion: the line's own block, or nullptr for the buffer as read.
    LineText(char* buffer, char* expansion)
        : expanded(expansion), text(expansion ? expansion : buffer), length(std::strlen(text)) {}
    // A command line whose expansion is in pieces: text is its first piece.
    explicit LineText(LinePieces* in_pieces)
        : text(in_pieces->text_block), length(in_pieces->length), pieces(in_pieces) {}
    ~LineText() {
        if (pieces) free_block(pieces->text_block);
        free_block(pieces);
    }
    LineText(const LineText&) = delete;
    LineText& operator=(const LineText&) = delete;

    OwnedText expanded;  // empty: the text is the line buffer's or the pieces'
    char* text;
    std::size_t length;
    LinePieces* pieces = nullptr;  // owned, or null

    bool borrowed() const { return expanded.text == nullptr; }
    // The text in a block of its own, for the caller to keep.
    char* keep() { return borrowed() ? dup_string(text) : expanded.release(); }
};

CommandNode** record_command(LineText& line, CommandNode** tail) {
    // A line of pieces holds a value, whose first character is no blank.
    if (!line.pieces && *skip_white(line.text) == '\0') return tail;
    if (!tail) fatal_error("target must appear before commands");
    CommandNode* node = new_record<CommandNode>();
    if (line.pieces) node->pieces = std::exchange(line.pieces, nullptr);
    else node->text = line.keep();
    node->where = line_position();
    *tail = node;
    return &node->next;
}

void record_special_word(const char* word) {
    Options& o = run().options;
    if (std::strcmp(word, ".SILENT") == 0) o.silent = true;
    else if (std::strcmp(word, ".IGNORE") == 0) o.ignore_errors = true;
    else fatal_error("unrecognized target '%s'", word);
}

CommandNode** record_line(LineText& line, CommandNode** tail) {
    char* s = line.text;
    if (is_white(s[0])) return record_command(line, tail);
    if (is_inference_rule_line(s)) return read_inference_rule(s);
    char* word_end = scan_file_name(s);
    // One letter against a ":" that ends the line: the scan took it for a
    // drive colon, but this is a rule line for that letter.
    if (word_end == s + 2 && s[1] == ':' && s[2] == '\0') word_end = s + 1;
    char* after = skip_white(word_end);
    if (*after == '=') {
        *word_end = '\0';
        if (line.borrowed()) define_macro(s, after + 1, false);
        else define_macro_in_block(s, line.expanded.release(), after + 1);
        return tail;
    }
    if (*after == '\0') {
        *word_end = '\0';
        record_special_word(s);
        return tail;
    }
    if (std::strncmp(s, "include", 7) == 0) {
        // The name must outlive the included file's lines.
        OwnedText name(line.borrowed() ? dup_string(after) : nullptr);
        return read_makefile(name.text ? name.text : after, tail);
    }
    return read_rule_line(s, s + line.length);
}

InputStream& open_makefile(std::optional<InputStream>& in, const char* name) {
    auto find_in_memory = run().reader.find_memory_makefile;
    if (const ReadRecorder* source = run().reader.text_source) {
        std::string_view text;
        if (source->find_text(name, text)) return in.emplace(name, text.data(), text.size());
    }
    if (!find_in_memory) return in.emplace(name);
    const char* bytes = nullptr;
    std::size_t size = 0;
    if (!find_in_memory(name, &bytes, &size)) fatal_error("can't read makefile '%s'", name);
    return in.emplace(name, bytes, size);
}

void poll_from_reader() {
    if (poll_host() != 0) end_run(1);
}

void count_line_for_poll(ReaderState& state) {
    // The host's cancel is seen at once; its poll only now and then.
    if (cancel_requested()) end_run(1);
    if (++state.lines_since_poll < LINES_BETWEEN_POLLS) return;
    state.lines_since_poll = 0;
    poll_from_reader();
}

void count_expansion_for_poll(ReaderState& state, std::size_t bytes) {
    state.expanded_since_poll += bytes;
    if (state.expanded_since_poll < EXPANSION_BETWEEN_POLLS) return;
    state.expanded_since_poll -= EXPANSION_BETWEEN_POLLS;
    poll_from_reader();
}

// A line led by white space is a command line whatever it expands to: it
// may keep long values as pieces.
void expand_command(std::optional<LineText>& line, char* raw) {
    ExpandedLine expanded = expand_command_line(raw);
    if (expanded.pieces) line.emplace(expanded.pieces);
    else line.emplace(raw, expanded.text);
}

// The kind record_line gives the expanded line s, decided the same way.
LineKind line_kind(const char* s) {
    if (is_white(s[0])) return LineKind::COMMAND;
    if (is_inference_rule_line(s)) return LineKind::INFERENCE_RULE;
    const char* word_end = scan_file_name(s);
    if (word_end == s + 2 && s[1] == ':' && s[2] == '\0') word_end = s + 1;
    const char* after = skip_white(word_end);
    if (*after == '=') return LineKind::MACRO;
    if (*after == '\0') return LineKind::SPECIAL_WORD;
    if (std::strncmp(s, "include", 7) == 0) return LineKind::INCLUDE;
    return LineKind::RULE;
}

// A logical line of a read for an editor. A file with a NUL byte or a line
// longer than any makefile's is not a makefile, and may be endless (an
// include of a device): its error is recorded and the file read no further.
bool read_logical_line_or_end(InputStream& in) {
    try {
        return read_logical_line(in);
    } catch (const RunEnded&) {
        if (!run().reader.recorder->take_reading_error()) throw;
        return false;
    }
}

// The lines of a read for an editor: each is recorded, and a reading error
// in one is recorded and the read goes on from the next line.
CommandNode** read_recorded_lines(InputStream& in, CommandNode** tail) {
    ReaderState& state = run().reader;
    ReadRecorder& recorder = *state.recorder;
    for (;;) {
        try {
            if (!read_logical_line_or_end(in)) return tail;
            count_line_for_poll(state);
            char* raw = state.line_buffer;
            recorder.line_read(raw);
            LineText line(raw, std::strchr(raw, '$') ? expand_macros(raw) : nullptr);
            count_expansion_for_poll(state, line.length);
            LineKind kind = line_kind(line.text);
            recorder.line_expanded(line.text, kind);
            tail = record_line(line, tail);
            // An include's lines were recorded as they were read.
            if (kind != LineKind::INCLUDE) recorder.line_done();
        } catch (const RunEnded&) {
            if (!recorder.take_reading_error()) throw;
        }
    }
}

ReadPlace reading_place() {
    const ReaderState& state = run().reader;
    return ReadPlace{state.read_depth, state.file, state.line_number - state.file_base};
}

}  // namespace

CommandNode** read_makefile(const char* name, CommandNode** tail) {
    ReaderState& state = run().reader;
    run().read_place = reading_place;
    if (state.read_depth > MAX_INCLUDE_DEPTH)
        fatal_error("'%s' is included more than %d levels deep", name, MAX_INCLUDE_DEPTH);
    std::optional<InputStream> stream;
    InputStream& in = open_makefile(stream, name);
    // The dialect has no conditionals: reading such a file again could only
    // go on until a limit ends it.
    for (int i = 0; i < state.read_depth; ++i)
        if (state.open_files[i] == in.identity()) fatal_error("'%s' includes itself", name);
    int32_t line_number = state.line_number;
    state.open_files[state.read_depth] = in.identity();
    const char* outer_file = state.file;
    int32_t outer_base = state.file_base;
    // The one copy of the name that diagnostics and every position in this
    // file point to: the include line's text is freed once the include is
    // read, and positions live as long as the run's records.
    state.file = dup_string(name);
    state.file_base = line_number;
    ++state.read_depth;
    bool list_expansions = run().options.list_expansions;
    if (state.recorder) {
        state.recorder->begin_file(state.file);
        tail = read_recorded_lines(in, tail);
        state.recorder->end_file();
    } else {
        while (read_logical_line(in)) {
            count_line_for_poll(state);
            announce_names(state, in.buffered());
            // An expansion is freed at the end of its handling unless a
            // command keeps it. One listed for -l is always made.
            char* raw = state.line_buffer;
            bool as_read = !list_expansions && !std::strchr(raw, '$');
            std::optional<LineText> line;
            if (as_read) line.emplace(raw, nullptr);
            else if (list_expansions || !is_white(raw[0])) line.emplace(raw, expand_macros(raw));
            else expand_command(line, raw);
            count_expansion_for_poll(state, line->length);
            tail = record_line(*line, tail);
        }
    }
    state.line_number = line_number;
    state.file = outer_file;
    state.file_base = outer_base;
    --state.read_depth;
    if (state.read_depth == 0) {
        if (drop_open_block_if_empty()) tail = nullptr;
        // The buffer is as long as the longest line read, a list of every
        // object as like as not: the walk has no use for it.
        free_block(state.line_buffer);
        state.line_buffer = nullptr;
        state.capacity = 0;
        state.length = 0;
    }
    return tail;
}

SourcePosition line_position() {
    const ReaderState& state = run().reader;
    return SourcePosition{state.file, state.first_line - state.file_base};
}

}  // namespace tarvo
