// The classic expansion algorithm word for word, as a reference for the
// linear one: the string is changed in place and an inserted value is
// scanned again from its start.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tarvo_test {

// s expanded with the current run's macros; "error: ')' expected" for an
// unclosed reference; nullopt once more than max_steps substitutions were
// made or the text grew past max_size (self-referring values never end).
std::optional<std::string> expand_in_place(std::string s, std::size_t max_steps, std::size_t max_size);

}  // namespace tarvo_test
