/*
 * Quotes text for JSON by copying runs of bytes that need no change and breaking the run only at a
 * byte to escape. Bytes of 0x80 and above are first tried as UTF-8, and only those that start no
 * well-formed sequence are escaped, one at a time.
 */
#include "json_text.h"

#include <cstdio>

namespace tarvo_cli {

namespace {
bool needs_escape(unsigned char byte) { return byte < 0x20 || byte >= 0x7F || byte == '"' || byte == '\\'; }
bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
}  // namespace

std::size_t utf8_sequence_length(std::string_view text) {
    if (text.empty()) return 0;
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = at(0);
    // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 would pass U+10FFFF, so
    // they give 0.
    std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if (!continuation(at(i))) return 0;
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    unsigned char second = at(1);
    if (lead == 0xE0 && second < 0xA0) return 0;
    // 0xED 0xA0 0x80 would be U+D800, the first surrogate.
    if (lead == 0xED && second > 0x9F) return 0;
    if (lead == 0xF0 && second < 0x90) return 0;
    if (lead == 0xF4 && second > 0x8F) return 0;
    return length;
}

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t plain = 0;  // the start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (!needs_escape(byte)) continue;
        if (std::size_t sequence = utf8_sequence_length(text.substr(i))) {
            // The loop's own ++i takes the last step; plain stays put, so the sequence is copied
            // with its run.
            i += sequence - 1;
            continue;
        }
        // For a"b, the quote at i = 1 copies a and moves plain to 2; the append after the loop
        // copies b.
        out.append(text, plain, i - plain);
        plain = i + 1;
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\t') {
            out += "\\t";
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(byte));
            out += escape;
        }
    }
    out.append(text, plain, std::string_view::npos);
    out += '"';
}

}  // namespace tarvo_cli
