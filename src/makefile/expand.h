// Macro expansion: every reference in a text replaced by its macro's value.
#pragma once

#include <cstddef>

namespace tarvo {

// Limits that stop a macro which refers to itself (other than as its exact
// own reference) from growing or rescanning without end. A value whose scan
// meets the same value again before it is over is stopped at once.
constexpr std::size_t MAX_EXPANSION_BYTES = std::size_t{64} << 20;
constexpr std::size_t MAX_SUBSTITUTIONS_WITHOUT_PROGRESS = 1000000;

// A new string on the run's heap, owned by the caller: text with every
// reference ("$(name)", "$**", "$c") replaced and each inserted value scanned
// again together with the text after it. A reference whose value is its own
// text stays; an inserted lone "$" starts no reference; a "$" that ends the
// text stays a "$". Fatal "')' expected" for an unclosed "$(". While a
// makefile is read, -l prints the result.
char* expand_macros(const char* text);

struct LinePieces;

// The expansion of a command line as read from a makefile, as
// expand_macros gives it: in a block of its own (text), or, where it holds
// a value of at least SHARED_VALUE_BYTES without a "$", as pieces that hold
// such values in place (pieces). Never prints for -l.
struct ExpandedLine {
    char* text = nullptr;
    LinePieces* pieces = nullptr;
};
constexpr std::size_t SHARED_VALUE_BYTES = 256;
ExpandedLine expand_command_line(const char* text);

}  // namespace tarvo
