#include "platform/command_line.h"

#include <cstring>

namespace tarvo {

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool starts_with_folded(const char* text, const char* word) {
    for (; *word; ++text, ++word)
        if (lower(*text) != *word) return false;
    return true;
}

const char* skip_separators(const char* p) {
    while (is_separator(*p)) ++p;
    return p;
}

// Decided by the first word alone, ended by any white space as the command
// interpreter ends it: the words after a drive letter and its ":" are
// passed over, as the system's interpreter does.
bool is_drive_change(const char* text) {
    const char* p = skip_separators(text);
    char letter = lower(p[0]);
    if (letter < 'a' || letter > 'z' || p[1] != ':') return false;
    return p[2] == '\0' || std::strchr(" \t\n\v\f\r", p[2]) != nullptr;
}

bool is_rem_line(const char* text) {
    const char* p = skip_separators(text);
    return starts_with_folded(p, "rem") && (p[3] == '\0' || is_separator(p[3]));
}

}  // namespace

std::vector<std::string> split_command_line(const char* line) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    bool quoted = false;
    for (const char* p = line; *p; ++p) {
        if (p[0] == '\\' && p[1] == '"') {
            word += '"';
            in_word = true;
            ++p;
        } else if (*p == '"') {
            quoted = !quoted;
            in_word = true;
        } else if (is_separator(*p) && !quoted) {
            if (in_word) words.push_back(std::move(word));
            word.clear();
            in_word = false;
        } else {
            // A run of plain characters at once: a link line holds
            // thousands of words.
            std::size_t plain = std::strcspn(p, quoted ? "\\\"" : " \t\\\"");
            if (plain == 0) plain = 1;
            word.append(p, plain);
            in_word = true;
            p += plain - 1;
        }
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

InterpreterLine interpret_command_com(const char* line) {
    InterpreterLine result{false, false, {}};
    const char* p = skip_separators(line);
    if (!starts_with_folded(p, "command.com")) return result;
    p += std::strlen("command.com");
    if (*p != '\0' && !is_separator(*p)) return result;
    result.is_interpreter = true;
    p = skip_separators(p);
    // "/c" and one blank come before the line itself, whose own leading
    // blanks stay; without "/c" the rest is the line.
    if (p[0] == '/' && lower(p[1]) == 'c' && (p[2] == '\0' || is_separator(p[2])))
        p += p[2] == '\0' ? 2 : 3;
    result.run = !is_drive_change(p) && !is_rem_line(p);
    if (result.run) result.shell_text = p;
    return result;
}

}  // namespace tarvo
