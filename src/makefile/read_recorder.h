// The reader's side of a recorded read (see read_record.h): the reader and
// its logical lines tell the recorder where each line's bytes stand and what
// each line was, and the recorder turns that into places and records. A
// normal read has no recorder, and asks for one once a line at most.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "makefile/read_record.h"

namespace tarvo {

// What a logical line is, decided from its expansion as record_line does.
enum class LineKind { COMMAND, INFERENCE_RULE, MACRO, SPECIAL_WORD, INCLUDE, RULE };

class ReadRecorder {
public:
    explicit ReadRecorder(ReadRecord& record) : record_(record) {}

    ReadRecord& record() { return record_; }
    // Set: the run is a build that only gives the texts of find_text (under
    // -q, what tarvo -q would answer): nothing is recorded but its errors.
    bool walks_goals = false;

    // From the logical line being built: its first byte, stored now, is the
    // first of its physical line; a continuation's first byte (at offset)
    // stands column bytes into the next physical line; the byte stored
    // before offset stood for two in the file ("\#").
    void begin_line();
    void join_line(uint32_t offset, uint32_t column);
    void skip_byte(uint32_t offset);

    // A makefile begins to be read (its include line, if any, is the line
    // being handled), or is over.
    void begin_file(const char* name);
    void end_file();
    // The index in the record of the file whose positions name the reader's
    // copy of its name (SourcePosition::file); -1 for none.
    int32_t file_index(const char* name) const;

    // A logical line as read, before its expansion: its references, with
    // the value each has now. Then its expansion, before it is handled.
    void line_read(const char* raw);
    void line_expanded(const char* expanded, LineKind kind);
    // The line was handled without an error.
    void line_done();

    // After a read of a line ended the run: true when that was a reading
    // error, which is now recorded at the line, and the read goes on; false
    // for a cancel, a poll's answer or a lack of memory, which end it.
    bool take_reading_error();

    // The reader's text source for the makefile called name, if it has one.
    bool find_text(const char* name, std::string_view& text) const;

private:
    struct Piece {
        uint32_t offset;  // in the logical line
        int32_t line;     // the file's own number
        uint32_t column;
    };
    int32_t current_file() const { return files_.empty() ? -1 : files_.back(); }
    RecordedPlace place_of(std::size_t begin, std::size_t end) const;
    // The place of a word of the expansion, found in the line as read.
    RecordedPlace place_of_word(std::size_t at, std::string_view word) const;
    RecordedPlace first_physical_line() const;
    std::string_view expanded_word(std::size_t at, std::size_t end) const;
    void record_reference(std::string_view name, std::size_t begin, std::size_t end);
    void record_definition();
    void record_rule_line();
    void record_inference_rules();

    ReadRecord& record_;
    std::vector<int32_t> files_;  // being read, the root first
    std::unordered_map<const char*, int32_t> file_names_;
    std::vector<Piece> pieces_;
    std::string raw_;
    bool raw_valid_ = false;
    std::string expanded_;
    LineKind kind_ = LineKind::COMMAND;
    std::size_t errors_before_line_ = 0;
    std::unordered_map<std::string, int32_t> latest_definition_;
};

}  // namespace tarvo
