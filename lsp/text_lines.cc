/*
 * Splits a text into lines and converts positions on a line between bytes, the protocol's units
 * and the reader's columns, which leave out '\r'. TextLines hands out views into the caller's
 * text, so that text must outlive them. The unit conversions walk a line character by character
 * and count a byte of invalid UTF-8 as one unit.
 */
#include "text_lines.h"

#include <algorithm>

namespace tarvo_lsp {

namespace {

// The length of the valid UTF-8 sequence at line[at], or 0 for a byte of none.
std::size_t sequence_length(std::string_view line, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(line[i]); };
    unsigned char first = byte(at);
    if (first < 0x80) return 1;
    std::size_t length;
    uint32_t lowest;
    uint32_t value;
    if ((first & 0xE0) == 0xC0) length = 2, lowest = 0x80, value = first & 0x1F;
    else if ((first & 0xF0) == 0xE0) length = 3, lowest = 0x800, value = first & 0x0F;
    else if ((first & 0xF8) == 0xF0) length = 4, lowest = 0x10000, value = first & 0x07;
    else return 0;
    // A sequence cut off by the end of the line is invalid.
    if (at + length > line.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // Refuses overlong forms, values past Unicode's end and surrogates. C3 A9 gives 0xE9 and
    // passes; C0 80 gives 0, below 0x80, and fails.
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

// Bytes and units of the character at line[at].
void step(std::string_view line, std::size_t at, Encoding encoding, std::size_t& bytes, uint32_t& units) {
    std::size_t length = sequence_length(line, at);
    if (length == 0) {
        bytes = 1;
        units = 1;
    } else {
        bytes = length;
        // Four bytes encode a character beyond U+FFFF, which takes two units in UTF-16.
        units = encoding == Encoding::UTF8 ? static_cast<uint32_t>(length) : (length == 4 ? 2 : 1);
    }
}

}  // namespace

// There is always at least one line; "a\n" has two, the second empty.
TextLines::TextLines(std::string_view text) : text_(text) {
    starts_.push_back(0);
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
        starts_.push_back(at + 1);
}

std::string_view TextLines::line(std::size_t number) const {
    if (number >= starts_.size()) return {};
    std::size_t start = starts_[number];
    // The end leaves out the '\n' but keeps a '\r' before it.
    std::size_t end = number + 1 < starts_.size() ? starts_[number + 1] - 1 : text_.size();
    return text_.substr(start, end - start);
}

uint32_t units_before(std::string_view line, std::size_t byte, Encoding encoding) {
    byte = std::min(byte, line.size());
    if (encoding == Encoding::UTF8) return static_cast<uint32_t>(byte);
    uint32_t total = 0;
    // A byte inside a character counts that character whole.
    for (std::size_t at = 0; at < byte;) {
        std::size_t bytes;
        uint32_t units;
        step(line, at, encoding, bytes, units);
        at += bytes;
        total += units;
    }
    return total;
}

std::size_t byte_at_units(std::string_view line, uint32_t units, Encoding encoding) {
    if (encoding == Encoding::UTF8) return std::min<std::size_t>(units, line.size());
    std::size_t at = 0;
    for (uint32_t counted = 0; at < line.size();) {
        std::size_t bytes;
        uint32_t step_units;
        step(line, at, encoding, bytes, step_units);
        // A position inside a surrogate pair falls back to its start: on a four-byte character, 1
        // unit gives byte 0 and 2 units give byte 4.
        if (counted + step_units > units) break;
        counted += step_units;
        at += bytes;
    }
    return at;
}

std::size_t byte_of_reader_column(std::string_view line, uint32_t column) {
    uint32_t seen = 0;
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (line[at] == '\r') continue;
        // In "a\rb", column 1 is byte 2.
        if (seen++ == column) return at;
    }
    // At the end: just after the last byte the reader kept.
    std::size_t end = line.size();
    while (end > 0 && line[end - 1] == '\r') --end;
    return end;
}

uint32_t reader_column_of_byte(std::string_view line, std::size_t byte) {
    byte = std::min(byte, line.size());
    // The reverse: byte 2 of "a\rb" has one '\r' before it, so column 1.
    return static_cast<uint32_t>(byte - std::count(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(byte), '\r'));
}

}  // namespace tarvo_lsp
