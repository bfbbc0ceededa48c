/*
 * Follows the reader through each logical line and turns what it finds into records placed in the
 * makefile as written. While bytes are read, begin_line, join_line and skip_byte build pieces_,
 * which maps offsets in the joined line back to physical lines and columns. line_read then records
 * the references of the unexpanded text, line_expanded keeps the expanded text and its kind, and
 * line_done records the definition, rule or inference rules. Each step uses state the earlier ones
 * left, so their order matters. take_reading_error gives new errors their place.
 */
#include "makefile/read_recorder.h"

#include <algorithm>
#include <cstring>

#include "host/instance.h"
#include "makefile/database.h"
#include "makefile/text.h"

namespace tarvo {

namespace {

// Names come as record_reference cuts them, without the "$", so "$**" is looked up as "**".
bool is_predefined(std::string_view name) {
    for (const char* predefined : {"**", "?", "*", "$", "@", "<"})
        if (name == predefined) return true;
    return false;
}

int32_t own_line(int32_t line_number) { return line_number - run().reader.file_base; }

}  // namespace

void ReadRecorder::begin_line() {
    const ReaderState& state = run().reader;
    pieces_.clear();
    pieces_.push_back(Piece{0, own_line(state.first_line), 0});
    // raw_ still holds an earlier line until line_read runs; the error count taken next marks
    // which errors belong to this line.
    raw_valid_ = false;
    errors_before_line_ = record_.errors.size();
}

void ReadRecorder::join_line(uint32_t offset, uint32_t column) {
    // The reader counts a line at its line feed, so the line now starting is line_number + 1.
    // column is the number of leading blanks dropped from it, which keeps later columns true to
    // the file.
    pieces_.push_back(Piece{offset, own_line(run().reader.line_number + 1), column});
}

void ReadRecorder::skip_byte(uint32_t offset) {
    const Piece& last = pieces_.back();
    // The extra 1 is the dropped escape byte. In "ab\#c" the stored text is "ab#c"; the piece
    // starts at offset 3 with column 4, where "c" stands in the file.
    pieces_.push_back(Piece{offset, last.line, last.column + (offset - last.offset) + 1});
}

RecordedPlace ReadRecorder::place_of(std::size_t begin, std::size_t end) const {
    auto piece_of = [this](std::size_t offset) {
        // upper_bound finds the first piece that starts past the offset, so the one before it
        // holds the offset. This needs pieces_ in ascending order of offset.
        auto after = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                                      [](std::size_t at, const Piece& p) { return at < p.offset; });
        return after == pieces_.begin() ? pieces_.begin() : after - 1;
    };
    if (pieces_.empty()) return RecordedPlace{current_file(), 0, 0, 0};
    auto first = piece_of(begin);
    auto column = [](const Piece& p, std::size_t offset) {
        return static_cast<uint32_t>(p.column + (offset - p.offset));
    };
    RecordedPlace place{current_file(), first->line, column(*first, begin), 0};
    // A place ends on the line it begins on: an editor's range of a word
    // that a continuation cut is its first part.
    auto last = end > begin ? piece_of(end - 1) : first;
    // The end is taken from the last byte plus one, because the byte at end may belong to another
    // piece: "ab#c" read from "ab\#c" covers columns 0 to 5, not 4.
    place.end = last->line == first->line ? column(*last, end - 1) + (end > begin ? 1 : 0)
                                          : column(*first, begin) + 1;
    // An empty stretch has no last byte, and end - 1 wraps when end is 0, so the value computed
    // above is replaced.
    if (end == begin) place.end = place.begin;
    return place;
}

RecordedPlace ReadRecorder::place_of_word(std::size_t at, std::string_view word) const {
    // The expansion equals the line as read up to the first "$".
    std::size_t dollar = raw_.find('$');
    if (dollar == std::string::npos || at + word.size() <= dollar) return place_of(at, at + word.size());
    // Past the first "$" the offsets of the two texts no longer agree, so the word is searched for
    // by its text. One that came out of a macro's value may not be there, and then the place is
    // that of the line.
    std::size_t found = raw_.find(word, dollar);
    if (found != std::string::npos) return place_of(found, found + word.size());
    return place_of(0, raw_.size());
}

RecordedPlace ReadRecorder::first_physical_line() const {
    // An error can come before line_read has run; the reader's count of bytes stored so far then
    // serves instead of raw_.
    std::size_t length = raw_valid_ ? raw_.size() : run().reader.length;
    if (pieces_.size() > 1) length = pieces_[1].offset;
    return place_of(0, length);
}

std::string_view ReadRecorder::expanded_word(std::size_t at, std::size_t end) const {
    // The view points into expanded_ and is good only until line_expanded assigns the next text;
    // records must copy it.
    return std::string_view(expanded_).substr(at, end - at);
}

void ReadRecorder::begin_file(const char* name) {
    RecordedFile file{name, current_file(), {}};
    // Only a file opened by an include line has a word to point at; the root has no place.
    if (!files_.empty() && kind_ == LineKind::INCLUDE) {
        const char* text = expanded_.c_str();
        const char* word = skip_white(scan_file_name(text));
        std::size_t at = static_cast<std::size_t>(word - text);
        std::size_t end = expanded_.find_last_not_of(" \t") + 1;
        // For "include defs.mak " at is 8 and end 16. With no name after the keyword end falls
        // before at, and max keeps the length from wrapping.
        file.include_word = place_of_word(at, expanded_word(at, std::max(at, end)));
    }
    files_.push_back(static_cast<int32_t>(record_.files.size()));
    // A file read twice gets two records; its name leads to the later one.
    file_names_[name] = files_.back();
    record_.files.push_back(std::move(file));
}

// Must pair with a begin_file: pop_back on an empty vector is undefined.
void ReadRecorder::end_file() { files_.pop_back(); }

int32_t ReadRecorder::file_index(const char* name) const {
    auto found = file_names_.find(name);
    return found == file_names_.end() ? -1 : found->second;
}

bool ReadRecorder::find_text(const char* name, std::string_view& text) const {
    // Testing the function first matters, since calling an empty std::function throws.
    return record_.find_text && record_.find_text(name, text);
}

void ReadRecorder::record_reference(std::string_view name, std::size_t begin, std::size_t end) {
    RecordedReference reference{std::string(name), place_of(begin, end), {}, MacroSource::UNDEFINED, -1,
                                is_white(raw_[0])};
    // The value is the one in force at this call, so a line's references have to be recorded
    // before the line itself changes a macro. The environment is asked only when no macro has the
    // name.
    if (const Macro* m = defined_macro(run().db, name)) {
        reference.value.assign(m->value, m->value_length);
        auto latest = latest_definition_.find(reference.name);
        if (m->is_protected) reference.source = MacroSource::COMMAND_LINE;
        else if (latest != latest_definition_.end()) reference.source = MacroSource::MAKEFILE;
        else reference.source = is_predefined(name) ? MacroSource::PREDEFINED : MacroSource::COMMAND_LINE;
        // latest is a real entry only for this source; for the others it may be the map's end.
        if (reference.source == MacroSource::MAKEFILE) reference.definition = latest->second;
    } else if (const char* value = run().env.find(name.data(), name.size())) {
        reference.value = value;
        reference.source = MacroSource::ENVIRONMENT;
    }
    record_.references.push_back(std::move(reference));
}

// The references as expansion meets them in the line itself: "$(NAME)" up
// to the first ")", "$**", and "$" with any one character ("$$" too).
void ReadRecorder::line_read(const char* raw) {
    raw_.assign(raw);
    raw_valid_ = true;
    for (std::size_t at = raw_.find('$'); at != std::string::npos && at + 1 < raw_.size();
         at = raw_.find('$', at)) {
        std::size_t end;
        std::string_view name;
        if (raw_[at + 1] == '(') {
            std::size_t close = raw_.find(')', at + 2);
            if (close == std::string::npos) return;  // "')' expected" follows
            end = close + 1;
            name = std::string_view(raw_).substr(at + 2, close - at - 2);
        } else {
            // "$**" takes three bytes, any other short form two. Going on from end makes "$$(A)"
            // one reference named "$", with "(A)" left as plain text.
            end = at + (raw_[at + 1] == '*' && at + 2 < raw_.size() && raw_[at + 2] == '*' ? 3 : 2);
            name = std::string_view(raw_).substr(at + 1, end - at - 1);
        }
        record_reference(name, at, end);
        at = end;
    }
}

void ReadRecorder::line_expanded(const char* expanded, LineKind kind) {
    expanded_.assign(expanded);
    kind_ = kind;
}

// Has to run after the reader has acted on the line, as record_definition reads the stored value
// back from the database. An include line is handled in begin_file instead.
void ReadRecorder::line_done() {
    switch (kind_) {
    case LineKind::MACRO: record_definition(); break;
    case LineKind::RULE: record_rule_line(); break;
    case LineKind::INFERENCE_RULE: record_inference_rules(); break;
    default: break;
    }
}

void ReadRecorder::record_definition() {
    const char* text = expanded_.c_str();
    const char* word_end = scan_file_name(text);
    std::string_view name = expanded_word(0, static_cast<std::size_t>(word_end - text));
    RecordedDefinition definition{std::string(name), place_of_word(0, name), {}, false};
    if (const Macro* m = defined_macro(run().db, name)) {
        definition.value.assign(m->value, m->value_length);
        definition.ignored = m->is_protected;
    }
    // An ignored definition never becomes the latest, so no reference is linked to it. The index
    // is the size before the push_back below.
    if (!definition.ignored)
        latest_definition_[definition.name] = static_cast<int32_t>(record_.definitions.size());
    record_.definitions.push_back(std::move(definition));
}

// The names of the line as read_rule_line takes them: targets up to the
// ":" or "::", dependencies up to a ";".
void ReadRecorder::record_rule_line() {
    RecordedRuleLine rule{first_physical_line(), {}, {}};
    const char* text = expanded_.c_str();
    auto offset = [text](const char* p) { return static_cast<std::size_t>(p - text); };
    auto name_at = [&](const char* start, const char* end) {
        std::string_view word = expanded_word(offset(start), offset(end));
        return RecordedName{std::string(word), place_of_word(offset(start), word)};
    };
    const char* p = text;
    for (;;) {
        const char* end = scan_file_name(p);
        if (end == p) break;
        // A colon taken in by the scan is the rule's separator: "a:" is cut to "a", and the ":" is
        // left to end the loop.
        if (end[-1] == ':') end = p + 1;
        rule.targets.push_back(name_at(p, end));
        p = skip_white(end);
        if (*p == ':') break;
    }
    if (*p == ':') ++p;
    if (*p == ':') ++p;
    for (p = skip_white(p); *p != '\0' && *p != ';';) {
        const char* end = scan_file_name(p);
        // A scan that does not advance would repeat forever on the same byte.
        if (end == p) break;
        rule.dependencies.push_back(name_at(p, end));
        p = skip_white(end);
    }
    record_.rule_lines.push_back(std::move(rule));
}

void ReadRecorder::record_inference_rules() {
    const char* text = expanded_.c_str();
    const char* p = text;
    while (*p == '.') {
        const char* start = p++;
        while (is_name_char(*p)) ++p;
        // A second dot is required, so ".c.obj .cpp.obj" gives two records while a lone ".c" ends
        // the loop.
        if (*p != '.') break;
        ++p;
        while (is_name_char(*p)) ++p;
        std::string_view name = expanded_word(static_cast<std::size_t>(start - text),
                                              static_cast<std::size_t>(p - text));
        record_.inference_rules.push_back(
            RecordedInferenceRule{std::string(name), place_of_word(static_cast<std::size_t>(start - text), name)});
        p = skip_white(p);
    }
}

bool ReadRecorder::take_reading_error() {
    // True means that this line added errors and they now have places. A cancelled run or one out
    // of memory gives false even if errors were added.
    if (record_.errors.size() <= errors_before_line_ || cancel_requested() || run().out_of_memory_reported)
        return false;
    const ReaderState& state = run().reader;
    // line_buffer can still be null when nothing has been stored, and a std::string must not be
    // built from a null pointer.
    std::string text = raw_valid_ ? raw_ : std::string(state.line_buffer ? state.line_buffer : "", state.length);
    for (std::size_t i = errors_before_line_; i < record_.errors.size(); ++i) {
        RecordedError& error = record_.errors[i];
        error.line = first_physical_line();
        error.last_line = pieces_.empty() ? error.line.line : pieces_.back().line;
        error.line_text = text;
    }
    // Moving the mark keeps a second call from taking the same errors again.
    errors_before_line_ = record_.errors.size();
    return true;
}

}  // namespace tarvo
