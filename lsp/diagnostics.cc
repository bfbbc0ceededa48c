// The diagnostics of one file of a read: its reading errors at the word at
// fault, its references to macros that its lines do not define, and the
// notes for constructs of other makes at every line that holds one.
#include <algorithm>

#include "makefile/foreign_construct.h"
#include "server.h"

namespace tarvo_lsp {

using tarvo::MacroSource;

namespace {

enum Severity { ERROR = 1, WARNING = 2, INFORMATION = 3 };

// The last quoted text of a message: "can't read makefile 'x'" has a quote
// of its own before it.
std::string quoted_word(const std::string& text) {
    std::size_t close = text.rfind('\'');
    if (close == std::string::npos || close == 0) return "";
    std::size_t open = text.rfind('\'', close - 1);
    return open == std::string::npos ? "" : text.substr(open + 1, close - open - 1);
}

// Where the word an error names stands on the error's lines; else the first
// word of its line.
RecordedPlace word_at_fault(const tarvo::RecordedError& e, const TextLines& lines, int32_t file) {
    std::string word = quoted_word(e.text);
    for (int32_t n = e.line.line; !word.empty() && n <= e.last_line; ++n) {
        std::string_view line = lines.line(static_cast<std::size_t>(n - 1));
        std::size_t at = line.find(word);
        if (at == std::string_view::npos) continue;
        uint32_t column = reader_column_of_byte(line, at);
        return RecordedPlace{file, n, column, column + static_cast<uint32_t>(word.size())};
    }
    std::string_view line = lines.line(static_cast<std::size_t>(std::max(e.line.line - 1, 0)));
    std::size_t start = std::min(line.find_first_not_of(" \t"), line.size());
    std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
    return RecordedPlace{file, e.line.line, reader_column_of_byte(line, start), reader_column_of_byte(line, end)};
}

// What a reference that found no makefile definition is worth saying; "" for nothing.
std::string reference_message(const Analysis& a, const tarvo::RecordedReference& ref, int& severity) {
    severity = INFORMATION;
    if (ref.source == MacroSource::ENVIRONMENT) return "macro '" + ref.name + "' comes from the environment only";
    if (ref.source != MacroSource::UNDEFINED) return "";
    if (tarvo::is_substitution_reference(ref.name))
        return "note: '$(" + ref.name +
               ")' is a substitution reference of other makes, which is not part of this makefile dialect: it "
               "names a macro nobody defines and expands to nothing; see docs/makefiles.md#substitution-references";
    // A blank in the name is other makes' function call: its note says so.
    if (ref.name.find_first_of(" \t") != std::string::npos) return "";
    severity = WARNING;
    std::string message = "macro '" + ref.name + "' is not defined at this line";
    if (const auto* later = a.any_definition(ref.name))
        message += "; it is defined further down (" + place_text(a, later->place) + "), and expands to nothing here";
    return message;
}

}  // namespace

json Server::diagnostics_of(const Analysis& a, int32_t file) {
    lines_cache_.clear();
    json list = json::array();
    std::optional<std::string_view> text = workspace_.text_of(a.paths()[file]);
    TextLines lines(text ? *text : std::string_view());
    auto diagnostic = [&](RecordedPlace place, int severity, const std::string& message) {
        place.file = file;
        list.push_back({{"range", range_of(a, place)}, {"severity", severity}, {"source", "tarvo"},
                        {"message", message}});
    };
    for (const auto& e : a.record().errors) {
        if (e.line.file == file) diagnostic(word_at_fault(e, lines, file), ERROR, e.text);
        else if (e.line.file < 0 && file == 0) diagnostic(RecordedPlace{file, 1, 0, 0}, ERROR, e.text);
    }
    for (const Occurrence* o : a.occurrences_of(file)) {
        if (o->kind != Occurrence::REFERENCE) continue;
        int severity;
        std::string message = reference_message(a, a.record().references[o->index], severity);
        if (!message.empty()) diagnostic(o->place, severity, message);
    }
    if (text) note_diagnostics(*text, lines, diagnostic);
    return list;
}

// The notes tarvo gives after a reading error, at every line that holds such
// a construct (command lines and comments apart), up to a Ctrl-Z, which ends
// the text for the reader.
void Server::note_diagnostics(std::string_view text, const TextLines& lines,
                              const std::function<void(RecordedPlace, int, const std::string&)>& diagnostic) {
    std::size_t text_end = std::min(text.find('\x1a'), text.size());
    for (std::size_t n = 0; n < lines.count(); ++n) {
        std::string_view line = lines.line(n);
        auto start = static_cast<std::size_t>(line.data() - text.data());
        if (start >= text_end) break;
        line = line.substr(0, text_end - start);
        if (line.empty() || line[0] == ' ' || line[0] == '\t' || line[0] == '#') continue;
        auto construct = tarvo::find_foreign_construct(std::string(line.substr(0, line.find('#'))));
        if (!construct) continue;
        auto begin = reader_column_of_byte(line, construct->at);
        auto end = reader_column_of_byte(line, construct->at + construct->length);
        diagnostic(RecordedPlace{-1, static_cast<int32_t>(n + 1), begin, end}, INFORMATION,
                   "note: '" + construct->text + "' is not part of this makefile dialect; see docs/makefiles.md#" +
                       construct->anchor);
    }
}

}  // namespace tarvo_lsp
