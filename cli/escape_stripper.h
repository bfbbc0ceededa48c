// Takes the escape sequences out of text bound for a file or a pipe, where
// a program's colours would only be noise in a log. It keeps its place
// between pieces, so a sequence split between two pieces goes whole.
//
// Removed: a CSI sequence (ESC '[', parameter and intermediate bytes
// 0x20-0x3F, a final byte 0x40-0x7E); a control string opened by ESC and
// one of "]PX^_" (an OSC such as a compiler's hyperlink), up to BEL or
// ESC '\'; any other ESC with its intermediate bytes 0x20-0x2F and its
// final byte 0x30-0x7E ("ESC ( B", "ESC 7"). A byte that cannot continue
// the sequence it meets ends it and stays, so a broken sequence never
// takes text past it, and a control string ends at a line end too, so a
// stray one takes at most the rest of its line. An ESC followed by such a
// byte is dropped alone. The 8-bit C1 controls are left alone: their
// bytes are also the continuation bytes of UTF-8.
#pragma once

#include <cstddef>

namespace tarvo_cli {

class EscapeStripper {
public:
    // Writes to kept, which has room for size bytes, the bytes of text that
    // are not part of an escape sequence; returns how many.
    std::size_t strip(const char* text, std::size_t size, char* kept);

private:
    enum class State { text, escape, escape_intermediate, csi, control_string, control_string_escape };
    // Whether c belongs to the sequence under way, moving on through it;
    // false, with the state back at text, when there is none or c ends it
    // without being part of it.
    bool takes(unsigned char c);

    State state_ = State::text;
};

}  // namespace tarvo_cli
