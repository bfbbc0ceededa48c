/*
 * Recognises the library's refusal by its fixed prefix and suffix, cuts out the word between them,
 * and looks that word up in MAKEFLAGS to say where it came from. A text of another shape gives
 * nullopt.
 */
#include "unknown_switch.h"

#include <cstring>

namespace tarvo_cli {

namespace {

constexpr char PREFIX[] = "undefined switch '";
constexpr char SUFFIX[] = "'\n";

std::optional<std::string> refused_word(const std::string& text) {
    std::size_t prefix = sizeof PREFIX - 1;
    std::size_t suffix = sizeof SUFFIX - 1;
    // The length is tested first: in a shorter text the prefix and suffix could overlap, and the
    // unsigned subtraction below could wrap.
    if (text.size() < prefix + suffix || text.compare(0, prefix, PREFIX) != 0 ||
        text.compare(text.size() - suffix, suffix, SUFFIX) != 0)
        return std::nullopt;
    // "undefined switch '-Z'\n" has 22 characters; less 18 and 2, the two from position 18 remain,
    // "-Z".
    return text.substr(prefix, text.size() - prefix - suffix);
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Whether word is a word of MAKEFLAGS that the library reads: the words of
// GNU make's form, which it skips, begin with "--" or follow a lone "--".
bool read_from_makeflags(const std::string& word, const char* makeflags) {
    if (!makeflags || word.compare(0, 2, "--") == 0) return false;
    for (const char* p = makeflags; *p;) {
        while (*p && is_blank(*p)) ++p;
        const char* start = p;
        while (*p && !is_blank(*p)) ++p;
        std::string seen(start, p);
        if (seen == "--") return false;
        // Whole words are compared, so "-Z" is not found in "-kZ".
        if (seen == word) return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> unknown_switch_line(const std::string& text, const char* makeflags) {
    std::optional<std::string> word = refused_word(text);
    if (!word || *word == "-?") return std::nullopt;
    std::string where = read_from_makeflags(*word, makeflags) ? " in MAKEFLAGS" : "";
    return "tarvo: error: unknown option '" + *word + "'" + where + " (tarvo --help lists them)\n";
}

}  // namespace tarvo_cli
