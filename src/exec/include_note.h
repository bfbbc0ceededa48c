// The note lines that /showIncludes makes a compiler print, one for each
// file it includes, among the rest of its output.
#pragma once

#include <string_view>

namespace tarvo {

// What cl prints before each name; other compilers, and cl in other
// languages, print their own, which the makefile macro SHOWINCLUDES_PREFIX
// names.
inline constexpr std::string_view DEFAULT_SHOWINCLUDES_PREFIX = "Note: including file:";

struct IncludeNote {
    bool is_note;
    // The included file as the compiler names it: the rest of the line after
    // the prefix and the blanks that indent it (by the depth of inclusion),
    // its line end cut off. Points into the line; empty when not a note.
    std::string_view file;
};

// Whether line, one line of a program's output with or without its line end
// ("\n" or "\r\n"), is a note under prefix: it starts with prefix, compared
// byte for byte. An empty prefix stands for the default, so the value of an
// undefined macro may be handed on as it is.
IncludeNote read_include_note(std::string_view line, std::string_view prefix);

}  // namespace tarvo
