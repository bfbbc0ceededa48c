/*
 * Removes terminal escape sequences from text that may arrive in parts. strip copies plain runs
 * whole and hands the other bytes to takes, which moves state_ along and tells whether the byte
 * belongs to the sequence. state_ outlasts the call, so a sequence cut between two parts still
 * goes.
 */
#include "escape_stripper.h"

#include <cstring>

namespace tarvo_cli {

namespace {

constexpr unsigned char ESC = 0x1b;
constexpr unsigned char BEL = 0x07;

bool in_range(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

bool opens_control_string(unsigned char c) { return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_'; }

}  // namespace

// In ESC [ 3 1 m, '[' enters csi, the digits stay there and 'm' returns to text. False leaves the
// byte to the caller, with the state at text.
bool EscapeStripper::takes(unsigned char c) {
    switch (state_) {
    case State::text:
        return false;
    case State::escape:
        if (c == '[') state_ = State::csi;
        else if (opens_control_string(c)) state_ = State::control_string;
        else if (in_range(c, 0x20, 0x2f)) state_ = State::escape_intermediate;
        else if (in_range(c, 0x30, 0x7e)) state_ = State::text;
        else break;
        return true;
    case State::escape_intermediate:
        if (in_range(c, 0x20, 0x2f)) return true;
        if (!in_range(c, 0x30, 0x7e)) break;
        state_ = State::text;
        return true;
    case State::csi:
        if (in_range(c, 0x20, 0x3f)) return true;
        if (!in_range(c, 0x40, 0x7e)) break;
        state_ = State::text;
        return true;
    case State::control_string:
        // A line end breaks off an unfinished string and is kept, so later lines are not
        // swallowed.
        if (c == '\r' || c == '\n') break;
        if (c == BEL) state_ = State::text;
        else if (c == ESC) state_ = State::control_string_escape;
        return true;
    case State::control_string_escape:
        if (c == '\\') {
            state_ = State::text;
            return true;
        }
        // The string is over, and this ESC opened whatever follows.
        state_ = State::escape;
        // Goes one level deep: the escape state never calls takes again.
        return takes(c);
    }
    state_ = State::text;
    return false;
}

std::size_t EscapeStripper::strip(const char* text, std::size_t size, char* kept) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (state_ == State::text) {
            // Text up to the next ESC goes at once: most output has none.
            const auto* escape = static_cast<const char*>(std::memchr(text + i, ESC, size - i));
            std::size_t plain = escape ? static_cast<std::size_t>(escape - text) - i : size - i;
            std::memcpy(kept + count, text + i, plain);
            count += plain;
            i += plain;
            // i is now on the ESC, which the loop's increment skips uncopied.
            if (i < size) state_ = State::escape;
            continue;
        }
        auto c = static_cast<unsigned char>(text[i]);
        if (takes(c)) continue;
        // The broken sequence's earlier bytes stay dropped.
        if (c == ESC) state_ = State::escape;
        else kept[count++] = text[i];
    }
    return count;
}

}  // namespace tarvo_cli
