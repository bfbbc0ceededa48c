// A separate program's output as the host receives it: CR LF line ends and
// no NUL bytes, the program's pieces cut wherever its pipe cut them.
#pragma once

#include <cstddef>

namespace tarvo {

struct HostTextState {
    bool after_cr = false;  // the last byte delivered was a CR
};

// Converts count bytes into text: an LF not preceded by CR gets one (also
// when the CR ended the previous piece), NUL bytes are dropped. text must
// hold 2 * count + 1 bytes; the result is NUL-terminated and its length is
// returned.
std::size_t to_host_text(const char* bytes, std::size_t count, char* text, HostTextState& state);

}  // namespace tarvo
