// The constructs of other makes that this dialect does not have (":=",
// "ifeq", "%.o: %.c", "$(wildcard ...)", ".PHONY", "$(OBJS:.o=.c)"), found
// in a line's text. tarvo's note after a reading error and tarvo-lsp's
// notes at every line share these checks; they need nothing of a run, so
// the command compiles this file into itself as well.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

struct ForeignConstruct {
    std::string text;    // as it stands on the line, shortened
    std::string anchor;  // the guide's section on it
    std::size_t at = 0;  // where it starts in the line
    std::size_t length = 0;  // and how many of the line's bytes it takes
};

// The first construct of other makes on a makefile line, if any.
std::optional<ForeignConstruct> find_foreign_construct(const std::string& line);

// A macro name such as "OBJS:.o=.c": other makes' substitution reference,
// which here names a macro nobody defines.
bool is_substitution_reference(std::string_view name);

}  // namespace tarvo
