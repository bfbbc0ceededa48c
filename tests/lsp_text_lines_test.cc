// The columns tarvo-lsp gives an editor: UTF-16 code units or UTF-8 bytes,
// a byte outside valid UTF-8 one unit either way, the same both ways.
#include <gtest/gtest.h>

#include "text_lines.h"

namespace tarvo_lsp {
namespace {

TEST(LspTextLines, UnitsCountBothWaysAndBytesOutsideUtf8CountOne) {
    struct Case {
        const char* name;
        std::string line;
        std::size_t byte;  // a character's first byte
        uint32_t utf16;
        uint32_t utf8;
    };
    const Case cases[] = {
        {"plain", "a\tb", 2, 2, 2},
        {"after a two-byte letter", "\xC3\xBC" "x", 2, 1, 2},
        {"after a letter beyond the basic plane", "\xF0\x9F\x98\x80" "x", 4, 2, 4},
        {"after an old code page's bytes", "\xE9\xE9x", 2, 2, 2},
        {"after a sequence cut short", "\xE2\x82x", 2, 2, 2},
        {"after an encoded surrogate", "\xED\xA0\x80x", 3, 3, 3},
        {"after an overlong slash", "\xC0\xAFx", 2, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(units_before(c.line, c.byte, Encoding::UTF16), c.utf16);
        EXPECT_EQ(units_before(c.line, c.byte, Encoding::UTF8), c.utf8);
        EXPECT_EQ(byte_at_units(c.line, c.utf16, Encoding::UTF16), c.byte);
        EXPECT_EQ(byte_at_units(c.line, c.utf8, Encoding::UTF8), c.byte);
    }
    // Inside a character: its start; beyond the line: its end.
    EXPECT_EQ(byte_at_units("\xF0\x9F\x98\x80" "x", 1, Encoding::UTF16), 0u);
    EXPECT_EQ(byte_at_units("ab", 99, Encoding::UTF16), 2u);
}

TEST(LspTextLines, TheReadersColumnsSkipCarriageReturns) {
    std::string line = "a\rb\r";
    EXPECT_EQ(byte_of_reader_column(line, 1), 2u);
    EXPECT_EQ(byte_of_reader_column(line, 2), 3u);  // the end, before the last carriage return
    EXPECT_EQ(reader_column_of_byte(line, 3), 2u);
    TextLines lines("one\r\ntwo\n\nlast");
    ASSERT_EQ(lines.count(), 4u);
    EXPECT_EQ(lines.line(0), "one\r");
    EXPECT_EQ(lines.line(3), "last");
    EXPECT_EQ(lines.line(9), "");
}

}  // namespace
}  // namespace tarvo_lsp
