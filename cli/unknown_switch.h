// The line tarvo gives for a make switch that does not exist. The library
// refuses it with an argument error, whose printed text puts the engine's
// usage, two dozen lines, in front of the message; for a typo that hides the
// one line that matters. "-?" asks for that usage text, and keeps it.
#pragma once

#include <optional>
#include <string>

namespace tarvo_cli {

// For the text of an argument error ("undefined switch '-Z'\n"): the line
// "tarvo: error: unknown option '-Z' (tarvo --help lists them)" and a line
// feed, with " in MAKEFLAGS" after the word when it is a word of makeflags
// (the variable's value, or null) that the library reads as a switch, since
// the command line does not show it. nullopt for every other text, and for
// "-?".
std::optional<std::string> unknown_switch_line(const std::string& text, const char* makeflags);

}  // namespace tarvo_cli
