#include "dialect_note.h"

#include <cctype>
#include <cstdio>
#include <memory>

namespace tarvo_cli {
namespace {

const std::size_t LONGEST_QUOTE = 60;

std::string trimmed(const std::string& text) {
    std::size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string::npos) return "";
    std::size_t end = text.find_last_not_of(" \t\r");
    return text.substr(start, end - start + 1);
}

std::string first_word(const std::string& line) {
    std::string text = trimmed(line);
    std::size_t end = text.find_first_of(" \t(");
    return text.substr(0, end);
}

bool is_conditional(const std::string& word) {
    for (const char* keyword : {"ifeq", "ifneq", "ifdef", "ifndef", "else", "endif"})
        if (word == keyword) return true;
    return false;
}

// "$(name " or "${name ": a function call of other makes. In this dialect
// it is a reference to a macro whose name holds a blank.
std::optional<std::string> function_call(const std::string& line) {
    for (std::size_t at = line.find('$'); at != std::string::npos; at = line.find('$', at + 1)) {
        if (at + 1 >= line.size() || (line[at + 1] != '(' && line[at + 1] != '{')) continue;
        std::size_t end = at + 2;
        while (end < line.size() && (std::islower(static_cast<unsigned char>(line[end])) || line[end] == '-'))
            ++end;
        if (end > at + 2 && end < line.size() && (line[end] == ' ' || line[end] == '\t'))
            return line.substr(at, end - at) + " ...)";
    }
    return std::nullopt;
}

// A '%' in the targets of a rule line: "%.o: %.c".
std::optional<std::string> pattern_rule(const std::string& line) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos || line.find('%') > colon) return std::nullopt;
    return trimmed(line.substr(0, line.find(';')));
}

std::string shortened(std::string text) {
    if (text.size() > LONGEST_QUOTE) text = text.substr(0, LONGEST_QUOTE - 3) + "...";
    return text;
}

}  // namespace

std::optional<ForeignConstruct> find_foreign_construct(const std::string& line) {
    std::string word = first_word(line);
    if (is_conditional(word)) return ForeignConstruct{word, "conditionals"};
    for (const char* assignment : {":=", "+=", "?="})
        if (line.find(assignment) != std::string::npos)
            return ForeignConstruct{assignment, "assignment-operators"};
    if (auto rule = pattern_rule(line)) return ForeignConstruct{shortened(*rule), "pattern-rules"};
    if (auto call = function_call(line)) return ForeignConstruct{shortened(*call), "functions"};
    if (line.find(".PHONY") != std::string::npos) return ForeignConstruct{".PHONY", "phony-targets"};
    return std::nullopt;
}

std::string dialect_note(const std::string& line) {
    auto construct = find_foreign_construct(line);
    if (!construct) return "";
    return "note: '" + construct->text + "' is not part of this makefile dialect; see docs/makefiles.md#" +
           construct->anchor + "\n";
}

std::optional<std::string> makefile_line(const std::string& file, long number) {
    if (file == "-" || number < 1) return std::nullopt;
    // stdio rather than a file stream: a stream would link the streams'
    // locale machinery into the command, to be loaded and set up at every
    // start for a note that few runs print.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
    if (!in) return std::nullopt;
    std::string line;
    long current = 1;
    for (int c; (c = std::getc(in.get())) != EOF;) {
        if (c != '\n') {
            if (current == number) line.push_back(static_cast<char>(c));
        } else if (current++ == number) {
            return line;
        }
    }
    // A last line without its newline is a line too.
    if (current == number && !line.empty()) return line;
    return std::nullopt;
}

}  // namespace tarvo_cli
