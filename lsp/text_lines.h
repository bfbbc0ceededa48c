// A document's text as lines, and the columns of its lines in the units an
// editor counts: UTF-16 code units (the protocol's default) or UTF-8 bytes.
// A byte that is not part of valid UTF-8 (an old code page's letter) counts
// as one unit either way, so that any text maps both ways. The reader drops
// carriage returns, so its columns skip them; tabs count one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_lsp {

enum class Encoding { UTF16, UTF8 };

class TextLines {
public:
    TextLines() = default;
    explicit TextLines(std::string_view text);

    std::size_t count() const { return starts_.size(); }
    // Line number (0 first) without its line feed; "" past the end.
    std::string_view line(std::size_t number) const;

private:
    std::string_view text_;
    std::vector<std::size_t> starts_;
};

// The units of line before byte (clamped to the line's end).
uint32_t units_before(std::string_view line, std::size_t byte, Encoding encoding);
// The byte that units units into line start at; the line's end past it,
// and the start of a character that the count falls inside.
std::size_t byte_at_units(std::string_view line, uint32_t units, Encoding encoding);

// The reader's column (bytes, carriage returns left out) as a byte of the line, and back.
std::size_t byte_of_reader_column(std::string_view line, uint32_t column);
uint32_t reader_column_of_byte(std::string_view line, std::size_t byte);

}  // namespace tarvo_lsp
