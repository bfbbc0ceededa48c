/*
 * Feeds pieces of output through to_host_text with one shared state, as a wait does read by read,
 * and compares the joined text.
 */
#include "exec/program_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The host's text for the pieces, joined.
std::string convert(const std::vector<std::string>& pieces) {
    // Shared by the pieces: with a new state for each, "a\r" and "\nb" would give a second CR.
    tarvo::HostTextState state;
    std::string joined;
    for (const std::string& piece : pieces) {
        // A piece of LFs alone doubles, plus the NUL: two LFs need 5 bytes.
        std::vector<char> text(2 * piece.size() + 1);
        std::size_t length = tarvo::to_host_text(piece.data(), piece.size(), text.data(), state);
        EXPECT_EQ(text[length], '\0');
        joined.append(text.data(), length);
    }
    return joined;
}

}  // namespace

TEST(ToHostText, LineEndsAndNulBytesAcrossPieces) {
    using namespace std::string_literals;
    struct Case {
        std::vector<std::string> pieces;
        std::string text;
    };
    for (const Case& c : {
             Case{{"a\nb\n"}, "a\r\nb\r\n"},
             Case{{"a\r\nb"}, "a\r\nb"},
             Case{{"a\r", "\nb"}, "a\r\nb"},
             Case{{"a", "\n", "\n"}, "a\r\n\r\n"},
             Case{{"\r\r\n"}, "\r\r\n"},
             Case{{"x\0y\n"s}, "xy\r\n"},
             Case{{"\r\0\n"s}, "\r\n"},
             Case{{"\0\0"s}, ""},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(convert(c.pieces), c.text);
    }
}
