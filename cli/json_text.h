// JSON text for the command's output files.
#pragma once

#include <string>
#include <string_view>

namespace tarvo_cli {

// text as a JSON string, quotes included: the quote, the backslash and every
// control character escaped; well-formed UTF-8 as it is, and every other
// byte of 0x80 and above as \u00XX, so that the file stays valid JSON
// whatever bytes a makefile holds.
void append_json_string(std::string& out, std::string_view text);

// The length of the well-formed UTF-8 sequence of two to four bytes that
// starts at text[0], or 0 when none does (ASCII included).
std::size_t utf8_sequence_length(std::string_view text);

}  // namespace tarvo_cli
