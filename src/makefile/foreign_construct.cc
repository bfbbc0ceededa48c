/*
 * Checks one line's text for other makes' syntax and returns the first hit as a quote, a guide
 * section and a byte range. Each helper check gives std::nullopt when it does not apply, so
 * find_foreign_construct can try them in turn. Every hit passes through found, which shortens the
 * quote but leaves the range at its full length. Nothing is kept between calls.
 */
#include "makefile/foreign_construct.h"

#include <cctype>

namespace tarvo {
namespace {

const std::size_t LONGEST_QUOTE = 60;

// The line's text less the blanks (and carriage return) around it, and where it starts.
std::string_view trimmed(std::string_view text, std::size_t& at) {
    std::size_t start = text.find_first_not_of(" \t\r");
    // Blank text leaves at as the caller set it; "  else\r" gives "else" and sets at to 2.
    if (start == std::string_view::npos) return {};
    std::size_t end = text.find_last_not_of(" \t\r");
    at = start;
    return text.substr(start, end - start + 1);
}

bool is_conditional(std::string_view word) {
    for (const char* keyword : {"ifeq", "ifneq", "ifdef", "ifndef", "else", "endif"})
        if (word == keyword) return true;
    return false;
}

std::string shortened(std::string_view text) {
    // 57 bytes and the three dots make exactly LONGEST_QUOTE.
    if (text.size() > LONGEST_QUOTE) return std::string(text.substr(0, LONGEST_QUOTE - 3)) + "...";
    return std::string(text);
}

ForeignConstruct found(std::string_view text, const char* anchor, std::size_t at, std::size_t length) {
    return ForeignConstruct{shortened(text), anchor, at, length};
}

std::optional<ForeignConstruct> conditional(std::string_view line) {
    std::size_t at = 0;
    std::string_view text = trimmed(line, at);
    // A "(" ends the word too, so "ifeq(a,b)" gives "ifeq"; with no delimiter at all, npos makes
    // substr take the whole text.
    std::string_view word = text.substr(0, text.find_first_of(" \t("));
    if (!is_conditional(word)) return std::nullopt;
    return found(word, "conditionals", at, word.size());
}

// "$(name " or "${name ": a function call of other makes. In this dialect
// it is a reference to a macro whose name holds a blank.
std::optional<ForeignConstruct> function_call(std::string_view line) {
    for (std::size_t at = line.find('$'); at != std::string::npos; at = line.find('$', at + 1)) {
        if (at + 1 >= line.size() || (line[at + 1] != '(' && line[at + 1] != '{')) continue;
        std::size_t end = at + 2;
        while (end < line.size() && (std::islower(static_cast<unsigned char>(line[end])) || line[end] == '-'))
            ++end;
        // For "$(wildcard *.c)" end stops at 10, on the blank, and the ")" at 14 makes the length
        // 15. With no closer the range runs to the end of the line.
        if (end > at + 2 && end < line.size() && (line[end] == ' ' || line[end] == '\t')) {
            std::size_t close = line.find(line[at + 1] == '(' ? ')' : '}', end);
            std::size_t length = (close == std::string::npos ? line.size() : close + 1) - at;
            return found(std::string(line.substr(at, end - at)) + " ...)", "functions", at, length);
        }
    }
    return std::nullopt;
}

// A '%' in the targets of a rule line: "%.o: %.c".
std::optional<ForeignConstruct> pattern_rule(std::string_view line) {
    std::size_t colon = line.find(':');
    // Without a '%' find gives npos, which is greater than the colon's offset, so this one
    // comparison also rejects plain rules.
    if (colon == std::string::npos || line.find('%') > colon) return std::nullopt;
    std::size_t at = 0;
    std::string_view text = trimmed(line.substr(0, line.find(';')), at);
    return found(text, "pattern-rules", at, text.size());
}

}  // namespace

std::optional<ForeignConstruct> find_foreign_construct(const std::string& line) {
    if (auto c = conditional(line)) return c;
    // These come before pattern_rule because ":=" holds a colon: "A% := b" would otherwise pass
    // for a pattern rule.
    for (const char* assignment : {":=", "+=", "?="})
        if (std::size_t at = line.find(assignment); at != std::string::npos)
            return found(assignment, "assignment-operators", at, 2);
    if (auto rule = pattern_rule(line)) return rule;
    if (auto call = function_call(line)) return call;
    if (std::size_t at = line.find(".PHONY"); at != std::string::npos)
        return found(".PHONY", "phony-targets", at, 6);
    return std::nullopt;
}

bool is_substitution_reference(std::string_view name) {
    std::size_t colon = name.find(':');
    // The "=" must follow the first colon: "OBJS:.o=.c" qualifies, "A=B:c" does not.
    return colon != std::string_view::npos && name.find('=', colon) != std::string_view::npos;
}

}  // namespace tarvo
