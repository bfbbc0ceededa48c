// The note tarvo adds to a reading error whose line holds a construct of
// other makes that this dialect does not have (":=", "ifeq", "%.o: %.c",
// "$(wildcard ...)", ".PHONY", ...): the library's message says what it
// could not read; the note says why, and where the guide explains it.
#pragma once

#include <optional>
#include <string>

namespace tarvo_cli {

struct ForeignConstruct {
    std::string text;    // as it stands on the line, shortened
    std::string anchor;  // the guide's section on it
};

// The first construct of other makes on a makefile line, if any.
std::optional<ForeignConstruct> find_foreign_construct(const std::string& line);

// "note: '...' is not part of this makefile dialect; see docs/makefiles.md#..."
// and a line feed, or "" when the line holds none.
std::string dialect_note(const std::string& line);

// Line number (1-based) of the file name; nullopt when it cannot be read, or
// the name is "-" (standard input, read already).
std::optional<std::string> makefile_line(const std::string& file, long number);

}  // namespace tarvo_cli
