/*
 * Converts a program's output bytes to the host's text in one pass.
 */
#include "exec/program_output.h"

namespace tarvo {

std::size_t to_host_text(const char* bytes, std::size_t count, char* text, HostTextState& state) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char c = bytes[i];
        // Skipped before after_cr changes, so CR, NUL, LF gains no second CR.
        if (c == '\0') continue;
        if (c == '\n' && !state.after_cr) text[length++] = '\r';
        text[length++] = c;
        state.after_cr = c == '\r';
    }
    text[length] = '\0';
    return length;
}

}  // namespace tarvo
